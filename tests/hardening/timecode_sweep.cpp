// Fault-sweep entries of the timecode text conversions: pure functions
// that take a handle only to ignore it.
#include "hardening/sweep_cases.h"

#include <cstring>

namespace {

using namespace kxsweep;

KX_SWEEP_CALL(kx_tc2asc, kNoRequest | kNoObject | kHandleOptional, [](kx_handle kx) {
    char text[32] = {};
    int result = kx_tc2asc(kx, 0x10000040, text, sizeof text);
    return result == KX_OK && std::strcmp(text, "10:00:00.00") != 0 ? KX_ERROR_PARAMETER : result;
});
// The word is stored only where the pointer is given.
class Asc2TcCase : public HandleCase {
    bool null_outputs() override { return null_ = true; }
    int run(kx_handle kx) override
    {
        int result = kx_asc2tc(kx, "10:00:00:00", out(&tc_));
        return result == KX_OK && !null_ && tc_ != 0x10000000 ? KX_ERROR_PARAMETER : result;
    }
    uint32_t tc_ = 0;
};
KX_SWEEP_CASE(kx_asc2tc, kNoRequest | kNoObject | kHandleOptional, Asc2TcCase,
              "a pure conversion: the handle is not used");
KX_SWEEP_CALL(kx_frames2tc, kNoRequest | kNoObject | kHandleOptional, [](kx_handle kx) {
    uint32_t tc = 0;
    int result = kx_frames2tc(kx, 90001, 25, 0, &tc);
    return result == KX_OK && tc != 0x01000001 ? KX_ERROR_PARAMETER : result;
});

} // namespace
