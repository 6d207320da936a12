// The common frame of an exported function: the handle checks and the
// routing of backend-mode handles, written once for every family.
#pragma once

#include "core/backend.h"
#include "core/handle.h"
#include "core/registry.h"

namespace kx::core {

inline bool is_backend_magic(kx_handle kx) { return kx->magic == kMagicBackend; }
inline bool is_direct_magic(kx_handle kx) { return kx->magic == kMagicDirect; }
inline SlotFn backend_slot(kx_handle kx, Slot slot)
{
    return kx->backend[static_cast<size_t>(slot)];
}

// The handle checks: NULL -> KX_ERROR_KXNULL, a handle not open (closed,
// or never opened) -> KX_ERROR_KXMAGIC, backend mode -> the slot (empty:
// KX_ERROR_NOTIMPLEMENTED), any magic but direct mode -> KX_ERROR_KXMAGIC;
// direct mode runs `body`. The call holds a use of the handle
// throughout, so it cannot be freed under it.
template <Slot S, typename SlotType, typename Body, typename... Args>
inline int frame(Body &&body, kx_handle kx, Args... args)
{
    if (!kx)
        return KX_ERROR_KXNULL;
    const HandleUse use(kx);
    if (!use)
        return KX_ERROR_KXMAGIC;
    if (is_backend_magic(kx)) {
        auto fn = reinterpret_cast<SlotType>(backend_slot(kx, S));
        return fn ? fn(kx, args...) : KX_ERROR_NOTIMPLEMENTED;
    }
    if (!is_direct_magic(kx))
        return KX_ERROR_KXMAGIC;
    return body(kx, args...);
}

// The second backend's functions accept only backend mode, then run the
// same body as direct mode.
template <typename Body, typename... Args>
inline int backend_frame(Body &&body, kx_handle kx, Args... args)
{
    if (!kx)
        return KX_ERROR_KXNULL;
    if (!is_backend_magic(kx))
        return KX_ERROR_KXMAGIC;
    return body(kx, args...);
}

template <auto Body>
struct SecondBackend;

template <typename... Args, int (*Body)(kx_handle, Args...)>
struct SecondBackend<Body> {
    static int entry(kx_handle kx, Args... args) { return backend_frame(Body, kx, args...); }
};

} // namespace kx::core

// The frame of an exported function: KX_FRAME(kx_black, black_body, kx).
#define KX_FRAME(name, body, ...)                                                                  \
    ::kx::core::frame<::kx::core::Slot::name, decltype(&name)>(body, __VA_ARGS__)

// A backend row served by `impl`, which must have the signature of `name`.
#define KX_BACKEND_ROW(name, impl)                                                                 \
    ::kx::core::BackendRow { ::kx::core::Slot::name, ::kx::core::slot_fn<decltype(&name)>(impl) }

// A backend row that runs the direct-mode body after the backend's own
// magic check.
#define KX_BACKEND_SAME(name, body) KX_BACKEND_ROW(name, &::kx::core::SecondBackend<body>::entry)
