// The test pattern an input shows when nothing is cabled to it, and the
// colour bars of the outputs: bars with a bar that moves one step per tick, a
// running timecode and a tone on every audio channel, so an input is never
// silent or still.
#pragma once

#include "board/control/raster.h"

#include <cstddef>
#include <cstdint>

namespace kx::board {

// The board's two native video packings.
enum class Packing : uint32_t {
    yuv422_8 = 0,  // Cb Y Cr Y, one byte each
    yuv422_10 = 1, // three 10-bit components per little-endian 32-bit word, 6 pixels in 16 bytes
};

// Bytes of one line of `width` pixels in `packing`.
size_t line_bytes(Packing packing, uint32_t width);

// Fills `height` lines of `pitch` bytes at `dest` with the pattern of `tick`
// (`moving` false gives still colour bars). Lines are not written beyond
// `bytes`.
void pattern_video(uint8_t *dest, size_t bytes, Packing packing, uint32_t width, uint32_t height,
                   size_t pitch, uint64_t tick, bool moving = true);

// Black from pixel `first` on for `count` pixels of a line in `packing`
// (4:2:2: luma and the pixel's chroma sample).
void black_pixels(uint8_t *line, Packing packing, uint32_t first, uint32_t count);

// `count` 32-bit samples (top-aligned 24-bit) of a 1 kHz tone at -20 dBFS,
// per channel pitched up by channel index, starting at sample `first` of a
// 48 kHz stream.
void pattern_audio(int32_t *dest, size_t count, unsigned channel, uint64_t first);

// The running timecode word of `tick` (frames of `raster` since midnight):
// drop-frame counting, with the word's drop-frame bit (0x40), at 29.97 and
// 59.94 Hz; above 30 frames a second one count per group of frames (pairs
// at 50 and 60 Hz), bit 0x80 marking every frame of a group but its first.
uint32_t pattern_timecode(const RasterInfo &raster, uint64_t tick);

} // namespace kx::board
