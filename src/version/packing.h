// Version numbers a.b.c.d in their two packings, and the library's own.
#pragma once

#include "zaqoem/types.h"
#include "zaqoem/version.h"

#include <cstdint>

namespace kx::version {

struct Parts {
    uint32_t a, b, c, d;
};

constexpr Parts unpack(uint32_t driver_packed)
{
    return {KX_VERSION_MAJOR_OF(driver_packed), KX_VERSION_MINOR_OF(driver_packed),
            KX_VERSION_PATCH_OF(driver_packed), KX_VERSION_FIX_OF(driver_packed)};
}

// Driver packing to record packing: bytes 1 and 3 change places.
constexpr uint32_t record_of(uint32_t driver_packed)
{
    return (driver_packed & 0x00ff00ffu) | ((driver_packed >> 16) & 0xff00u) |
           ((driver_packed & 0xff00u) << 16);
}

// A key that orders driver-packed versions by a, then b, c and d.
constexpr uint32_t order_key(uint32_t driver_packed)
{
    Parts p = unpack(driver_packed);
    return p.a << 24 | p.b << 16 | p.c << 8 | p.d;
}

constexpr bool older(uint32_t driver_packed, uint32_t than)
{
    return order_key(driver_packed) < order_key(than);
}

constexpr uint32_t kLibraryVersion =
    KX_VERSION_PACK(KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH, KX_VERSION_BUILD);

static_assert(kLibraryVersion == 0x11040305);
static_assert(record_of(kLibraryVersion) == 0x03041105);
static_assert(record_of(record_of(0x12345678)) == 0x12345678);

} // namespace kx::version
