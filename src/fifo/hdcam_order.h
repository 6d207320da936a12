// The HDCAM audio sample order. A group of 32 samples holds four runs of
// eight (A, B, C, D); the board keeps A and C interleaved in the first half
// of a buffer and B and D in the second half, which begins at half the
// buffer's size. Pure logic: no driver, no handle.
#pragma once

#include <cstddef>

namespace kx::fifo {

// Samples are 32 bits, groups 128 bytes.
constexpr size_t kHdcamGroupBytes = 128;

// Interleaved groups in `src` to the two halves of `dst`, `bytes` each.
// A size that is not a whole number of groups leaves a tail shorter than a
// group: it is not re-ordered but split at the half, its first bytes
// ending the first half and the rest ending the second, so that nothing is
// read or written past `bytes` and hdcam_demux restores every byte.
// The buffers must not overlap.
void hdcam_mux(void *dst, const void *src, size_t bytes);

// The inverse: the two halves of `src` to interleaved groups in `dst`.
void hdcam_demux(void *dst, const void *src, size_t bytes);

} // namespace kx::fifo
