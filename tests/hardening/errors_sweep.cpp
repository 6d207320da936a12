// Fault-sweep entries of the error texts: no handle is used, no request made.
#include "hardening/sweep_cases.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace kxsweep;

constexpr const char *kIoctlText = "KX_ERROR_IOCTL_FAILED. An ioctl operation failed.";

int is_ioctl_text(const char *text)
{
    return text && std::strcmp(text, kIoctlText) == 0 ? KX_OK : KX_ERROR_PARAMETER;
}

KX_SWEEP_CALL(kx_geterrortext, kNoHandle | kNoRequest | kNoObject,
              [](kx_handle) { return is_ioctl_text(kx_geterrortext(KX_ERROR_IOCTL_FAILED)); });
KX_SWEEP_CALL(kx_errorstring, kNoRequest | kNoObject | kHandleOptional, [](kx_handle kx) {
    return is_ioctl_text(kx_errorstring(kx, KX_ERROR_IOCTL_FAILED));
});
KX_SWEEP_CALL(kx_vtrerror, kNoRequest | kNoObject | kHandleOptional,
              [](kx_handle kx) { return is_ioctl_text(kx_vtrerror(kx, KX_ERROR_IOCTL_FAILED)); });
// Writes the text and a line feed to standard error; the count says so.
KX_SWEEP_CALL(kx_errorprint, kNoRequest | kNoObject | kHandleOptional, [](kx_handle kx) {
    int written = kx_errorprint(kx, KX_ERROR_IOCTL_FAILED);
    return written == static_cast<int>(std::strlen(kIoctlText)) + 1 ? KX_OK : KX_ERROR_PARAMETER;
});

} // namespace
