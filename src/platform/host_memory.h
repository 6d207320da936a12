// Host memory as the processor and the system lay it out: cache sizes,
// buffers that a driver moves again and again, and copies of frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::platform {

// Bytes of the first processor's cache of `level` (1 data, 2, 3) as the
// system reports it; 256 KiB for level 2 and 8 MiB for level 3 (32 KiB
// otherwise) where it does not say.
uint64_t cache_bytes(unsigned level);

// A buffer of at least `bytes` bytes aligned to `alignment` (a power of two),
// released with std::free; NULL when out of memory. It lies in huge pages
// where the system gives them, so that a driver that pins the pages of each
// transfer finds few of them.
void *transfer_buffer(size_t bytes, size_t alignment);

// Copies `bytes` bytes between buffers that do not overlap. A copy whose
// source and destination together exceed the last-level cache writes with
// streaming stores: caching the destination would only evict the source,
// and the stores skip reading the destination's lines first.
void copy_frame(void *dst, const void *src, size_t bytes);

} // namespace kx::platform
