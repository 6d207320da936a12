// Cache sizes from the C library, which reads them from the processor.
#include "platform/cache.h"

#include <unistd.h>

namespace kx::platform {

uint64_t second_level_cache_bytes()
{
    static const uint64_t bytes = [] {
        long reported = sysconf(_SC_LEVEL2_CACHE_SIZE);
        return reported > 0 ? static_cast<uint64_t>(reported) : uint64_t{256} << 10;
    }();
    return bytes;
}

} // namespace kx::platform
