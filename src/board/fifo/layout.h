// The layout of a FIFO's buffers in board memory, from the video mode of its
// jack: pure arithmetic, no board in it.
#pragma once

#include "board/control/raster.h"
#include "board/fifo/state.h"

#include <cstdint>

namespace kx::board {

constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kAudioRate = 48000;
// Video mode bit: both fields of a frame interleaved in one part.
constexpr uint32_t kModeFrameStorage = 0x40000000;

constexpr uint64_t round_up(uint64_t value, uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// Fills `layout` for frames of `raster` in `videomode` with the video pairs
// `flagbase` asks for; base stays 0 (the caller places the ring).
void fifo_layout(const RasterInfo &raster, uint32_t videomode, uint32_t flagbase,
                 FifoLayout &layout);

// Audio samples of the frame that begins at field tick `tick`, and the
// index of its first sample in the 48 kHz stream.
uint64_t first_sample(const RasterInfo &raster, uint64_t tick);
uint32_t frame_samples(const RasterInfo &raster, uint64_t tick);

} // namespace kx::board
