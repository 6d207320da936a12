// The error table and the functions that turn a code into its text.
#include "zaqoem/errors.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <cstdio>

namespace {

struct ErrorRow {
    int64_t code;
    const char *text;
};

constexpr int kSentinelCode = 251;

// Rows in ascending code order, ending with the sentinel whose text every
// code without a row of its own gets.
constexpr ErrorRow kErrorTable[] = {
#define KX_ERROR_ROW(code, name, sentence)                                                         \
    {code, sizeof(sentence) > 1 ? #name ". " sentence : #name},
#define KX_ERROR_ROW_ALIAS KX_ERROR_ROW
#include "zaqoem/errors.def"
#undef KX_ERROR_ROW
#undef KX_ERROR_ROW_ALIAS
    {kSentinelCode, "Sorry, no error text available."},
};

// The table scanned once at compile time into a direct index: the first row
// of each code, the sentinel's text for every code without one.
constexpr int kFirstCode = -1;
using TextIndex = std::array<const char *, kSentinelCode - kFirstCode + 1>;

constexpr TextIndex make_index()
{
    TextIndex index{};
    const char *sentinel = kErrorTable[std::size(kErrorTable) - 1].text;
    for (const char *&text : index)
        text = sentinel;
    for (size_t i = std::size(kErrorTable); i-- > 0;) {
        auto low = static_cast<int32_t>(kErrorTable[i].code & 0xffffffff);
        if (low >= kFirstCode && low <= kSentinelCode)
            index[static_cast<size_t>(low - kFirstCode)] = kErrorTable[i].text;
    }
    return index;
}

constexpr TextIndex kTextIndex = make_index();

} // namespace

extern "C" KX_API const char *kx_geterrortext(int code)
{
    if (code < kFirstCode || code > kSentinelCode)
        return kTextIndex[kSentinelCode - kFirstCode];
    return kTextIndex[static_cast<size_t>(code - kFirstCode)];
}

extern "C" KX_API const char *kx_errorstring(kx_handle, int code) { return kx_geterrortext(code); }

extern "C" KX_API const char *kx_vtrerror(kx_handle, int code) { return kx_geterrortext(code); }

extern "C" KX_API int kx_errorprint(kx_handle, int code)
{
    return std::fprintf(stderr, "%s\n", kx_geterrortext(code));
}
