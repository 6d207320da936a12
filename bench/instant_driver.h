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

// Report every byte of a read or write moved without touching it: what a
// board whose DMA engine moves the bytes costs the host's processor.
inline int instant_read(void *, void *, unsigned count, unsigned, unsigned, kx_driver_io *, unsigned *pdone, unsigned *)
{
    *pdone = count;
    return KX_DRIVER_DONE;
}
inline int instant_write(void *, const void *, unsigned count, unsigned, unsigned, kx_driver_io *, unsigned *pdone,
                         unsigned *)
{
    *pdone = count;
    return KX_DRIVER_DONE;
}

// With `Transfers`, reads and writes complete at once (instant_read,
// instant_write); without, the driver has none.
template <int (*Ioctl)(void *, unsigned, void *, unsigned, kx_driver_io *, unsigned *), bool Transfers = false>
const kx_driver_ops &instant_driver()
{
    static const kx_driver_ops ops = {
        .size = sizeof(kx_driver_ops),
        .open =
            [](void *, const char *, void **device) {
                static int dummy;
                *device = &dummy;
                return 0;
            },
        .close = [](void *) {},
        .ioctl = Ioctl,
        .read = Transfers ? instant_read : nullptr,
        .write = Transfers ? instant_write : nullptr,
        .cancel = [](void *) {},
    };
    return ops;
}

} // namespace kxbench
