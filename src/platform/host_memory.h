// Host memory as the processor and the system lay it out: cache sizes and
// buffers that a driver moves again and again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::platform {

// Bytes of one core's second-level cache; 256 KiB where the system does not
// say.
uint64_t second_level_cache_bytes();

// A buffer of at least `bytes` bytes aligned to `alignment` (a power of two),
// released with std::free; NULL when out of memory. It lies in huge pages
// where the system gives them, so that a driver that pins the pages of each
// transfer finds few of them.
void *transfer_buffer(size_t bytes, size_t alignment);

} // namespace kx::platform
