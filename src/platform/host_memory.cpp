// Cache sizes from the C library, which reads them from the processor;
// transparent huge pages where the kernel offers them on request.
#include "platform/host_memory.h"

#include <algorithm>
#include <cstdlib>

#include <sys/mman.h>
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

void *transfer_buffer(size_t bytes, size_t alignment)
{
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *buffer = std::aligned_alloc(std::max(alignment, kHugePage), size);
    if (buffer)
        madvise(buffer, size, MADV_HUGEPAGE); // advice only: small pages serve as well
    return buffer;
}

} // namespace kx::platform
