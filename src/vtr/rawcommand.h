// The raw VTR command text and its reply text: a 12-bit command code (the
// protocol's group nibble, then its command byte) and up to 16 data bytes,
// spelled in hex digits. Pure text handling, no driver in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::vtr {

constexpr size_t kRawMaxData = 16;
// A code of three digits, 16 data bytes of " xx" and the NUL.
constexpr size_t kRawReplyBytes = 3 + 3 * kRawMaxData + 1;

struct RawCommand {
    uint32_t code = 0;  // 0x000-0xfff
    uint32_t count = 0; // data bytes
    uint8_t data[kRawMaxData] = {};
};

enum class RawParse {
    ok,
    no_digit, // nothing to send
    too_long, // more data bytes than a command carries
};

// Reads `text` (NULL counts as empty): every hex digit counts, in either
// case, and every other character is skipped. The first three digits make
// the code (one or two digits are enough: "2" is 0x200), the digits after
// them pair into data bytes, high nibble first; a last unpaired digit is
// dropped.
RawParse parse_raw_command(const char *text, RawCommand &command);

// Writes the reply text into `text` (kRawReplyBytes bytes): the code as
// three lower-case hex digits, then " xx" per data byte. The code is cut to
// its 12 bits and the count to kRawMaxData, so the text always fits.
void format_raw_reply(uint32_t code, uint32_t count, const uint8_t *data, char *text);

} // namespace kx::vtr
