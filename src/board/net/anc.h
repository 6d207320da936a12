// Ancillary data as ST 2110-40 streams: the RFC 8331 payload that follows
// the RTP header and the extended sequence number, the board's ANC packet
// lists read into packets and written back, and timecodes as ST 12-2
// ancillary timecode packets. Pure: no driver, no sockets; nothing is read
// or written past the sizes given, whatever a payload or a list claims.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::board::net {

// One SMPTE ST 291 packet with 8-bit words (the parity bits are the
// payload's business).
struct AncPacket {
    uint16_t line = 0; // 11 bits on the wire
    uint8_t field = 0; // 0: the frame or no field, 1 or 2
    bool vanc = true;  // in the active line's space (VANC), else HANC
    uint8_t did = 0, sdid = 0;
    uint8_t count = 0; // data words
    uint8_t data[255] = {};
};

// The payload's fixed part after the extended sequence number: Length,
// ANC_Count, F and the reserved bits.
constexpr size_t kAncPayloadHeaderBytes = 6;
// RFC 8331's line number for "no specific line".
constexpr uint16_t kAncAnyLine = 0x7ff;

// Bytes a packet takes in a payload: its location word and its 10-bit
// words, padded to 32 bits.
size_t anc_packet_bytes(const AncPacket &packet);

// Writes the payload header and, from `packets`, as many packets of field
// `field` as fit `capacity` (at most 255); packets of other fields are
// skipped over. `next` is where the walk stands, and is advanced past
// what was taken. Returns the payload's bytes (the header alone when
// nothing more fits or is left).
size_t anc_pack(const AncPacket *packets, size_t count, size_t &next, uint8_t field,
                uint8_t *payload, size_t capacity);

// What unpacking a payload found.
struct AncUnpacked {
    bool valid = false;  // the header is sound; packets were read
    uint8_t field = 0;   // 0, 1 or 2 from F
    size_t packets = 0;  // packets written to the caller's array
    size_t rejected = 0; // packets whose parity or checksum was wrong, or that did not fit
};

// Reads the packets of a payload (after the extended sequence number) into
// `out`, at most `capacity`. A packet that runs past the payload's Length
// or its bytes ends the walk; ANC_Count is a claim, never a bound.
AncUnpacked anc_unpack(const uint8_t *payload, size_t bytes, AncPacket *out, size_t capacity);

// The packets of a board ANC packet list (list words as a FIFO buffer
// holds them from word 1 on, up to a zero word or `words`), at most
// `capacity`; returns the packets read.
size_t anc_list_read(const uint32_t *list, size_t words, AncPacket *out, size_t capacity);

// Writes `packets` as list words (no end word): the packets without a field
// first, then field 1's and field 2's behind their markers, each line
// expressed against a line base. Returns the words written; the packets
// from the first that does not fit `capacity` on are left out, and
// `written` (when given) counts those that went in.
size_t anc_list_write(const AncPacket *packets, size_t count, uint32_t *list, size_t capacity,
                      size_t *written = nullptr);

// Ancillary timecode (DID 0x60, SDID 0x60): which timecode a packet holds,
// by the payload type of its first distributed binary bits.
enum class AtcKind : uint8_t { ltc = 0x00, vitc1 = 0x01, vitc2 = 0x02 };

// The ATC packet of a timecode word (BCD HHMMSSFF with its flag bits) and
// its user bits (binary group n in bits 4n-4 to 4n-1).
AncPacket atc_packet(AtcKind kind, uint32_t timecode, uint32_t user_bits, uint16_t line,
                     uint8_t field);

// Whether `packet` is an ATC packet of a kind above, and its words.
bool atc_timecode(const AncPacket &packet, AtcKind &kind, uint32_t &timecode, uint32_t &user_bits);

} // namespace kx::board::net
