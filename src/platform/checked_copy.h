// Copies that touch memory an application handed in (the host buffers of
// DMA transfers): an address the process cannot read or write there makes
// the copy fail, never faults the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::platform {

// Copies `bytes` from `from` to `to`; false when a byte of either side
// cannot be read or written.
bool checked_copy(void *to, const void *from, size_t bytes);

// Copies `count` runs of `run` bytes: the i-th from `from + i * from_stride`
// to `to + i * to_stride`. False as checked_copy.
bool checked_copy_runs(uint8_t *to, size_t to_stride, const uint8_t *from, size_t from_stride,
                       size_t run, size_t count);

// Writes `bytes` zero bytes at `to`; false when one cannot be written.
bool checked_zero(void *to, size_t bytes);

} // namespace kx::platform
