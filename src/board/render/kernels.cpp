#include "board/render/kernels.h"
#include "board/render/kernels_wide.h"
#include "memory/matrix_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx::board::render {

namespace {

constexpr uint32_t kColourFieldShift = 16, kColourFieldMask = 0x1f;
constexpr uint32_t kSampleFormatMask = 0x3b000000;
constexpr uint32_t kSample8 = 0, kSample10 = 0x02000000;
constexpr uint32_t kColourYuv422 = 0, kColourMono = 2, kColourRgb = 4;

unsigned bits_of(Layout layout)
{
    return layout == Layout::yuv422_8 || layout == Layout::rgb_8 || layout == Layout::mono_8 ? 8
                                                                                             : 10;
}

float to_working(uint32_t code, float unit, float centre)
{
    return (static_cast<float>(code) - centre) * unit;
}

// Rounds half up to the nearest code and clips to 0..max (NaN gives 0);
// branch-free, so the packing loops vectorise.
inline uint32_t to_code(float value, float scale, float centre, uint32_t max)
{
    float code = value * scale + centre + 0.5f;
    code = code > 0.0f ? code : 0.0f;
    const float top = static_cast<float>(max);
    code = code < top ? code : top;
    return static_cast<uint32_t>(static_cast<int32_t>(code));
}

uint32_t load32(const uint8_t *p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

void store32(uint8_t *p, uint32_t word) { std::memcpy(p, &word, 4); }

// One 4:2:2 line as its component stream Cb Y Cr Y ..., codes.
void read_422_line(const uint8_t *line, Layout layout, uint32_t width, uint32_t *stream)
{
    const size_t count = 2 * size_t{width};
    if (layout == Layout::yuv422_8) {
        for (size_t i = 0; i < count; ++i)
            stream[i] = line[i];
        return;
    }
    for (size_t i = 0; i < count; ++i)
        stream[i] = (load32(line + i / 3 * 4) >> (10 * (i % 3))) & 0x3ff;
}

void write_422_line(uint8_t *line, Layout layout, uint32_t width, const uint32_t *stream)
{
    const size_t count = 2 * size_t{width};
    if (layout == Layout::yuv422_8) {
        for (size_t i = 0; i < count; ++i)
            line[i] = static_cast<uint8_t>(stream[i]);
        return;
    }
    const size_t words = packed_line_bytes(layout, width) / 4;
    for (size_t w = 0; w < words; ++w) {
        uint32_t word = 0;
        for (size_t k = 0; k < 3; ++k) {
            size_t i = w * 3 + k;
            word |= (i < count ? stream[i] : 0) << (10 * k);
        }
        store32(line + w * 4, word);
    }
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

} // namespace

bool layout_of_mode(uint32_t mode, Layout &layout)
{
    const uint32_t colour = (mode >> kColourFieldShift) & kColourFieldMask;
    const uint32_t sample = mode & kSampleFormatMask;
    if (sample != kSample8 && sample != kSample10)
        return false;
    const bool ten = sample == kSample10;
    if (colour == kColourYuv422)
        layout = ten ? Layout::yuv422_10 : Layout::yuv422_8;
    else if (colour == kColourRgb)
        layout = ten ? Layout::rgb_10 : Layout::rgb_8;
    else if (colour == kColourMono && !ten)
        layout = Layout::mono_8;
    else
        return false;
    return true;
}

bool is_yuv(Layout layout) { return layout == Layout::yuv422_8 || layout == Layout::yuv422_10; }

size_t packed_line_bytes(Layout layout, uint32_t width)
{
    switch (layout) {
    case Layout::yuv422_8: return 2 * size_t{width};
    case Layout::yuv422_10: return (size_t{width} + 5) / 6 * 16;
    case Layout::rgb_8: return 3 * size_t{width};
    case Layout::rgb_10: return 4 * size_t{width};
    case Layout::mono_8: return size_t{width};
    }
    return 0;
}

void unpack(const uint8_t *source, size_t pitch, Layout layout, uint32_t width, uint32_t height,
            Image &image)
{
    const unsigned bits = bits_of(layout);
    const float unit = 1.0f / static_cast<float>(1u << bits);
    const float centre = static_cast<float>(1u << (bits - 1));
    image.width = width;
    image.height = height;
    image.yuv = is_yuv(layout);
    image.pixels.assign(size_t{width} * height * 3, 0.0f);
    std::vector<uint32_t> stream(2 * size_t{width} + 2);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *line = source + y * pitch;
        float *out = image.at(0, y);
        if (layout == Layout::yuv422_8) {
            for (uint32_t x = 0; x + 1 < width; x += 2) {
                const uint8_t *q = line + 2 * x;
                const float cb = to_working(q[0], unit, centre),
                            cr = to_working(q[2], unit, centre);
                float *o = out + 3 * x;
                o[0] = to_working(q[1], unit, 0.0f);
                o[1] = cb;
                o[2] = cr;
                o[3] = to_working(q[3], unit, 0.0f);
                o[4] = cb;
                o[5] = cr;
            }
            if (width % 2) {
                // A lone last pixel has its Cb and Y in the line's last two
                // bytes; it shares the Cr of the pair before it.
                const uint8_t *q = line + 2 * (width - 1);
                float *o = out + 3 * (width - 1);
                o[0] = to_working(q[1], unit, 0.0f);
                o[1] = to_working(q[0], unit, centre);
                o[2] = width > 1 ? o[-1] : 0.0f;
            }
        } else if (image.yuv) {
            read_422_line(line, layout, width, stream.data());
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t pair = x & ~1u;
                out[3 * x] = to_working(stream[2 * x + 1], unit, 0.0f);
                out[3 * x + 1] = to_working(stream[2 * pair], unit, centre);
                out[3 * x + 2] = to_working(stream[2 * pair + 2], unit, centre);
            }
        } else if (layout == Layout::rgb_8) {
            for (size_t i = 0; i < size_t{width} * 3; ++i)
                out[i] = to_working(line[i], unit, 0.0f);
        } else if (layout == Layout::mono_8) {
            for (uint32_t x = 0; x < width; ++x)
                out[3 * x] = to_working(line[x], unit, 0.0f);
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t word = load32(line + 4 * x);
                for (unsigned c = 0; c < 3; ++c)
                    out[3 * x + c] = to_working((word >> (10 * c)) & 0x3ff, unit, 0.0f);
            }
        }
    }
}

void pack(const Image &image, Layout layout, uint8_t *dest, size_t pitch)
{
    const unsigned bits = bits_of(layout);
    const float scale = static_cast<float>(1u << bits);
    const float centre = static_cast<float>(1u << (bits - 1));
    const uint32_t max = (1u << bits) - 1;
    const uint32_t width = image.width;
    std::vector<uint32_t> stream(2 * size_t{width} + 2);
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t *line = dest + y * pitch;
        const float *in = image.at(0, y);
        if (layout == Layout::yuv422_8) {
            for (uint32_t x = 0; x + 1 < width; x += 2) {
                const float *p = in + 3 * x;
                uint8_t *q = line + 2 * x;
                q[0] = static_cast<uint8_t>(to_code((p[1] + p[4]) * 0.5f, scale, centre, max));
                q[1] = static_cast<uint8_t>(to_code(p[0], scale, 0.0f, max));
                q[2] = static_cast<uint8_t>(to_code((p[2] + p[5]) * 0.5f, scale, centre, max));
                q[3] = static_cast<uint8_t>(to_code(p[3], scale, 0.0f, max));
            }
            if (width % 2) {
                // The line ends after a lone last pixel's Cb and Y.
                const float *p = in + 3 * (width - 1);
                uint8_t *q = line + 2 * (width - 1);
                q[0] = static_cast<uint8_t>(to_code(p[1], scale, centre, max));
                q[1] = static_cast<uint8_t>(to_code(p[0], scale, 0.0f, max));
            }
        } else if (is_yuv(layout)) {
            for (uint32_t x = 0; x < width; x += 2) {
                const uint32_t right = x + 1 < width ? x + 1 : x;
                stream[2 * x] =
                    to_code((in[3 * x + 1] + in[3 * right + 1]) * 0.5f, scale, centre, max);
                stream[2 * x + 1] = to_code(in[3 * x], scale, 0.0f, max);
                stream[2 * x + 2] =
                    to_code((in[3 * x + 2] + in[3 * right + 2]) * 0.5f, scale, centre, max);
                stream[2 * x + 3] = to_code(in[3 * right], scale, 0.0f, max);
            }
            write_422_line(line, layout, width, stream.data());
        } else if (layout == Layout::rgb_8) {
            for (size_t i = 0; i < size_t{width} * 3; ++i)
                line[i] = static_cast<uint8_t>(to_code(in[i], scale, 0.0f, max));
        } else if (layout == Layout::mono_8) {
            for (uint32_t x = 0; x < width; ++x)
                line[x] = static_cast<uint8_t>(to_code(in[3 * x], scale, 0.0f, max));
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t word = 0;
                for (unsigned c = 0; c < 3; ++c)
                    word |= to_code(in[3 * x + c], scale, 0.0f, max) << (10 * c);
                store32(line + 4 * x, word);
            }
        }
    }
}

void apply_matrix(Image &image, const Matrix &matrix)
{
    float m[9], o[3];
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<float>(matrix.m[i]);
    for (int i = 0; i < 3; ++i)
        o[i] = static_cast<float>(matrix.offset[i]);
    float *p = image.pixels.data();
    const size_t count = image.pixels.size() / 3;
    for (size_t i = 0; i < count; ++i, p += 3) {
        const float a = p[0], b = p[1], c = p[2];
        p[0] = m[0] * a + m[1] * b + m[2] * c + o[0];
        p[1] = m[3] * a + m[4] * b + m[5] * c + o[1];
        p[2] = m[6] * a + m[7] * b + m[8] * c + o[2];
    }
}

bool preset_matrix(int from, int to, bool yuv, Matrix &matrix)
{
    memory::MatrixMap map;
    if (!memory::matrix_map(from, to, map) || yuv != (from >= memory::kMatrixType601Full))
        return false;
    // Code c is working value c / 256, less 128 for centred chroma.
    const double centre_in[3] = {0, yuv ? 128.0 : 0, yuv ? 128.0 : 0};
    const double centre_out[3] = {0, 128, 128};
    for (int i = 0; i < 3; ++i) {
        double offset = map.out_offset[i] - centre_out[i];
        for (int j = 0; j < 3; ++j) {
            matrix.m[3 * i + j] = map.m[i][j] / 256.0;
            offset += map.m[i][j] * (centre_in[j] - map.in_offset[j]) / 256.0;
        }
        matrix.offset[i] = offset / 256.0;
    }
    return true;
}

// A 16.16 code value as an 8-bit code, clipped.
inline uint8_t clip_code(int32_t value)
{
    value >>= 16;
    value = value < 0 ? 0 : value;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

void matrix_pairs(const uint8_t *in, uint8_t *out, uint32_t pairs, const int32_t *c,
                  const int32_t *o)
{
    for (uint32_t p = 0; p < pairs; ++p, in += 4, out += 4) {
        const int32_t cb = in[0] - 128, y0 = in[1], cr = in[2] - 128, y1 = in[3];
        const int32_t luma = c[1] * cb + c[2] * cr + o[0] + kHalf;
        // The pair's chroma is the mean of its two pixels' results.
        const int32_t u =
            ((2 * (c[4] * cb + c[5] * cr + o[1]) + c[3] * (y0 + y1)) >> 1) + kChromaCentre + kHalf;
        const int32_t v =
            ((2 * (c[7] * cb + c[8] * cr + o[2]) + c[6] * (y0 + y1)) >> 1) + kChromaCentre + kHalf;
        out[0] = clip_code(u);
        out[1] = clip_code(c[0] * y0 + luma);
        out[2] = clip_code(v);
        out[3] = clip_code(c[0] * y1 + luma);
    }
}

bool matrix_yuv422_8(const uint8_t *source, size_t source_pitch, uint8_t *dest, size_t dest_pitch,
                     uint32_t width, uint32_t height, const Matrix &matrix)
{
    constexpr double kLimit = 16.0;
    if (width % 2)
        return false;
    int32_t c[9], o[3];
    for (int i = 0; i < 9; ++i) {
        if (!(std::fabs(matrix.m[i]) <= kLimit))
            return false;
        c[i] = static_cast<int32_t>(std::lround(matrix.m[i] * 65536.0));
    }
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(matrix.offset[i]) <= kLimit))
            return false;
        o[i] = static_cast<int32_t>(std::lround(matrix.offset[i] * 256.0 * 65536.0)); // in codes
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *in = source + y * source_pitch;
        uint8_t *out = dest + y * dest_pitch;
        const uint32_t done = matrix_pairs_wide(memory::chosen_flavour(), in, out, width / 2, c, o);
        matrix_pairs(in + 4 * done, out + 4 * done, width / 2 - done, c, o);
    }
    return true;
}

void apply_lut1d(Image &image, const Lut1d &lut)
{
    const float last = static_cast<float>(lut.entries - 1);
    const float chroma = image.yuv ? 0.5f : 0.0f;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned c = static_cast<unsigned>(i % 3);
        const float centre = c == 0 ? 0.0f : chroma;
        const float index = clamp01(image.pixels[i] + centre) * static_cast<float>(lut.entries);
        const float at = std::min(index, last);
        const uint32_t low = static_cast<uint32_t>(at);
        const uint32_t high = std::min(low + 1, lut.entries - 1);
        const float t = at - static_cast<float>(low);
        const double a = static_cast<int32_t>(lut.tables[c][low]);
        const double b = static_cast<int32_t>(lut.tables[c][high]);
        image.pixels[i] = static_cast<float>((a + (b - a) * t) * lut.scale) - centre;
    }
}

uint32_t lut3d_points(size_t bytes)
{
    const size_t points = bytes / 8;
    uint32_t n = static_cast<uint32_t>(std::lround(std::cbrt(static_cast<double>(points))));
    return n >= 2 && size_t{n} * n * n == points ? n : 0;
}

void apply_lut3d(Image &image, const Lut3d &lut)
{
    const uint32_t n = lut.n;
    const float last = static_cast<float>(n - 1);
    const float chroma = image.yuv ? 0.5f : 0.0f;
    auto point = [&](uint32_t a, uint32_t b, uint32_t c) {
        return lut.lattice + ((size_t{c} * n + b) * n + a) * 4;
    };
    float *p = image.pixels.data();
    const size_t count = image.pixels.size() / 3;
    for (size_t i = 0; i < count; ++i, p += 3) {
        float f[3];
        uint32_t lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            const float v = clamp01(p[k] + (k ? chroma : 0.0f)) * last;
            lo[k] = std::min(static_cast<uint32_t>(v), n - 2);
            hi[k] = lo[k] + 1;
            f[k] = v - static_cast<float>(lo[k]);
        }
        float out[3] = {0, 0, 0};
        for (int corner = 0; corner < 8; ++corner) {
            const uint32_t a = corner & 1 ? hi[0] : lo[0];
            const uint32_t b = corner & 2 ? hi[1] : lo[1];
            const uint32_t c = corner & 4 ? hi[2] : lo[2];
            const float w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) *
                            (corner & 4 ? f[2] : 1 - f[2]);
            const uint16_t *v = point(a, b, c);
            for (int k = 0; k < 3; ++k)
                out[k] += w * static_cast<float>(v[k]);
        }
        for (int k = 0; k < 3; ++k)
            p[k] = out[k] / 65536.0f - (k ? chroma : 0.0f);
    }
}

bool debayer_bilinear(Image &image, uint32_t pattern)
{
    // The colour (0 R, 1 G, 2 B) of each site of the top left 2x2 block.
    static constexpr uint8_t kSites[4][4] = {
        {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    if (pattern > 3)
        return false;
    const uint8_t *sites = kSites[pattern];
    auto colour = [&](uint32_t x, uint32_t y) { return sites[(y & 1) * 2 + (x & 1)]; };
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.yuv = false;
    out.pixels.assign(image.pixels.size(), 0.0f);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            float sum[3] = {0, 0, 0};
            unsigned count[3] = {0, 0, 0};
            for (uint32_t ny = y ? y - 1 : 0; ny <= y + 1 && ny < image.height; ++ny)
                for (uint32_t nx = x ? x - 1 : 0; nx <= x + 1 && nx < image.width; ++nx) {
                    const uint8_t c = colour(nx, ny);
                    // A site's own colour is its own value.
                    if (c == colour(x, y) && (nx != x || ny != y))
                        continue;
                    sum[c] += image.at(nx, ny)[0];
                    ++count[c];
                }
            float *p = out.at(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = count[c] ? sum[c] / static_cast<float>(count[c]) : 0.0f;
        }
    image = std::move(out);
    return true;
}

Tap bilinear_tap(uint32_t index, uint32_t count, uint32_t size)
{
    const float step = static_cast<float>(size) / static_cast<float>(count);
    const float at = std::clamp((static_cast<float>(index) + 0.5f) * step - 0.5f, 0.0f,
                                static_cast<float>(size - 1));
    const uint32_t first = static_cast<uint32_t>(at);
    return {first, std::min(first + 1, size - 1), at - static_cast<float>(first)};
}

void scale_line_bilinear(const float *upper, const float *lower, uint32_t source_width,
                         float weight, uint32_t width, float *out)
{
    for (uint32_t x = 0; x < width; ++x, out += 3) {
        const Tap tap = bilinear_tap(x, width, source_width);
        const float *a = upper + 3 * tap.first, *b = upper + 3 * tap.second;
        const float *c = lower + 3 * tap.first, *d = lower + 3 * tap.second;
        for (int k = 0; k < 3; ++k) {
            const float top = a[k] * (1 - tap.weight) + b[k] * tap.weight;
            const float bottom = c[k] * (1 - tap.weight) + d[k] * tap.weight;
            out[k] = top * (1 - weight) + bottom * weight;
        }
    }
}

void scale_bilinear(const Image &source, uint32_t width, uint32_t height, Image &dest)
{
    dest.width = width;
    dest.height = height;
    dest.yuv = source.yuv;
    dest.pixels.assign(size_t{width} * height * 3, 0.0f);
    if (source.width == 0 || source.height == 0)
        return;
    for (uint32_t y = 0; y < height; ++y) {
        const Tap tap = bilinear_tap(y, height, source.height);
        scale_line_bilinear(source.at(0, tap.first), source.at(0, tap.second), source.width,
                            tap.weight, width, dest.at(0, y));
    }
}

void mix(Image &below, const Image &top, const Image *key, double factor)
{
    const size_t count = below.pixels.size() / 3;
    for (size_t i = 0; i < count; ++i) {
        const float k = key ? clamp01(key->pixels[i * 3]) : static_cast<float>(factor);
        for (int c = 0; c < 3; ++c) {
            float &b = below.pixels[i * 3 + c];
            b = b * (1 - k) + top.pixels[i * 3 + c] * k;
        }
    }
}

void wipe_horizontal(Image &below, const Image &top, double position)
{
    const uint32_t edge = static_cast<uint32_t>(std::clamp(position, 0.0, 1.0) * below.width);
    for (uint32_t y = 0; y < below.height; ++y)
        for (uint32_t x = edge; x < below.width; ++x)
            std::memcpy(below.at(x, y), top.at(x, y), 3 * sizeof(float));
}

} // namespace kx::board::render
