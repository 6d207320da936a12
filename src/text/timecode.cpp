// Timecode text: the packed-BCD timecode word to text and back, and a
// frame count to the word.
#include "text/timecode_count.h"
#include "text/timecode_word.h"
#include "zaqoem/errors.h"
#include "zaqoem/timecode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kx::text {

namespace {

constexpr size_t kDigits = 8; // HHMMSSFF
constexpr size_t kGroups = 4;

bool is_separator(char c) { return c == ':' || c == '.' || c == ';' || c == '+'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "hh:mm:ss:ff" and shorter forms fill the digits from the hours side; each
// group keeps its first two digits, right-aligned.
void read_groups(std::string_view text, char (&digits)[kDigits + 1])
{
    std::memset(digits, '0', kDigits);
    size_t group = 0;
    size_t count = 0;
    for (char c : text) {
        if (group == kGroups)
            break;
        if (is_separator(c)) {
            ++group;
            count = 0;
        } else if (is_digit(c) && count < 2) {
            digits[group * 2] = digits[group * 2 + 1];
            digits[group * 2 + 1] = c;
            ++count;
        }
    }
}

// A signed decimal number as strtol reads it, from at most eight characters.
uint32_t plain_number(const char *digits)
{
    long number = std::strtol(digits, nullptr, 10);
    return static_cast<uint32_t>(number < 0 ? -number : number);
}

// The timecode word of `text`: separated groups fill from the hours side,
// plain digits from the frames side.
uint32_t timecode_of(std::string_view text)
{
    char digits[kDigits + 1] = {};
    bool separated = false;
    for (char c : text)
        separated = separated || is_separator(c);
    if (separated)
        read_groups(text, digits);
    else
        text.copy(digits, kDigits);

    uint32_t number = plain_number(digits);
    uint32_t word = 0;
    for (unsigned byte = 0; byte < 4; ++byte) {
        word |= bcd2(number) << (8 * byte);
        number /= 100;
    }
    return word;
}

} // namespace

} // namespace kx::text

extern "C" KX_API int kx_tc2asc(kx_handle, uint32_t tc, char *buffer, int size)
{
    // The text is cut to the caller's buffer; no buffer, no text.
    if (!buffer || size <= 0)
        return KX_OK;
    std::snprintf(buffer, static_cast<size_t>(size), "%02x:%02x:%02x%c%02x%s", (tc >> 24) & 0x3f,
                  (tc >> 16) & 0x7f, (tc >> 8) & 0x7f, (tc & KX_TIMECODE_DROPFRAME) ? '.' : ':',
                  tc & 0x3f, (tc & KX_TIMECODE_MARK) ? "*" : "");
    return KX_OK;
}

extern "C" KX_API int kx_asc2tc(kx_handle, const char *text, uint32_t *ptc)
{
    uint32_t word = kx::text::timecode_of(text ? std::string_view(text) : std::string_view());
    if (ptc)
        *ptc = word;
    return KX_OK;
}

extern "C" KX_API int kx_frames2tc(kx_handle, int64_t frames, int fps, int fractional,
                                   uint32_t *ptc)
{
    if (fps <= 0 || !ptc)
        return KX_ERROR_PARAMETER;
    *ptc = kx::text::frames_timecode(frames, static_cast<uint32_t>(fps), fractional != 0);
    return KX_OK;
}
