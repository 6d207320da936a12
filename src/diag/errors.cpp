// The error table and the functions that turn a code into its text.
#include "zaqoem/errors.h"

#include <cstdint>
#include <cstdio>

namespace {

struct ErrorRow {
    int64_t code;
    const char *text;
};

constexpr int kSentinelCode = 251;

// Rows in ascending code order; the scan stops at the sentinel.
constexpr ErrorRow kErrorTable[] = {
#define KX_ERROR_ROW(code, name, sentence) {code, sizeof(sentence) > 1 ? #name ". " sentence : #name},
#define KX_ERROR_ROW_ALIAS KX_ERROR_ROW
#include "zaqoem/errors.def"
#undef KX_ERROR_ROW
#undef KX_ERROR_ROW_ALIAS
    {kSentinelCode, "Sorry, no error text available."},
};

} // namespace

extern "C" KX_API const char *kx_geterrortext(int code)
{
    for (const ErrorRow &row : kErrorTable) {
        int32_t low = static_cast<int32_t>(row.code & 0xffffffff);
        if (low == code || row.code == kSentinelCode)
            return row.text;
    }
    return kErrorTable[sizeof kErrorTable / sizeof kErrorTable[0] - 1].text;
}

extern "C" KX_API const char *kx_errorstring(kx_handle, int code) { return kx_geterrortext(code); }

extern "C" KX_API const char *kx_vtrerror(kx_handle, int code) { return kx_geterrortext(code); }

extern "C" KX_API int kx_errorprint(kx_handle, int code)
{
    return std::fprintf(stderr, "%s\n", kx_geterrortext(code));
}
