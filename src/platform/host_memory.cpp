// Cache sizes from sysfs (else the C library), transparent huge pages where
// the kernel offers them on request, streaming stores on x86.
#include "platform/host_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace kx::platform {

namespace {

// The size in a cache's sysfs entry ("1024K"); 0 when unreadable.
uint64_t sysfs_cache_bytes(unsigned level)
{
    // Each index directory describes one cache, and a level may have separate data and instruction
    // entries, so both level and type are checked. The first missing index ends the search with 0.
    for (unsigned index = 0; index < 8; ++index) {
        const std::string base =
            "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        unsigned found = 0;
        char type[16] = {}, unit = 0;
        unsigned long long size = 0;
        FILE *f = std::fopen((base + "level").c_str(), "r");
        if (!f)
            return 0;
        bool read = std::fscanf(f, "%u", &found) == 1;
        std::fclose(f);
        if (!read || found != level)
            continue;
        if ((f = std::fopen((base + "type").c_str(), "r"))) {
            read = std::fscanf(f, "%15s", type) == 1;
            std::fclose(f);
            if (!read || std::strcmp(type, "Instruction") == 0)
                continue;
        }
        if (!(f = std::fopen((base + "size").c_str(), "r")))
            return 0;
        read = std::fscanf(f, "%llu%c", &size, &unit) >= 1;
        std::fclose(f);
        if (!read)
            return 0;
        // "1024K" gives 1024 << 10 = 1048576 and "8M" gives 8 << 20; without a unit letter the
        // number stands as bytes.
        return size << (unit == 'K' ? 10 : unit == 'M' ? 20 : 0);
    }
    return 0;
}

uint64_t reported_cache_bytes(unsigned level)
{
    if (uint64_t bytes = sysfs_cache_bytes(level))
        return bytes;
    const int name = level == 1   ? _SC_LEVEL1_DCACHE_SIZE
                     : level == 2 ? _SC_LEVEL2_CACHE_SIZE
                                  : _SC_LEVEL3_CACHE_SIZE;
    long bytes = sysconf(name);
    if (bytes > 0)
        return static_cast<uint64_t>(bytes);
    return level == 2 ? uint64_t{256} << 10 : level == 3 ? uint64_t{8} << 20 : uint64_t{32} << 10;
}

} // namespace

uint64_t cache_bytes(unsigned level)
{
    // Determined once, on the first call. Levels out of range are clamped: 0 answers as level 1, 7
    // as level 3.
    static const uint64_t bytes[3] = {reported_cache_bytes(1), reported_cache_bytes(2),
                                      reported_cache_bytes(3)};
    return bytes[std::clamp(level, 1u, 3u) - 1];
}

void *transfer_buffer(size_t bytes, size_t alignment)
{
    constexpr size_t kHugePage = size_t{2} << 20;
    // Rounded up to whole huge pages, so that the tail can lie in one too: 3 MiB becomes 4 MiB.
    const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *buffer = std::aligned_alloc(std::max(alignment, kHugePage), size);
    if (buffer)
        madvise(buffer, size, MADV_HUGEPAGE); // advice only: small pages serve as well
    return buffer;
}

void copy_frame(void *dst, const void *src, size_t bytes)
{
#if defined(__x86_64__) || defined(__i386__)
    // With an 8 MiB last level, copies above 4 MiB stream. The 64-bit product cannot wrap where
    // size_t has 32 bits.
    if (2 * uint64_t{bytes} > cache_bytes(3)) {
        auto *to = static_cast<uint8_t *>(dst);
        auto *from = static_cast<const uint8_t *>(src);
        // Streaming stores need a destination aligned to 16. An address with remainder 5 gets 11
        // bytes copied first, an aligned one none; min keeps a tiny copy within its length. The
        // source may stay unaligned, hence the unaligned load.
        const size_t head = std::min(bytes, (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16);
        std::memcpy(to, from, head);
        size_t at = head;
        for (; at + 64 <= bytes; at += 64)
            for (size_t k = 0; k < 64; k += 16)
                _mm_stream_si128(reinterpret_cast<__m128i *>(to + at + k),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at + k)));
        // Streaming stores are weakly ordered: without the fence another thread could see a later
        // "frame ready" store before the frame's bytes.
        _mm_sfence();
        std::memcpy(to + at, from + at, bytes - at);
        return;
    }
#endif
    std::memcpy(dst, src, bytes);
}

} // namespace kx::platform
