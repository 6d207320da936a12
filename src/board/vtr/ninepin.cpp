/*
 * Converts between messages and the byte blocks of the 9-pin line. encode() writes header, data
 * and checksum, and decode() checks and takes them apart again, asking for more bytes while a
 * block is not whole. The builders make commands and replies ready to encode; nothing here keeps
 * state between calls.
 */
#include "board/vtr/ninepin.h"

namespace kx::board::ninepin {

uint8_t checksum(const uint8_t *bytes, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

size_t encode(const Message &message, uint8_t *out)
{
    uint32_t count = message.count > kMaxData ? kMaxData : message.count;
    // Code 0x620 with the single data byte 0x01 becomes 0x61 0x20 0x01, followed by the checksum
    // 0x82.
    out[0] = static_cast<uint8_t>((message.code >> 8 & 0xf) << 4 | count);
    out[1] = static_cast<uint8_t>(message.code);
    for (uint32_t i = 0; i < count; ++i)
        out[2 + i] = message.data[i];
    out[2 + count] = checksum(out, 2 + count);
    return 3 + count;
}

Parse decode(const uint8_t *bytes, size_t count, Message &message, size_t &length)
{
    if (count < 1)
        return Parse::incomplete;
    size_t data = bytes[0] & 0xf;
    // Known from the first byte alone, and set before the checksum test so that a caller can step
    // over a bad block.
    length = 3 + data;
    if (count < length)
        return Parse::incomplete;
    if (checksum(bytes, length - 1) != bytes[length - 1])
        return Parse::bad_checksum;
    message = Message{};
    message.code = static_cast<uint32_t>(bytes[0] >> 4) << 8 | bytes[1];
    message.count = static_cast<uint32_t>(data);
    for (size_t i = 0; i < data; ++i)
        message.data[i] = bytes[2 + i];
    return Parse::complete;
}

Message make(uint32_t code, std::initializer_list<uint8_t> data)
{
    Message message;
    message.code = code;
    for (uint8_t byte : data)
        if (message.count < kMaxData)
            message.data[message.count++] = byte;
    return message;
}

Message timecode_message(uint32_t code, uint32_t tc)
{
    Message message = make(code);
    message.count = 4;
    put_timecode(tc, message.data);
    return message;
}

Message ack() { return make(kAck); }
Message nak(uint8_t error) { return make(kNak, {error}); }

void put_timecode(uint32_t tc, uint8_t *out)
{
    out[0] = static_cast<uint8_t>(tc);
    out[1] = static_cast<uint8_t>(tc >> 8);
    out[2] = static_cast<uint8_t>(tc >> 16);
    out[3] = static_cast<uint8_t>(tc >> 24);
}

uint32_t get_timecode(const uint8_t *in)
{
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

} // namespace kx::board::ninepin
