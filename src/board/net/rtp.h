// RTP packet headers (RFC 3550) for the board's network jacks: the fixed
// 12-byte header, the 16-bit extended sequence number that the video and
// ANC payloads carry after it, the unwrapping of sequence numbers on receipt
// and RTP timestamps from board time. Pure: no driver, no sockets, no
// allocation; every read is checked against the size it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::board::net {

constexpr size_t kRtpHeaderBytes = 12;
constexpr uint32_t kVideoClockHz = 90000;
constexpr uint32_t kAudioClockHz = 48000;

// Big-endian fields.
inline void put_be16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t get_be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct RtpHeader {
    bool marker = false;
    uint8_t payload_type = 0; // 7 bits; 96-127 dynamic
    uint16_t sequence = 0;    // low half of the extended sequence number
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

// Writes a version 2 header without padding, extension or CSRCs into the
// first kRtpHeaderBytes bytes of `dst`.
inline void write_rtp_header(uint8_t *dst, const RtpHeader &h)
{
    dst[0] = 0x80;
    dst[1] = uint8_t((h.marker ? 0x80 : 0) | (h.payload_type & 0x7f));
    put_be16(dst + 2, h.sequence);
    put_be32(dst + 4, h.timestamp);
    put_be32(dst + 8, h.ssrc);
}

// The payload of a received packet: where it starts and how long it is,
// after the CSRC list and header extension are skipped and the padding is
// taken off the end.
struct RtpPayload {
    size_t offset = 0;
    size_t size = 0;
};

// Parses `size` bytes of a packet. False when it is not RTP version 2 or
// when a CSRC count, extension length or padding count claims more bytes
// than the packet has.
inline bool parse_rtp_header(const uint8_t *src, size_t size, RtpHeader &h, RtpPayload &payload)
{
    if (size < kRtpHeaderBytes || (src[0] >> 6) != 2)
        return false;
    size_t offset = kRtpHeaderBytes + 4 * size_t(src[0] & 0x0f);
    if (offset > size)
        return false;
    if (src[0] & 0x10) { // header extension: 4-byte header, then length words
        if (offset + 4 > size)
            return false;
        offset += 4 + 4 * size_t(get_be16(src + offset + 2));
        if (offset > size)
            return false;
    }
    size_t end = size;
    if (src[0] & 0x20) { // padding: the last byte counts the padding bytes
        size_t pad = src[size - 1];
        if (pad == 0 || pad > end - offset)
            return false;
        end -= pad;
    }
    h.marker = (src[1] & 0x80) != 0;
    h.payload_type = src[1] & 0x7f;
    h.sequence = get_be16(src + 2);
    h.timestamp = get_be32(src + 4);
    h.ssrc = get_be32(src + 8);
    payload.offset = offset;
    payload.size = end - offset;
    return true;
}

// The 32-bit extended sequence number of a payload that carries its high
// half (video, ANC) after the RTP header.
inline uint32_t extended_sequence(uint16_t high, uint16_t low)
{
    return uint32_t(high) << 16 | low;
}

// Unwraps 16-bit sequence numbers into a 64-bit count for payloads that do
// not carry the high half (audio): the nearest value to the highest seen,
// so a late packet maps before it and a wrap after it.
class SequenceUnwrapper {
public:
    uint64_t unwrap(uint16_t sequence)
    {
        if (!started_) {
            started_ = true;
            highest_ = (uint64_t(1) << 32) | sequence; // room below the first
            return highest_;
        }
        int16_t delta = int16_t(uint16_t(sequence - uint16_t(highest_)));
        uint64_t value = highest_ + int64_t(delta);
        if (value > highest_)
            highest_ = value;
        return value;
    }
    void reset() { started_ = false; }

private:
    bool started_ = false;
    uint64_t highest_ = 0;
};

// The RTP timestamp of board time `ns` for a media clock of `rate_hz`:
// ns x rate / 10^9 to the nearest, modulo 2^32: frame times that board time
// holds to the nanosecond still step by whole frames (3003 at 29.97 Hz).
// Streams of one board stamp from the same time, so a receiver aligns their
// 90 kHz and 48 kHz clocks.
inline uint32_t rtp_timestamp(uint64_t ns, uint32_t rate_hz)
{
    // Split to stay within 64 bits: whole seconds, then the rest.
    uint64_t seconds = ns / 1000000000u, rest = ns % 1000000000u;
    return uint32_t(seconds * rate_hz + (rest * rate_hz + 500000000u) / 1000000000u);
}

} // namespace kx::board::net
