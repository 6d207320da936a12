// In-place matrix conversion of a captured 8-bit 4:2:2 buffer.
//
// Fixed point throughout: coefficients scaled by 256, results shifted right
// by 8. From full-range RGB the coefficient rows are the capture path's
// own, truncating; the head-range results then lie within 16..240 by
// construction, the full-range chroma is offset by 128 and clipped to a
// byte. Every other conversion (from head-range RGB, and between two YUV
// types) is the exact BT.601/BT.709 affine map between the two types,
// composed through normalised RGB and rounded once to fixed point: head
// range is luma 16 + 219 x E'y and chroma 128 + 224 x E'c, full range
// 255 x E'y and 128 + 255 x E'c; the results are rounded to nearest and
// clipped to 0..255.
//
// In the RGB types the pair shares R and B: each luma uses its own G, the
// pair's chroma the mean of both G (carried at double precision, so that the
// mean costs no rounding of its own).
#include "memory/matrix_convert.h"

#include <algorithm>
#include <array>

namespace kx::memory {

namespace {

bool is_rgb(int type) { return type == kMatrixTypeRgbFull || type == kMatrixTypeRgbHead; }
bool is_yuv(int type) { return type >= kMatrixType601Full && type <= kMatrixType274Head; }

uint8_t clip(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// An affine map on one pixel's three inputs: out = ((m x (in - in_offset)) +
// round) >> shift + out_offset, clipped; the chroma rows work on the sum of
// the pair's two G (RGB sources) and so shift one further.
struct Affine {
    int m[3][3]; // rows Y, Cb, Cr; columns in source order (R G B or Y Cb Cr)
    int in_offset[3];
    int out_offset[3];
    bool rounded; // round to nearest, else truncate
};

// The capture path's rows from full-range RGB, columns R G B.
constexpr Affine kFromRgbFull[4] = {
    {{{77, 150, 29}, {-44, -87, 131}, {131, -110, -21}}, {0, 0, 0}, {0, 128, 128}, false},
    {{{66, 129, 25}, {-38, -74, 112}, {112, -94, -18}}, {0, 0, 0}, {16, 128, 128}, false},
    {{{54, 183, 18}, {-30, -101, 131}, {131, -119, -12}}, {0, 0, 0}, {0, 128, 128}, false},
    {{{47, 157, 16}, {-26, -87, 112}, {112, -102, -10}}, {0, 0, 0}, {16, 128, 128}, false},
};

// --- The derived maps, computed at compile time in double precision. ---

struct Real3x3 {
    double m[3][3];
};

constexpr Real3x3 multiply(const Real3x3 &a, const Real3x3 &b)
{
    Real3x3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

constexpr int round_to_int(double x) { return x >= 0 ? int(x + 0.5) : -int(-x + 0.5); }

struct Weights {
    double kr, kb;
};
constexpr Weights kBt601{0.299, 0.114};
constexpr Weights kBt709{0.2126, 0.0722};

// Normalised R'G'B' to E'y E'cb E'cr.
constexpr Real3x3 rgb_to_yuv(Weights w)
{
    double kg = 1 - w.kr - w.kb;
    double cb = 2 * (1 - w.kb), cr = 2 * (1 - w.kr);
    return {{{w.kr, kg, w.kb},
             {-w.kr / cb, -kg / cb, (1 - w.kb) / cb},
             {(1 - w.kr) / cr, -kg / cr, -w.kb / cr}}};
}

// E'y E'cb E'cr to normalised R'G'B'.
constexpr Real3x3 yuv_to_rgb(Weights w)
{
    double kg = 1 - w.kr - w.kb;
    double rv = 2 * (1 - w.kr), bu = 2 * (1 - w.kb);
    return {{{1, 0, rv}, {1, -w.kb * bu / kg, -w.kr * rv / kg}, {1, bu, 0}}};
}

constexpr Real3x3 diagonal(double a, double b, double c)
{
    return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}};
}

// Stored code values (less their offsets) to normalised values and back.
constexpr Real3x3 yuv_decode(bool head)
{
    return head ? diagonal(1 / 219.0, 1 / 224.0, 1 / 224.0)
                : diagonal(1 / 255.0, 1 / 255.0, 1 / 255.0);
}
constexpr Real3x3 yuv_encode(bool head)
{
    return head ? diagonal(219, 224, 224) : diagonal(255, 255, 255);
}
constexpr Real3x3 rgb_decode(bool head)
{
    return head ? diagonal(1 / 219.0, 1 / 219.0, 1 / 219.0)
                : diagonal(1 / 255.0, 1 / 255.0, 1 / 255.0);
}

constexpr Weights weights_of(int type)
{
    return type == kMatrixType601Full || type == kMatrixType601Head ? kBt601 : kBt709;
}
constexpr bool head_of(int type)
{
    return type == kMatrixTypeRgbHead || type == kMatrixType601Head || type == kMatrixType274Head;
}

constexpr Affine fixed_point(const Real3x3 &m, int in_luma_offset, bool in_is_yuv, bool out_head)
{
    Affine a{};
    for (int i = 0; i < 3; ++i) {
        double exact_sum = 0;
        int sum = 0;
        for (int j = 0; j < 3; ++j) {
            a.m[i][j] = round_to_int(m.m[i][j] * 256);
            exact_sum += m.m[i][j] * 256;
            sum += a.m[i][j];
        }
        // From RGB, a row's sum is what it makes of grey: the rounding error
        // goes to the G coefficient, so that grey maps exactly.
        if (!in_is_yuv)
            a.m[i][1] += round_to_int(exact_sum) - sum;
    }
    a.in_offset[0] = in_luma_offset;
    a.in_offset[1] = in_is_yuv ? 128 : in_luma_offset;
    a.in_offset[2] = in_is_yuv ? 128 : in_luma_offset;
    a.out_offset[0] = out_head ? 16 : 0;
    a.out_offset[1] = a.out_offset[2] = 128;
    a.rounded = true;
    return a;
}

// Head-range RGB (columns R G B) to a YUV type.
constexpr Affine from_rgb_head(int to)
{
    Real3x3 m =
        multiply(yuv_encode(head_of(to)), multiply(rgb_to_yuv(weights_of(to)), rgb_decode(true)));
    return fixed_point(m, 16, false, head_of(to));
}

// One YUV type (columns Y Cb Cr) to another.
constexpr Affine between_yuv(int from, int to)
{
    Real3x3 m = multiply(yuv_encode(head_of(to)),
                         multiply(rgb_to_yuv(weights_of(to)), multiply(yuv_to_rgb(weights_of(from)),
                                                                       yuv_decode(head_of(from)))));
    return fixed_point(m, head_of(from) ? 16 : 0, true, head_of(to));
}

constexpr int kYuvTypes = 4;
constexpr int yuv_index(int type) { return type - kMatrixType601Full; }

constexpr auto kFromRgbHead = [] {
    std::array<Affine, kYuvTypes> maps{};
    for (int to = 0; to < kYuvTypes; ++to)
        maps[to] = from_rgb_head(to + kMatrixType601Full);
    return maps;
}();

constexpr auto kBetweenYuv = [] {
    std::array<std::array<Affine, kYuvTypes>, kYuvTypes> maps{};
    for (int from = 0; from < kYuvTypes; ++from)
        for (int to = 0; to < kYuvTypes; ++to)
            maps[from][to] = between_yuv(from + kMatrixType601Full, to + kMatrixType601Full);
    return maps;
}();

// Grey from head-range RGB: every row sums to its scale (luma) or to 0.
static_assert(kFromRgbHead[3].m[0][0] + kFromRgbHead[3].m[0][1] + kFromRgbHead[3].m[0][2] == 256);
static_assert(kFromRgbHead[2].m[1][0] + kFromRgbHead[2].m[1][1] + kFromRgbHead[2].m[1][2] == 0);

// The range change alone is the plain scale of 220/256 one way and 298/256
// (149/128) the other.
static_assert(kBetweenYuv[0][1].m[0][0] == 220 && kBetweenYuv[0][1].m[0][1] == 0);
static_assert(kBetweenYuv[1][0].m[0][0] == 298);

// Grey stays grey between YUV types: no chroma row has a luma term.
constexpr bool chroma_without_luma()
{
    for (const auto &row : kBetweenYuv)
        for (const Affine &a : row)
            if (a.m[1][0] != 0 || a.m[2][0] != 0)
                return false;
    return true;
}
static_assert(chroma_without_luma());

int shift_down(int sum, int shift, bool rounded)
{
    if (rounded)
        sum += 1 << (shift - 1);
    return sum >> shift; // arithmetic: floor for negative sums
}

// Luma of one pixel from its three inputs.
uint8_t luma(const Affine &a, int c0, int c1, int c2)
{
    int sum = a.m[0][0] * (c0 - a.in_offset[0]) + a.m[0][1] * (c1 - a.in_offset[1]) +
              a.m[0][2] * (c2 - a.in_offset[2]);
    return clip(shift_down(sum, 8, a.rounded) + a.out_offset[0]);
}

// Chroma row `row` of an RGB pair from R, the sum of both G, and B.
uint8_t pair_chroma(const Affine &a, int row, int r, int g_sum, int b)
{
    int sum = 2 * a.m[row][0] * (r - a.in_offset[0]) + a.m[row][1] * (g_sum - 2 * a.in_offset[1]) +
              2 * a.m[row][2] * (b - a.in_offset[2]);
    return clip(shift_down(sum, 9, a.rounded) + a.out_offset[row]);
}

void convert_rgb(uint8_t *p, size_t groups, const Affine &a)
{
    for (size_t i = 0; i < groups; ++i, p += 4) {
        int b = p[0], g0 = p[1], r = p[2], g1 = p[3];
        p[0] = pair_chroma(a, 1, r, g0 + g1, b);
        p[1] = luma(a, r, g0, b);
        p[2] = pair_chroma(a, 2, r, g0 + g1, b);
        p[3] = luma(a, r, g1, b);
    }
}

uint8_t yuv_chroma(const Affine &a, int row, int cb, int cr)
{
    int sum = a.m[row][1] * (cb - a.in_offset[1]) + a.m[row][2] * (cr - a.in_offset[2]);
    return clip(shift_down(sum, 8, a.rounded) + a.out_offset[row]);
}

void convert_yuv(uint8_t *p, size_t groups, const Affine &a)
{
    for (size_t i = 0; i < groups; ++i, p += 4) {
        int cb = p[0], y0 = p[1], cr = p[2], y1 = p[3];
        p[0] = yuv_chroma(a, 1, cb, cr);
        p[1] = luma(a, y0, cb, cr);
        p[2] = yuv_chroma(a, 2, cb, cr);
        p[3] = luma(a, y1, cb, cr);
    }
}

// The map of an existing conversion.
const Affine &affine_of(int from, int to)
{
    if (from == kMatrixTypeRgbFull)
        return kFromRgbFull[yuv_index(to)];
    if (from == kMatrixTypeRgbHead)
        return kFromRgbHead[yuv_index(to)];
    return kBetweenYuv[yuv_index(from)][yuv_index(to)];
}

} // namespace

int video_matrix_type(uint32_t width)
{
    return width > 960 ? kMatrixType274Head : kMatrixType601Head;
}

const char *matrix_type_name(int type)
{
    switch (type) {
    case kMatrixTypeDefault: return "KX_MATRIXTYPE_DEFAULT";
    case kMatrixTypeRgbFull: return "KX_MATRIXTYPE_RGBFULL";
    case kMatrixTypeRgbHead: return "KX_MATRIXTYPE_RGBHEAD";
    case kMatrixType601Full: return "KX_MATRIXTYPE_601FULL";
    case kMatrixType601Head: return "KX_MATRIXTYPE_601HEAD";
    case kMatrixType274Full: return "KX_MATRIXTYPE_274FULL";
    case kMatrixType274Head: return "KX_MATRIXTYPE_274HEAD";
    default: return "unknown";
    }
}

bool matrix_conversion_exists(int from, int to)
{
    return is_yuv(to) && (is_rgb(from) || (is_yuv(from) && from != to));
}

int convert_matrix(void *buffer, size_t buffersize, uint32_t xsize, uint32_t ysize, int from,
                   int to)
{
    if (!buffer || !matrix_conversion_exists(from, to))
        return from;
    size_t bytes = std::min<uint64_t>(buffersize, uint64_t{2} * xsize * ysize);
    auto *p = static_cast<uint8_t *>(buffer);
    if (is_rgb(from))
        convert_rgb(p, bytes / 4, affine_of(from, to));
    else
        convert_yuv(p, bytes / 4, affine_of(from, to));
    return to;
}

bool matrix_map(int from, int to, MatrixMap &map)
{
    if (!matrix_conversion_exists(from, to))
        return false;
    const Affine &a = affine_of(from, to);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            map.m[i][j] = a.m[i][j];
        map.in_offset[i] = a.in_offset[i];
        map.out_offset[i] = a.out_offset[i];
    }
    return true;
}

} // namespace kx::memory
