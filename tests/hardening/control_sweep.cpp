// Fault-sweep entries of the display commands.
#include "hardening/sweep.h"

// Registers five display commands under the default flags; each lambda returns the command's
// result unchanged, so the sweep sees the library's own code.
KX_SWEEP_CALL(kx_stop, kxsweep::kDefault, [](kx_handle kx) { return kx_stop(kx); });
KX_SWEEP_CALL(kx_black, kxsweep::kDefault, [](kx_handle kx) { return kx_black(kx); });
KX_SWEEP_CALL(kx_colorbar, kxsweep::kDefault, [](kx_handle kx) { return kx_colorbar(kx); });
KX_SWEEP_CALL(kx_live, kxsweep::kDefault, [](kx_handle kx) { return kx_live(kx); });
KX_SWEEP_CALL(kx_showinput, kxsweep::kDefault, [](kx_handle kx) { return kx_showinput(kx, 2, 0); });
