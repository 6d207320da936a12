// A driver for benchmarks that measure the library alone: it answers every
// request at once from `ioctl`, the open request pending as a board's is.
#pragma once

#include <zaqoem.h>

#include <cstdint>

namespace kxbench {

// The open request's answer; true when `words` was it (answered pending).
inline bool answer_open(uint32_t *words)
{
    if (words[2] != KX_DRIVER_COMMAND_OPEN)
        return false;
    words[6] = 0x600d600d;
    return true;
}

template <int (*Ioctl)(void *, unsigned, void *, unsigned, kx_driver_io *, unsigned *)>
const kx_driver_ops &instant_driver()
{
    static const kx_driver_ops ops = {
        sizeof(kx_driver_ops),
        [](void *, const char *, void **device) {
            static int dummy;
            *device = &dummy;
            return 0;
        },
        [](void *) {},
        Ioctl,
        nullptr,
        nullptr,
        [](void *) {},
    };
    return ops;
}

} // namespace kxbench
