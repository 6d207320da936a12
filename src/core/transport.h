// The transport as the families use it.
#pragma once

#include "core/backend.h"
#include "core/handle.h"
#include "core/request.h"
#include "zaqoem/core.h"

#include <cstdint>

namespace kx::core {

// The transport's steps for a direct-mode handle, or for the second
// backend's transport slot (`second_backend`).
int transport_call(kx_handle kx, unsigned command, uint32_t *block, bool second_backend);
int transport_post(kx_handle kx, unsigned command, uint32_t *block, kx_overlapped *overlapped);
int transport_ready(kx_handle kx, uint32_t *block, kx_overlapped *overlapped, int result);

// The device read and write of bulk transfers: the read (write) slot's
// record carries the offset, a parameter for the driver. Bytes moved, or -1.
// They take no lock: their callers serialise.
int64_t device_read(kx_handle kx, void *buffer, unsigned count, uint32_t offset_low,
                    uint32_t offset_high);
int64_t device_write(kx_handle kx, const void *buffer, unsigned count, uint32_t offset_low,
                     uint32_t offset_high);

// tq_driver_call for the library's own requests, on a handle the call has
// checked: direct-mode handles go straight to the transport, backend-mode
// ones to their backend's transport slot. Inline: every request passes here.
inline int driver_call(kx_handle kx, unsigned command, uint32_t *block)
{
    if (kx->magic == kMagicDirect)
        return transport_call(kx, command, block, false);
    if (kx->magic != kMagicBackend)
        return KX_ERROR_KXMAGIC;
    auto fn = reinterpret_cast<decltype(&tq_driver_call)>(
        kx->backend[static_cast<size_t>(Slot::tq_driver_call)]);
    return fn ? fn(kx, static_cast<int>(command), block) : KX_ERROR_NOTIMPLEMENTED;
}

template <size_t Bytes>
inline int send(kx_handle kx, unsigned command, Request<Bytes> &request)
{
    return driver_call(kx, command, request.data());
}

} // namespace kx::core
