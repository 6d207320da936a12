#include "memory/geometry.h"

#include "memory/rasters.h"
#include "zaqoem/errors.h"

#include <algorithm>
#include <cstdint>

namespace kx::memory {

namespace {

constexpr uint32_t kColourFieldShift = 16;
constexpr uint32_t kColourFieldMask = 0x1f;
constexpr uint32_t kSampleFormatMask = 0x3b000000;
constexpr uint32_t kFrameStorage = 0x40000000;
constexpr uint32_t kBottomUp = 0x80000000;
constexpr uint32_t kEightBitRaster = 10;
constexpr uint32_t kShortFieldRaster = 1035;

struct SampleFormat {
    uint32_t selector;
    uint32_t bits;
    uint32_t variant;
    uint32_t word;
};

constexpr SampleFormat kSampleFormats[] = {
    {0x01000000, 10, 1, 0x10a}, {0x02000000, 10, 0, 0x00a}, {0x03000000, 10, 2, 0x20a},
    {0x08000000, 12, 0, 0x00c}, {0x09000000, 16, 0, 0x010}, {0x0a000000, 16, 0, 0x110},
    {0x0b000000, 10, 3, 0x40a}, {0x20000000, 10, 4, 0x30a}, {0x21000000, 12, 0, 0x10c},
    {0x23000000, 10, 0, 0x80a}, {0x28000000, 10, 2, 0x50a}, {0x29000000, 10, 3, 0x60a},
    {0x2a000000, 10, 4, 0x70a}, {0x2b000000, 12, 0, 0x20c},
};
constexpr SampleFormat kEightBit{0, 8, 0, 0x008};

SampleFormat sample_format(uint32_t mode)
{
    for (const SampleFormat &format : kSampleFormats)
        if (format.selector == (mode & kSampleFormatMask))
            return format;
    return kEightBit;
}

// Colour field -> colour mode; -1 where the field has none.
constexpr int8_t kColourModes[32] = {
    2,  5,  0,  16, 1,  4,  7,  8,  -1, -1, -1, 13, 14, 15, 17, 18,
    -1, -1, -1, -1, 25, 20, 21, 22, 23, -1, -1, 26, 24, 19, -1, -1,
};

enum class Layout : uint32_t {
    mono = 1,
    rgb = 111,
    yuv422 = 422,
    yuv4224 = 4224,
    rgba = 1111,
    yuv444 = 444,
    yuv4444 = 4444
};

struct Group {
    uint32_t bytes, pixels;
};

struct LayoutRow {
    Layout layout;
    uint32_t components;
    Group group[4]; // 8, 10, 12 and any other bits per component
};

constexpr LayoutRow kMono{Layout::mono, 1, {{1, 1}, {4, 3}, {3, 2}, {2, 1}}};
constexpr LayoutRow kRgb{Layout::rgb, 3, {{3, 1}, {4, 1}, {9, 2}, {6, 1}}};
constexpr LayoutRow kYuv422{Layout::yuv422, 3, {{4, 2}, {16, 6}, {6, 2}, {8, 2}}};
constexpr LayoutRow kYuv422Wide{Layout::yuv422, 3, {{4, 2}, {16, 6}, {8, 2}, {8, 2}}};
constexpr LayoutRow kYuv4224{Layout::yuv4224, 4, {{6, 2}, {8, 2}, {9, 2}, {12, 2}}};
constexpr LayoutRow kRgba{Layout::rgba, 4, {{4, 1}, {16, 3}, {6, 1}, {8, 1}}};
constexpr LayoutRow kYuv444{Layout::yuv444, 3, {{3, 1}, {4, 1}, {9, 2}, {6, 1}}};
constexpr LayoutRow kYuv4444{Layout::yuv4444, 4, {{4, 1}, {16, 3}, {6, 1}, {8, 1}}};
// The colour mode without a layout of its own: the same group at every depth.
constexpr uint32_t kUnlaidColourMode = 23;
constexpr LayoutRow kUnlaid{Layout::yuv422, 3, {{8, 4}, {8, 4}, {8, 4}, {8, 4}}};

const LayoutRow &layout_of(uint32_t colour_mode)
{
    switch (colour_mode) {
    case 0:
    case 16:
    case 19:
    case 24:
    case 25:
    case 26: return kMono;
    case 1:
    case 13:
    case 20:
    case 21: return kRgb;
    case 2:
    case 15:
    case 22: return kYuv422;
    case 12: return kYuv422Wide;
    case 4: return kYuv4224;
    case 5:
    case 14:
    case 17:
    case 18: return kRgba;
    case 7: return kYuv444;
    case 8: return kYuv4444;
    default: return kUnlaid;
    }
}

bool is_rgb(uint32_t colour_mode)
{
    switch (colour_mode) {
    case 1:
    case 5:
    case 13:
    case 14:
    case 17:
    case 18: return true;
    default: return false;
    }
}

unsigned depth_column(uint32_t bits)
{
    switch (bits) {
    case 8: return 0;
    case 10: return 1;
    case 12: return 2;
    default: return 3;
    }
}

// The stored width must be a multiple of this, by colour field and bits
// per component; 0: no rule.
uint32_t pixel_alignment(uint32_t colour_field, uint32_t bits)
{
    struct Rule {
        uint32_t b10, b12, b16, other;
    };
    Rule rule{0, 0, 0, 0};
    switch (colour_field) {
    case 0:
    case 13: rule = {6, 8, 2, 4}; break;
    case 1:
    case 7:
    case 12:
    case 14:
    case 15:
    case 19: rule = {6, 4, 1, 2}; break;
    case 2:
    case 3:
    case 16: rule = {6, 16, 4, 8}; break;
    case 4:
    case 5:
    case 6:
    case 11:
    case 17: rule = {2, 16, 4, 8}; break;
    default: break;
    }
    switch (bits) {
    case 10: return rule.b10;
    case 12: return rule.b12;
    case 16: return rule.b16;
    default: return rule.other;
    }
}

uint32_t raster_class(uint32_t index)
{
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 32:
    case 33:
    case 34:
    case 36:
    case 37:
    case 39:
    case 40:
    case 53:
    case 54: return 0;
    default: return 1;
    }
}

bool field2_first_online(uint32_t index)
{
    switch (index) {
    case 1:
    case 3:
    case 33:
    case 36:
    case 4115:
    case 4116:
    case 4117: return true;
    default: return false;
    }
}

uint64_t round_up(uint64_t size, uint32_t alignment)
{
    return alignment ? (size + alignment - 1) / alignment * alignment : size;
}

// The record's own words and what the board reports beside the raster.
void describe_request(const StorageRequest &request, kx_storage_info &out)
{
    out.size = KX_STORAGE_INFO_BYTES;
    out.version = 0;
    out.value = request.value;
    out.mode = request.mode;
    if (request.board) {
        out.dmaalignment = request.alignment;
        out.audiobits = request.audio_bits;
        out.audiofreq = request.audio_freq;
        out.audiochannels = request.audio_channels;
    }
}

// The raster's size and timing: from the raster table offline, from the
// board's answers online (as many as it gave, and its failure).
int read_raster(const StorageRequest &request, uint32_t index, kx_storage_info &out)
{
    if (request.board) {
        uint32_t *targets[BoardRaster::kQueries] = {&out.xsize,       &out.ysize,
                                                    &out.vfps,        &out.vinterlace,
                                                    &out.dropframe,   &out.storagexsize,
                                                    &out.storageysize};
        const unsigned answered = std::min(request.board->answered, BoardRaster::kQueries);
        for (unsigned i = 0; i < answered; ++i)
            *targets[i] = request.board->value[i];
        out.fieldorder = field2_first_online(index) ? 1 : 0;
        return request.board->result;
    }
    const Raster *raster = raster_by_index(index);
    if (!raster)
        return KX_ERROR_WRONGMODE;
    out.xsize = raster->xsize;
    out.ysize = raster->ysize;
    out.vfps = raster->fps;
    out.vinterlace = raster->interlace ? 2 : 1;
    out.dropframe = raster->fractional ? 1 : 0;
    out.fieldorder = raster->field2_first ? 1 : 0;
    if (index == kEightBitRaster)
        out.bitspercomponent = 8;
    return KX_OK;
}

// The stored size (the width rounded up to the pixel alignment unless the
// board named it), the caller's pins, and the mode's storage flags.
void fill_storage(const StorageRequest &request, uint32_t colour_field, const SampleFormat &format,
                  kx_storage_info &out)
{
    const kx_storage_info *pin = request.pin;
    out.pixelalignment = pixel_alignment(colour_field, format.word & 0xff);
    if (out.storagexsize == 0 && out.storageysize == 0) {
        out.storagexsize = out.xsize;
        if (out.pixelalignment && out.xsize % out.pixelalignment)
            out.storagexsize = static_cast<uint32_t>(round_up(out.xsize, out.pixelalignment));
        out.storageysize = out.ysize;
    }
    if (request.flags & KX_STORAGE_XSIZE) {
        out.xsize = pin->xsize;
        out.storagexsize = pin->storagexsize ? pin->storagexsize : pin->xsize;
    }
    if (request.flags & KX_STORAGE_YSIZE) {
        out.ysize = pin->ysize;
        out.storageysize = pin->storageysize ? pin->storageysize : pin->ysize;
    }
    if (request.flags & KX_STORAGE_BITS)
        out.bitspercomponent = pin->bitspercomponent;
    out.framerate = out.vfps;
    out.storagefields = request.mode & kFrameStorage ? 1 : 2;
    out.bottomup = request.mode & kBottomUp ? 1 : 0;
    out.rasterclass = raster_class(request.mode & kRasterIndexMask);
}

// The colour mode of the colour field, and what follows from it.
int fill_colour(uint32_t colour_field, kx_storage_info &out)
{
    const int8_t colour_mode = kColourModes[colour_field];
    if (colour_mode < 0)
        return KX_ERROR_PARAMETER;
    out.colormode = static_cast<uint32_t>(colour_mode);
    out.rgbformat = is_rgb(out.colormode) ? 1 : 0;
    out.matrixclass = out.rgbformat ? 3 : out.xsize > 960 ? 1 : 0;
    return KX_OK;
}

// The layout's pixel group at the depth, and where each component lies in
// it and recurs.
Group fill_layout(kx_storage_info &out)
{
    const LayoutRow &row = layout_of(out.colormode);
    const Group group = row.group[depth_column(out.bitspercomponent)];
    const uint32_t w = group.bytes, n = row.components;
    out.layout = static_cast<uint32_t>(row.layout);
    out.components = n;
    out.groupbytes = w;
    out.grouppixels = group.pixels;

    switch (row.layout) {
    case Layout::mono: out.offset[0] = 0; break;
    case Layout::rgb: out.offset[0] = w / 3, out.offset[1] = 0, out.offset[2] = 2 * w / 3; break;
    case Layout::yuv422: out.offset[0] = w / 2, out.offset[1] = 0, out.offset[2] = w; break;
    case Layout::rgba:
        out.offset[0] = w / 4, out.offset[1] = 2 * w / 4, out.offset[2] = 0,
        out.offset[3] = 3 * w / 4;
        break;
    case Layout::yuv4224:
        out.offset[0] = w / 3, out.offset[1] = 0, out.offset[2] = w, out.offset[3] = 2 * w / 3;
        break;
    case Layout::yuv444:
    case Layout::yuv4444:
        for (uint32_t i = 0; i < 4; ++i)
            out.offset[i] = i * w / n;
        break;
    }
    if (row.layout == Layout::yuv422 || row.layout == Layout::yuv4224) {
        out.increment[0] = w, out.increment[1] = 2 * w, out.increment[2] = 2 * w,
        out.increment[3] = w;
    } else {
        for (uint32_t i = 0; i < n; ++i)
            out.increment[i] = w;
    }
    return group;
}

// A line's and the first field's bytes, in 64 bits: a pin may ask for any
// geometry.
struct FrameBytes {
    uint64_t line, field1;
};

FrameBytes fill_sizes(const Group &group, uint32_t alignment, kx_storage_info &out)
{
    const uint64_t width = out.storagexsize, height = out.storageysize;
    const uint64_t line = group.bytes * width / group.pixels;
    out.linesize = static_cast<uint32_t>(line);
    uint64_t field1, field2;
    if (out.storagefields == 1) {
        field1 = line * height;
        field2 = 0;
    } else {
        field1 = line * ((height + 1) / 2);
        field2 = line * (height / 2);
        if (out.ysize == kShortFieldRaster)
            std::swap(field1, field2);
    }
    field1 = round_up(field1, alignment);
    field2 = round_up(field2, alignment);
    out.fieldsize[0] = static_cast<uint32_t>(field1);
    out.fieldsize[1] = static_cast<uint32_t>(field2);
    out.buffersize = static_cast<uint32_t>(field1 + field2);
    return {line, field1};
}

// The pitch and the offset of each field's first line, top down or bottom
// up.
void fill_field_offsets(const Group &group, const FrameBytes &bytes, kx_storage_info &out)
{
    const uint64_t width = out.storagexsize, height = out.storageysize, line = bytes.line;
    const bool frame_storage = out.storagefields == 1;
    // Offsets of the first line of a field: lines x width x group bytes,
    // then divided by the group's pixels; formed on the magnitude in
    // unsigned 64 bits, so that a pin's absurd geometry wraps instead of
    // overflowing (lines is -1 for a raster without lines).
    auto line_at = [&](int64_t lines) {
        const uint64_t magnitude = static_cast<uint64_t>(lines < 0 ? -lines : lines) *
                                   (width * group.bytes) / group.pixels;
        return static_cast<int32_t>(lines < 0 ? 0 - magnitude : magnitude);
    };
    const int64_t h = static_cast<int64_t>(height);
    if (!out.bottomup) {
        out.pitch[0] = out.pitch[1] = static_cast<int32_t>(line);
        if (frame_storage && out.fieldorder) {
            out.fieldoffset[0] = static_cast<int32_t>(line);
            out.fieldoffset[1] = 0;
        } else if (frame_storage) {
            out.fieldoffset[0] = 0;
            out.fieldoffset[1] = static_cast<int32_t>(line);
        } else {
            out.fieldoffset[0] = 0;
            out.fieldoffset[1] = static_cast<int32_t>(bytes.field1);
        }
    } else {
        out.pitch[0] = out.pitch[1] = static_cast<int32_t>(-static_cast<int64_t>(line));
        if (frame_storage) {
            out.fieldoffset[0] = line_at(h - 1);
            out.fieldoffset[1] = line_at(h - 2);
            if (out.fieldorder)
                std::swap(out.fieldoffset[0], out.fieldoffset[1]);
        } else {
            out.fieldoffset[0] = line_at(h / 2 - 1);
            out.fieldoffset[1] = line_at(h - 1);
        }
    }
}

} // namespace

int storage_geometry(const StorageRequest &request, kx_storage_info &out)
{
    out = kx_storage_info{};
    describe_request(request, out);
    const SampleFormat format = sample_format(request.mode);
    out.bitspercomponent = format.bits;
    out.packingvariant = format.variant;
    out.sampleformat = format.word;

    // A raster the board or the table does not know still gets its
    // storage words.
    const uint32_t colour_field = request.mode >> kColourFieldShift & kColourFieldMask;
    const int raster = read_raster(request, request.mode & kRasterIndexMask, out);
    fill_storage(request, colour_field, format, out);
    if (raster != KX_OK)
        return raster;
    if (int result = fill_colour(colour_field, out); result != KX_OK)
        return result;
    const Group group = fill_layout(out);
    fill_field_offsets(group, fill_sizes(group, request.alignment, out), out);
    // The colour mode without a layout of its own: the record is complete,
    // but no frame lies so.
    return out.colormode == kUnlaidColourMode ? KX_ERROR_PROGRAM : KX_OK;
}

uint32_t mode_bit_depth(uint32_t mode) { return sample_format(mode).bits; }

} // namespace kx::memory
