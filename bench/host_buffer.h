// Page-aligned host buffers for the streaming benchmarks, touched once so
// that their pages exist before a measurement, as a running loop's do.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kxbench {

struct Free {
    void operator()(uint8_t *p) const { std::free(p); }
};
using HostBuffer = std::unique_ptr<uint8_t, Free>;

inline HostBuffer host_buffer(size_t bytes)
{
    auto *p = static_cast<uint8_t *>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
    if (p)
        std::memset(p, 0x5a, bytes);
    return HostBuffer(p);
}

} // namespace kxbench
