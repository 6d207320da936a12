// Blocks of the 9-pin VTR protocol: CMD-1 (group nibble, data count nibble),
// CMD-2, up to 15 data bytes and a checksum, the low 8 bits of the sum of
// every byte before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kx::board::ninepin {

constexpr size_t kMaxData = 15;
constexpr size_t kMaxBlock = 2 + kMaxData + 1;

// A command or reply by its 12-bit code (group << 8 | CMD-2) and data.
struct Message {
    uint32_t code = 0;
    uint32_t count = 0;
    uint8_t data[kMaxData] = {};
};

constexpr uint32_t code(uint32_t group, uint32_t cmd2) { return group << 8 | cmd2; }

// Returns.
constexpr uint32_t kAck = 0x101;
constexpr uint32_t kNak = 0x112;
constexpr uint32_t kDeviceType = 0x111;
// NAK error bits.
constexpr uint8_t kNakUndefined = 0x01;
constexpr uint8_t kNakChecksum = 0x04;
constexpr uint8_t kNakTimeout = 0x80;

uint8_t checksum(const uint8_t *bytes, size_t count);

// Writes the block of `message` into `out` (kMaxBlock bytes); its length.
size_t encode(const Message &message, uint8_t *out);

enum class Parse {
    complete,     // a whole block with a good checksum: `message` and `length` set
    incomplete,   // more bytes are needed
    bad_checksum, // a whole block whose checksum is wrong: `length` set
};

// Reads the block at the start of `bytes`.
Parse decode(const uint8_t *bytes, size_t count, Message &message, size_t &length);

Message make(uint32_t code, std::initializer_list<uint8_t> data = {});
// A message whose data is a timecode word.
Message timecode_message(uint32_t code, uint32_t tc);
Message ack();
Message nak(uint8_t error);

// Timecode words (BCD HHMMSSFF) and their four protocol bytes, frames first.
void put_timecode(uint32_t tc, uint8_t *out);
uint32_t get_timecode(const uint8_t *in);

} // namespace kx::board::ninepin
