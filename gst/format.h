// The board's raw FIFO packings as GStreamer video formats, and the copy
// between a FIFO buffer's fields and the interleaved lines of a GStreamer
// frame. Pure logic: no board and no GStreamer object in it.
#pragma once

#include <gst/video/video-format.h>

#include <cstddef>
#include <cstdint>

namespace zaqgst {

// How a jack's FIFO packs a frame: the board keeps 8-bit 4:2:2 as Cb Y Cr Y
// bytes (UYVY) and every deeper 4:2:2 mode as three 10-bit components in a
// little-endian 32-bit word (v210's order, lines padded to 6 pixels rather
// than 48). The FIFO has no RGB packing.
struct Packing {
    GstVideoFormat format = GST_VIDEO_FORMAT_UNKNOWN;
    size_t pitch = 0; // bytes of one line in board memory
};

// The packing of a mode of `bits` per component, `layout` (422, 444, ...)
// and `rgb` colour; format GST_VIDEO_FORMAT_UNKNOWN when the FIFO cannot
// carry it.
Packing packing_of(uint32_t bits, uint32_t layout, bool rgb, uint32_t width);

// One FIFO frame: field 1's lines, then field 2's (none in frame storage).
struct FieldLines {
    uint8_t *field[2] = {};
    size_t lines[2] = {};
    size_t pitch = 0;
    bool field1_odd = false; // field 1 holds the frame's odd lines
};

// Copies between a FIFO frame and the `height` lines of a GStreamer frame
// (`stride` bytes apart). In field storage the fields' lines alternate,
// field 1's first unless field1_odd. Each line moves the smaller of the two
// line sizes (v210 pads its lines to 48 pixels, the board to 6); the rest
// of a longer destination line is zeroed.
void fifo_to_frame(const FieldLines &fifo, uint8_t *frame, size_t stride, size_t height);
void frame_to_fifo(const uint8_t *frame, size_t stride, size_t height, const FieldLines &fifo);

// Fills a FIFO frame of `format` (UYVY or v210) with black.
void fill_black(const FieldLines &fifo, GstVideoFormat format);

} // namespace zaqgst
