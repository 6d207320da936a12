// What the processor reports about its caches.
#pragma once

#include <cstdint>

namespace kx::platform {

// Bytes of one core's second-level cache; 256 KiB where the system does not
// say.
uint64_t second_level_cache_bytes();

} // namespace kx::platform
