// The handles open in this process. A call looks its handle up here and
// holds a use of it while it runs; kx_close takes the handle out first and
// frees it only once no call uses it any more. So a closed or never-opened
// handle is refused, and nothing is read through it.
#pragma once

#include "zaqoem/types.h"

namespace kx::core {

// Makes an opened handle known; false when the registry cannot grow.
bool register_handle(kx_handle kx);

// Takes the handle out, so that no call can begin on it, then waits until
// the calls already running on it have ended; false when it was not there
// (never opened, or closed before).
bool retire_handle(kx_handle kx);

// A call's use of its handle, false when the handle is not open.
class HandleUse {
public:
    explicit HandleUse(kx_handle kx);
    ~HandleUse();
    HandleUse(const HandleUse &) = delete;
    HandleUse &operator=(const HandleUse &) = delete;
    explicit operator bool() const { return kx_ != nullptr; }

private:
    kx_handle kx_;
};

} // namespace kx::core
