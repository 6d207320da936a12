/*
 * Converts ancillary data packets between three forms: AncPacket structs, the 10-bit packed
 * payload sent over RTP, and the board's lists of 32-bit words. On the network side, anc_pack and
 * anc_unpack walk a payload packet by packet and leave the bit work to write_packet and
 * read_packet, which share the parity, checksum and size helpers so both directions agree. On the
 * list side, anc_list_read and anc_list_write carry a current field and line base along the list.
 * The timecode functions at the end spread two 32-bit words over a packet's data and gather them
 * again. No state outlives a call; anc_pack's position belongs to its caller.
 */
#include "board/net/anc.h"

#include "board/net/rtp.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kx::board::net {

namespace {

constexpr unsigned kWordBits = 10;
constexpr size_t kLocationBytes = 4;
constexpr uint8_t kFieldBits[] = {0b00, 0b10, 0b11}; // F by field 0, 1, 2
// Horizontal offsets without a specific location: in HANC, or between SAV
// and EAV (VANC). A line beyond 11 bits goes as kAncLineTooLarge; the
// values from there to kAncAnyLine name no line and pass as they are.
constexpr uint16_t kOffsetHanc = 0xffe, kOffsetVanc = 0xffd;
constexpr uint16_t kAncLineTooLarge = 0x7fd;

// The board's ANC list items (a packet word has bit 7 set; its line is
// relative to the current base).
constexpr uint32_t kField1Marker = 0x00464e41, kField2Marker = 0x00474e41,
                   kLineBaseMarker = 0x044c4e41;
constexpr uint32_t kPacketItem = 0x80, kVancItem = 0x40, kLineOffsetMask = 0x3f;
// Six offset bits reach lines base to base + 63; a line further on needs a new base.
constexpr uint32_t kLineOffsets = 64;

constexpr uint8_t kAtcId = 0x60;
constexpr uint8_t kAtcWords = 16;

// Rounds up to whole 32-bit words: 20 words are 200 bits, which take 7 words or 28 bytes.
size_t words_bytes(size_t words) { return (words * kWordBits + 31) / 32 * 4; }

// An 8-bit value as a 10-bit word: b8 even parity over b0-b7, b9 its inverse.
uint16_t with_parity(uint8_t value)
{
    const uint16_t parity = std::popcount(value) & 1;
    return static_cast<uint16_t>(value | parity << 8 | (parity ^ 1) << 9);
}

// Rebuilds the word from its low eight bits and compares all ten, so a wrong b8 or b9 fails.
bool parity_sound(uint16_t word) { return word == with_parity(static_cast<uint8_t>(word)); }

// Keeps nine bits of the sum and sets b9 to the inverse of b8. A sum of 0xc0 has b8 clear, so the
// word is 0x2c0.
uint16_t checksum_word(uint32_t sum)
{
    const uint16_t low = sum & 0x1ff;
    return static_cast<uint16_t>(low | ((~low >> 8) & 1) << 9);
}

// Bits written and read most significant first. The reader answers zero
// bits past its end and says so.
class BitWriter {
public:
    explicit BitWriter(uint8_t *at) : at_(at) {}
    // Clears bits as well as setting them, and continues where the last call stopped, even in
    // mid-byte. There is no bound here: the caller must have room for everything it puts.
    void put(uint32_t value, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0; ++position_) {
            uint8_t &byte = at_[position_ / 8];
            const uint8_t mask = static_cast<uint8_t>(0x80 >> position_ % 8);
            byte = value >> i & 1 ? byte | mask : byte & ~mask;
        }
    }

private:
    uint8_t *at_;
    size_t position_ = 0;
};

class BitReader {
public:
    BitReader(const uint8_t *at, size_t bytes) : at_(at), bits_(bytes * 8) {}
    uint32_t get(unsigned bits)
    {
        uint32_t value = 0;
        // The position advances even past the end, which is what overrun() detects; the bound is
        // tested before the byte is touched.
        for (unsigned i = 0; i < bits; ++i, ++position_) {
            const bool bit = position_ < bits_ && at_[position_ / 8] >> (7 - position_ % 8) & 1;
            value = value << 1 | bit;
        }
        return value;
    }
    bool overrun() const { return position_ > bits_; }

private:
    const uint8_t *at_;
    size_t bits_;
    size_t position_ = 0;
};

// Needs anc_packet_bytes(packet) bytes at `at`; anc_pack checks that before calling.
void write_packet(const AncPacket &packet, uint8_t *at)
{
    const uint16_t line = packet.line > kAncAnyLine ? kAncLineTooLarge : packet.line;
    put_be32(at, uint32_t{line} << 20 | uint32_t{packet.vanc ? kOffsetVanc : kOffsetHanc} << 8);
    // The four extra words are DID, SDID, the data count and the checksum.
    const size_t bytes = words_bytes(packet.count + 4u);
    // The words rarely end on a 32-bit boundary, and the writer touches only the bits it puts, so
    // the padding is zeroed here.
    std::memset(at + kLocationBytes, 0, bytes);
    BitWriter bits(at + kLocationBytes);
    uint32_t sum = 0;
    auto word = [&](uint8_t value) {
        const uint16_t w = with_parity(value);
        // The checksum covers nine bits of each word, parity bit b8 included, and b9 is left out.
        sum += w & 0x1ff;
        bits.put(w, kWordBits);
    };
    word(packet.did);
    word(packet.sdid);
    word(packet.count);
    for (unsigned i = 0; i < packet.count; ++i)
        word(packet.data[i]);
    bits.put(checksum_word(sum), kWordBits);
}

// Reads the packet at `at` (`room` bytes to the payload's end); its size,
// or 0 when it runs past the end. `sound` says whether parity and
// checksum hold.
size_t read_packet(const uint8_t *at, size_t room, AncPacket &packet, bool &sound)
{
    if (room < kLocationBytes)
        return 0;
    const uint32_t location = get_be32(at);
    BitReader bits(at + kLocationBytes, room - kLocationBytes);
    const uint16_t did = static_cast<uint16_t>(bits.get(kWordBits)),
                   sdid = static_cast<uint16_t>(bits.get(kWordBits)),
                   count = static_cast<uint16_t>(bits.get(kWordBits));
    // Only the low eight bits of the count word are the count; b8 and b9 are parity. The size is
    // checked against the room before any data is read, so the reads below stay inside the
    // payload.
    const size_t size = kLocationBytes + words_bytes((count & 0xffu) + 4u);
    if (bits.overrun() || size > room)
        return 0;
    packet.line = static_cast<uint16_t>(location >> 20 & 0x7ff);
    // Only the HANC code means HANC; any other offset, a specific one included, reads as VANC.
    packet.vanc = (location >> 8 & 0xfff) != kOffsetHanc;
    packet.did = static_cast<uint8_t>(did);
    packet.sdid = static_cast<uint8_t>(sdid);
    packet.count = static_cast<uint8_t>(count);
    // Sums the words as received, not rebuilt from their low eight bits, so a change in b0-b8 of a
    // data word alters the sum.
    uint32_t sum = (did & 0x1ff) + (sdid & 0x1ff) + (count & 0x1ff);
    for (unsigned i = 0; i < packet.count; ++i) {
        const uint32_t word = bits.get(kWordBits);
        packet.data[i] = static_cast<uint8_t>(word);
        sum += word & 0x1ff;
    }
    const uint16_t checksum = static_cast<uint16_t>(bits.get(kWordBits));
    sound = parity_sound(did) && parity_sound(sdid) && parity_sound(count) &&
            checksum == checksum_word(sum);
    return size;
}

// Copies in the host's byte order, matching the memcpy by which anc_list_read takes data bytes out
// of list words.
uint32_t load_word(const uint8_t *at)
{
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

// The top byte counts the data bytes that follow the item's first word, rounded up to whole words.
// A packet of 16 takes 5 words, a field marker 1, and the line base marker, with 4 in its top
// byte, 2.
size_t item_words(uint32_t word) { return 1 + ((word >> 24) + 3) / 4; }

} // namespace

size_t anc_packet_bytes(const AncPacket &packet)
{
    return kLocationBytes + words_bytes(packet.count + 4u);
}

size_t anc_pack(const AncPacket *packets, size_t count, size_t &next, uint8_t field,
                uint8_t *payload, size_t capacity)
{
    if (capacity < kAncPayloadHeaderBytes || field > 2)
        return 0;
    size_t at = kAncPayloadHeaderBytes;
    unsigned taken = 0;
    // ANC_Count is eight bits wide, hence the stop at 255.
    for (; next < count && taken < 255; ++next) {
        const AncPacket &packet = packets[next];
        if (packet.field != field)
            continue;
        const size_t bytes = anc_packet_bytes(packet);
        if (bytes > capacity - at) {
            // Breaking leaves `next` on this packet, so the following call starts with it. A
            // packet too large for an empty payload is skipped only when it comes first; otherwise
            // it would hold up the walk for good.
            if (taken > 0 || bytes <= capacity - kAncPayloadHeaderBytes)
                break; // the next payload takes it
            continue;  // no payload can: left out
        }
        write_packet(packet, payload + at);
        at += bytes;
        ++taken;
    }
    put_be16(payload, static_cast<uint16_t>(at - kAncPayloadHeaderBytes));
    // The count fills the top byte, F the two bits below it, and the 22 reserved bits stay zero:
    // three packets of field 2 give 0x03c00000.
    put_be32(payload + 2,
             uint32_t{static_cast<uint8_t>(taken)} << 24 | uint32_t{kFieldBits[field]} << 22);
    return at;
}

AncUnpacked anc_unpack(const uint8_t *payload, size_t bytes, AncPacket *out, size_t capacity)
{
    AncUnpacked result;
    if (bytes < kAncPayloadHeaderBytes)
        return result;
    // Length may claim more than arrived, so the smaller of the two bounds the walk.
    const size_t length = std::min<size_t>(get_be16(payload), bytes - kAncPayloadHeaderBytes);
    const unsigned claimed = payload[2];
    const uint8_t f = payload[3] >> 6;
    // The one F value without a field in kFieldBits; the result stays invalid and no packet is
    // read.
    if (f == 0b01)
        return result;
    result.valid = true;
    result.field = f == 0b00 ? 0 : f == 0b10 ? 1 : 2;
    const uint8_t *at = payload + kAncPayloadHeaderBytes;
    size_t room = length;
    for (unsigned i = 0; i < claimed; ++i) {
        AncPacket packet;
        bool sound = false;
        const size_t size = read_packet(at, room, packet, sound);
        // Without a size the next packet's start is unknown, so the walk ends; packets already
        // read stay and the result remains valid.
        if (size == 0)
            break;
        at += size;
        room -= size;
        packet.field = result.field;
        // Once `out` is full the walk goes on, counting the remaining packets as rejected.
        if (sound && result.packets < capacity)
            out[result.packets++] = packet;
        else
            ++result.rejected;
    }
    return result;
}

size_t anc_list_read(const uint32_t *list, size_t words, AncPacket *out, size_t capacity)
{
    size_t read = 0, at = 0;
    uint8_t field = 0;
    uint32_t base = 0;
    while (at < words && read < capacity) {
        const uint32_t word = list[at];
        const size_t length = item_words(word);
        // Checking the whole item here covers both the base word and the packet data read below. A
        // zero word ends the list.
        if (word == 0 || length > words - at)
            break;
        if (word == kField1Marker || word == kField2Marker) {
            field = word == kField1Marker ? 1 : 2;
            // A base holds only within its field; anc_list_write likewise starts each field from
            // zero.
            base = 0;
        } else if (word == kLineBaseMarker) {
            base = list[at + 1];
        } else if (word & kPacketItem) {
            AncPacket &packet = out[read++];
            packet = AncPacket{};
            // Added in 64 bits so a large base cannot wrap, then capped at 65535 to fit the field.
            const uint64_t line = uint64_t{word & kLineOffsetMask} + base;
            packet.line = static_cast<uint16_t>(std::min<uint64_t>(line, UINT16_MAX));
            packet.field = field;
            packet.vanc = word & kVancItem;
            packet.did = static_cast<uint8_t>(word >> 8);
            packet.sdid = static_cast<uint8_t>(word >> 16);
            packet.count = static_cast<uint8_t>(word >> 24);
            std::memcpy(packet.data, list + at + 1, packet.count);
        }
        // Items of an unknown kind are passed over by their own length.
        at += length;
    }
    return read;
}

size_t anc_list_write(const AncPacket *packets, size_t count, uint32_t *list, size_t capacity,
                      size_t *written)
{
    size_t at = 0, done = 0;
    if (written)
        *written = 0;
    for (uint8_t field = 0; field <= 2; ++field) {
        bool marked = field == 0;
        uint32_t base = 0;
        for (size_t i = 0; i < count; ++i) {
            const AncPacket &packet = packets[i];
            if (packet.field != field)
                continue;
            const bool rebase = packet.line < base || packet.line - base >= kLineOffsets;
            const size_t data_words = (packet.count + 3u) / 4;
            const size_t needed = !marked + (rebase ? 2 : 0) + 1 + data_words;
            if (needed > capacity - at)
                return at;
            if (written)
                *written = ++done;
            if (!marked) {
                list[at++] = field == 1 ? kField1Marker : kField2Marker;
                marked = true;
            }
            if (rebase) {
                list[at++] = kLineBaseMarker;
                list[at++] = base = packet.line;
            }
            list[at++] = (packet.line - base) | (packet.vanc ? kVancItem : 0) | kPacketItem |
                         uint32_t{packet.did} << 8 | uint32_t{packet.sdid} << 16 |
                         uint32_t{packet.count} << 24;
            // Whole words are loaded, and 255 data bytes round up to 256, one more than
            // packet.data holds; the zeroed copy supplies the padding.
            uint8_t data[256] = {};
            std::memcpy(data, packet.data, packet.count);
            for (size_t w = 0; w < data_words; ++w)
                list[at++] = load_word(data + w * 4);
        }
    }
    return at;
}

AncPacket atc_packet(AtcKind kind, uint32_t timecode, uint32_t user_bits, uint16_t line,
                     uint8_t field)
{
    AncPacket packet;
    packet.line = line;
    packet.field = field;
    packet.did = packet.sdid = kAtcId;
    packet.count = kAtcWords;
    // Words alternate a timecode nibble and a binary group's, in LTC's bit
    // order; bit 3 of words 1-8 carries the payload type.
    const uint32_t type = static_cast<uint8_t>(kind);
    // Nibble i, lowest first, goes to the upper half of its byte: timecode 0x12345678 puts 0x80 in
    // data[0] and 0x70 in data[2].
    for (unsigned i = 0; i < 8; ++i) {
        packet.data[2 * i] = static_cast<uint8_t>((timecode >> 4 * i & 0xf) << 4);
        packet.data[2 * i + 1] = static_cast<uint8_t>((user_bits >> 4 * i & 0xf) << 4);
    }
    // Must follow the loop above, whose assignments would wipe these bits. Type 2 sets bit 3 of
    // data[1] alone.
    for (unsigned i = 0; i < 8; ++i)
        packet.data[i] |= static_cast<uint8_t>((type >> i & 1) << 3);
    return packet;
}

bool atc_timecode(const AncPacket &packet, AtcKind &kind, uint32_t &timecode, uint32_t &user_bits)
{
    if (packet.did != kAtcId || packet.sdid != kAtcId || packet.count != kAtcWords)
        return false;
    uint32_t type = 0;
    // Cleared because the loop ORs nibbles in. A packet refused for its type has still overwritten
    // both words, while `kind` is set only on success.
    timecode = user_bits = 0;
    for (unsigned i = 0; i < 8; ++i) {
        type |= static_cast<uint32_t>(packet.data[i] >> 3 & 1) << i;
        timecode |= static_cast<uint32_t>(packet.data[2 * i] >> 4) << 4 * i;
        user_bits |= static_cast<uint32_t>(packet.data[2 * i + 1] >> 4) << 4 * i;
    }
    if (type > static_cast<uint8_t>(AtcKind::vitc2))
        return false;
    kind = static_cast<AtcKind>(type);
    return true;
}

} // namespace kx::board::net
