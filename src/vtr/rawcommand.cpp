// Raw VTR command text and reply text.
#include "vtr/rawcommand.h"

#include "text/hex.h"

#include <cstdio>

namespace kx::vtr {

namespace {

constexpr unsigned kCodeDigits = 3;
constexpr uint32_t kCodeMask = 0xfff;

} // namespace

RawParse parse_raw_command(const char *text, RawCommand &command)
{
    command = RawCommand{};
    if (!text)
        return RawParse::no_digit;
    // Spaces and other separators don't affect the pairing, since the digits are counted across
    // the whole text. "20 0C 01 02" gives code 0x200 and data C0 10, and the last 2 stays
    // unpaired.
    size_t digits = 0;
    unsigned high = 0;
    for (const char *p = text; *p; ++p) {
        int value = text::hex_digit(*p);
        if (value < 0)
            continue;
        auto digit = static_cast<unsigned>(value);
        if (digits < kCodeDigits) {
            command.code |= digit << (4 * (kCodeDigits - 1 - digits));
        } else if ((digits - kCodeDigits) % 2 == 0) {
            high = digit;
        } else {
            // The limit is tested when a pair completes, so 16 data bytes and one odd digit still
            // parse, while a 17th full pair is refused.
            if (command.count == kRawMaxData)
                return RawParse::too_long;
            command.data[command.count++] = static_cast<uint8_t>(high << 4 | digit);
        }
        ++digits;
    }
    return digits == 0 ? RawParse::no_digit : RawParse::ok;
}

void format_raw_reply(uint32_t code, uint32_t count, const uint8_t *data, char *text)
{
    // The width in %03x is a minimum, so without the mask a larger code would take more than its
    // three characters.
    int length = std::snprintf(text, kRawReplyBytes, "%03x", code & kCodeMask);
    if (count > kRawMaxData)
        count = kRawMaxData;
    for (uint32_t i = 0; i < count; ++i)
        length += std::snprintf(text + length, kRawReplyBytes - static_cast<size_t>(length),
                                " %02x", data[i]);
}

} // namespace kx::vtr
