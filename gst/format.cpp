// The board's FIFO packings and the copy between fields and frame lines.
#include "format.h"

#include <algorithm>
#include <cstring>

namespace zaqgst {

namespace {

// Chooses the packing of a FIFO line and copies pictures between FIFO fields and frame lines. Both
// copy directions find a FIFO line through fifo_line() and move it with copy_line(), and each
// loops over its destination's lines, so that lines without a source are zeroed.
constexpr uint32_t kLayout422 = 422;

// Where frame line `y` lies in the FIFO frame; nullptr past its lines.
uint8_t *fifo_line(const FieldLines &fifo, size_t y)
{
    if (fifo.lines[1] == 0)
        return y < fifo.lines[0] ? fifo.field[0] + y * fifo.pitch : nullptr;
    size_t field = (y % 2) ^ (fifo.field1_odd ? 1 : 0), line = y / 2;
    return fifo.field[field] && line < fifo.lines[field] ? fifo.field[field] + line * fifo.pitch : nullptr;
}

void copy_line(uint8_t *to, size_t to_bytes, const uint8_t *from, size_t from_bytes)
{
    size_t bytes = std::min(to_bytes, from_bytes);
    std::memcpy(to, from, bytes);
    // A 1280-pixel v210 line has 3424 bytes on the board; copied to a 3456-byte stride, its last
    // 32 bytes become zero.
    std::memset(to + bytes, 0, to_bytes - bytes);
}

} // namespace

Packing packing_of(uint32_t bits, uint32_t layout, bool rgb, uint32_t width)
{
    Packing packing;
    if (rgb || layout != kLayout422 || bits < 8)
        return packing;
    if (bits == 8) {
        packing.format = GST_VIDEO_FORMAT_UYVY;
        packing.pitch = size_t{width} * 2;
    } else {
        packing.format = GST_VIDEO_FORMAT_v210;
        // Six pixels take 16 bytes and a partial group counts as whole: 1280 pixels make 214
        // groups, 3424 bytes.
        packing.pitch = (size_t{width} + 5) / 6 * 16;
    }
    return packing;
}

void fifo_to_frame(const FieldLines &fifo, uint8_t *frame, size_t stride, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        uint8_t *to = frame + y * stride;
        if (const uint8_t *from = fifo_line(fifo, y))
            copy_line(to, stride, from, fifo.pitch);
        else
            std::memset(to, 0, stride);
    }
}

void frame_to_fifo(const uint8_t *frame, size_t stride, size_t height, const FieldLines &fifo)
{
    size_t lines = fifo.lines[0] + fifo.lines[1];
    for (size_t y = 0; y < lines; ++y)
        if (uint8_t *to = fifo_line(fifo, y)) {
            if (y < height)
                copy_line(to, fifo.pitch, frame + y * stride, stride);
            else
                std::memset(to, 0, fifo.pitch);
        }
}

void fill_black(const FieldLines &fifo, GstVideoFormat format)
{
    // UYVY: Cb Y Cr Y = 128 16 128 16; v210: the same at 10 bits (512 and
    // 64), four little-endian words repeating.
    static const uint8_t uyvy[4] = {0x80, 0x10, 0x80, 0x10};
    static const uint8_t v210[16] = {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04,
                                     0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04};
    const uint8_t *unit = format == GST_VIDEO_FORMAT_v210 ? v210 : uyvy;
    size_t unit_bytes = format == GST_VIDEO_FORMAT_v210 ? sizeof v210 : sizeof uyvy;
    // The pattern runs on across line ends without restarting, which fits v210 because
    // packing_of() makes its pitch a multiple of 16. The last unit is cut at the field's end.
    for (int f = 0; f < 2; ++f)
        for (size_t at = 0; fifo.field[f] && at < fifo.lines[f] * fifo.pitch; at += unit_bytes)
            std::memcpy(fifo.field[f] + at, unit, std::min(unit_bytes, fifo.lines[f] * fifo.pitch - at));
}

} // namespace zaqgst
