// RFC 8331 payloads, the board's ANC lists and ancillary timecode.
#include "board/net/anc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace kx::board::net;

// Builds a packet whose data is predictable but uneven: byte i is seed + i * 37, cut to eight
// bits, so seed 1 gives 1, 38, 75, 112, 149, 186, 223 and then 260 - 256 = 4. As 37 is odd, no
// value repeats within the 255 bytes a packet can count, and a shifted or swapped byte shows in a
// comparison.
AncPacket packet_of(uint16_t line, uint8_t field, bool vanc, uint8_t did, uint8_t sdid,
                    uint8_t count, uint8_t seed = 1)
{
    AncPacket packet;
    packet.line = line;
    packet.field = field;
    packet.vanc = vanc;
    packet.did = did;
    packet.sdid = sdid;
    packet.count = count;
    for (unsigned i = 0; i < count; ++i)
        packet.data[i] = static_cast<uint8_t>(seed + i * 37);
    return packet;
}

// Compares the header fields and then only the first `count` data bytes; what lies behind them is
// not part of the packet. The counts are asserted first because the memcmp takes its length from
// `a`. A failed assertion leaves this helper only, so the calling test goes on.
void expect_same(const AncPacket &a, const AncPacket &b)
{
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.field, b.field);
    EXPECT_EQ(a.vanc, b.vanc);
    EXPECT_EQ(a.did, b.did);
    EXPECT_EQ(a.sdid, b.sdid);
    ASSERT_EQ(a.count, b.count);
    EXPECT_EQ(std::memcmp(a.data, b.data, a.count), 0);
}

// All packets of `packets` of `field`, through as many payloads of
// `capacity` bytes as they need.
std::vector<AncPacket> through_payloads(const std::vector<AncPacket> &packets, uint8_t field,
                                        size_t capacity, size_t *payloads = nullptr)
{
    std::vector<AncPacket> received;
    std::vector<uint8_t> payload(capacity);
    size_t next = 0, sent = 0;
    while (next < packets.size()) {
        // anc_pack starts at `next` and moves it past the packets it has dealt with. The loop has
        // no other step, so a packet that anc_pack neither packed nor passed over would keep it
        // here for good.
        const size_t bytes =
            anc_pack(packets.data(), packets.size(), next, field, payload.data(), capacity);
        // A bare header means that nothing from `next` on went in, as when the packets left are of
        // the other field or too large. Such a payload is neither unpacked nor counted in `sent`.
        if (bytes == kAncPayloadHeaderBytes)
            continue;
        ++sent;
        // The packet count in the payload header is a single byte, so 256 places are enough for
        // one payload and `rejected` cannot rise for want of room.
        std::vector<AncPacket> out(256);
        const AncUnpacked got = anc_unpack(payload.data(), bytes, out.data(), out.size());
        EXPECT_TRUE(got.valid);
        EXPECT_EQ(got.field, field);
        EXPECT_EQ(got.rejected, 0u);
        received.insert(received.end(), out.begin(), out.begin() + got.packets);
    }
    if (payloads)
        *payloads = sent;
    return received;
}

TEST(AncPayload, OnePacketHasTheBitsOfTheWire)
{
    // AFD-like: DID 0x41, SDID 0x05, one word 0x08, VANC on line 9; the
    // words with parity 0x241 0x205 0x101 0x108 and checksum 0x24f.
    const std::vector<AncPacket> packets{packet_of(9, 0, true, 0x41, 0x05, 1)};
    std::vector<AncPacket> p = packets;
    p[0].data[0] = 0x08;
    uint8_t payload[64];
    size_t next = 0;
    const size_t bytes = anc_pack(p.data(), p.size(), next, 0, payload, sizeof payload);
    const uint8_t expected[] = {0x00, 0x0c, 0x01, 0x00, 0x00, 0x00, 0x00, 0x9f, 0xfd,
                                0x00, 0x90, 0x60, 0x54, 0x05, 0x08, 0x93, 0xc0, 0x00};
    ASSERT_EQ(bytes, sizeof expected);
    EXPECT_EQ(std::memcmp(payload, expected, sizeof expected), 0);
    EXPECT_EQ(next, 1u);
}

TEST(AncPayload, PacketsOfEverySizeAndPlaceComeBackAsTheyWent)
{
    std::vector<AncPacket> packets;
    // A packet takes 4 bytes and then count + 4 ten-bit words padded to 32 bits, so counts 0 to 5
    // end at 40, 50, 60, 70, 80 and 90 bits and try different paddings. The ten packets need 908
    // bytes, more than one payload of 700 holds.
    const uint8_t counts[] = {0, 1, 2, 3, 4, 5, 16, 100, 254, 255};
    for (unsigned i = 0; i < std::size(counts); ++i)
        packets.push_back(packet_of(static_cast<uint16_t>(i * 97 % 1200), 2, i % 2, 0x61 + i, i,
                                    counts[i], static_cast<uint8_t>(i)));
    size_t payloads = 0;
    const std::vector<AncPacket> received = through_payloads(packets, 2, 700, &payloads);
    ASSERT_EQ(received.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i)
        expect_same(received[i], packets[i]);
    EXPECT_GT(payloads, 1u); // 700 bytes do not hold them all
}

TEST(AncPayload, LinesBeyondElevenBitsGoAsTooLargeAndUnlocatedLinesPass)
{
    const std::vector<AncPacket> packets{packet_of(3000, 0, true, 1, 1, 1),
                                         packet_of(kAncAnyLine, 0, true, 2, 2, 1),
                                         packet_of(1124, 0, false, 3, 3, 1)};
    const std::vector<AncPacket> received = through_payloads(packets, 0, 1460);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].line, 0x7fd);
    EXPECT_EQ(received[1].line, kAncAnyLine);
    EXPECT_EQ(received[2].line, 1124);
    EXPECT_FALSE(received[2].vanc);
}

// The packet of 200 words needs 4 + 256 bytes and can never go into 100. The packet behind it must
// still arrive, which shows that anc_pack steps over the large one instead of stopping at it.
TEST(AncPayload, TakesOnlyItsFieldAndLeavesOutWhatNoPayloadHolds)
{
    const std::vector<AncPacket> packets{packet_of(10, 1, true, 1, 1, 4),
                                         packet_of(11, 2, true, 2, 2, 4),
                                         packet_of(12, 1, true, 3, 3, 200),
                                         packet_of(13, 1, false, 4, 4, 8)};
    // 100 bytes hold the small packets, never the one of 200 words.
    const std::vector<AncPacket> field1 = through_payloads(packets, 1, 100);
    ASSERT_EQ(field1.size(), 2u);
    expect_same(field1[0], packets[0]);
    expect_same(field1[1], packets[3]);
    const std::vector<AncPacket> field2 = through_payloads(packets, 2, 100);
    ASSERT_EQ(field2.size(), 1u);
    expect_same(field2[0], packets[1]);
}

// A payload of two packets to be lied about.
std::vector<uint8_t> two_packet_payload()
{
    const std::vector<AncPacket> packets{packet_of(20, 0, true, 0x41, 0x05, 8),
                                         packet_of(21, 0, true, 0x61, 0x01, 30)};
    std::vector<uint8_t> payload(256);
    size_t next = 0;
    payload.resize(
        anc_pack(packets.data(), packets.size(), next, 0, payload.data(), payload.size()));
    return payload;
}

// Damage to one packet must not cost the others, as long as the walk can still tell where the next
// one begins. A packet with bad parity or checksum counts as rejected; one that runs past the end
// of the payload just ends the walk and is not counted.
TEST(AncPayload, LyingPayloadsGiveOnlyTheSoundPacketsTheyHold)
{
    struct Case {
        const char *what;
        void (*lie)(std::vector<uint8_t> &);
        bool valid;
        size_t packets, rejected;
    };
    // The offsets used below: bytes 0-1 Length, 2 ANC_Count, 3 F in its top bits. The first packet
    // fills bytes 6 to 25, its ten-bit words starting at byte 10, and the second fills 26 to 73. A
    // change to two_packet_payload moves these places.
    const Case cases[] = {
        {"as sent", [](std::vector<uint8_t> &) {}, true, 2, 0},
        {"Length claims more than there is", [](std::vector<uint8_t> &p) { p[0] = 0xff; }, true, 2,
         0},
        {"Length cuts the second packet",
         [](std::vector<uint8_t> &p) {
             // Length 20 is exactly the first packet, 4 bytes and 16 of padded words, so the
             // second lies wholly outside it.
             p[0] = 0;
             p[1] = 20;
         },
         true, 1, 0},
        {"ANC_Count claims 255", [](std::vector<uint8_t> &p) { p[2] = 255; }, true, 2, 0},
        {"ANC_Count claims 1", [](std::vector<uint8_t> &p) { p[2] = 1; }, true, 1, 0},
        {"truncated inside the second packet",
         [](std::vector<uint8_t> &p) { p.resize(p.size() - 3); }, true, 1, 0},
        {"truncated inside the header", [](std::vector<uint8_t> &p) { p.resize(5); }, false, 0, 0},
        {"a data word flipped: bad checksum", [](std::vector<uint8_t> &p) { p[16] ^= 0x10; }, true,
         1, 1},
        {"the DID's parity broken", [](std::vector<uint8_t> &p) { p[10] ^= 0x40; }, true, 1, 1},
        {"Data_Count says 252",
         [](std::vector<uint8_t> &p) {
             // Data_Count lies in the low four bits of byte 12 and the top six of byte 13. Setting
             // these bits turns 8 into 0xfc = 252, whose 2560 bits reach far past the end, so the
             // second packet cannot be found either.
             p[12] |= 0x0f;
             p[13] |= 0xf0;
         },
         true, 0, 0},
        {"F is 01", [](std::vector<uint8_t> &p) { p[3] = 0x40; }, false, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> payload = two_packet_payload();
        c.lie(payload);
        // Exactly the bytes the payload has, so a read past them shows.
        std::vector<uint8_t> exact(payload);
        AncPacket out[4];
        const AncUnpacked got = anc_unpack(exact.data(), exact.size(), out, 4);
        EXPECT_EQ(got.valid, c.valid) << c.what;
        EXPECT_EQ(got.packets, c.packets) << c.what;
        EXPECT_EQ(got.rejected, c.rejected) << c.what;
    }
}

// A packet without a place in `out` raises the same `rejected` count as a damaged one, so that
// count alone does not tell the two apart.
TEST(AncPayload, MorePacketsThanRoomAreCountedNotWritten)
{
    const std::vector<uint8_t> payload = two_packet_payload();
    AncPacket out[1];
    const AncUnpacked got = anc_unpack(payload.data(), payload.size(), out, 1);
    EXPECT_EQ(got.packets, 1u);
    EXPECT_EQ(got.rejected, 1u);
}

TEST(AncList, PacketsOfEachFieldComeBackWithTheirLines)
{
    // Lines 9, 10 and 80 of field 1 (the last behind a new base), one
    // packet without a field, field 2 on lines 300 and 270 (a base below
    // the last), one HANC packet.
    const std::vector<AncPacket> packets{
        packet_of(9, 1, true, 0x60, 0x60, 16),  packet_of(10, 1, true, 0x41, 0x05, 5),
        packet_of(80, 1, true, 0x61, 0x01, 0),  packet_of(5, 0, true, 0x50, 0x01, 3),
        packet_of(300, 2, true, 0x61, 0x02, 9), packet_of(270, 2, false, 0x62, 0x03, 255),
    };
    uint32_t list[256] = {};
    const size_t words = anc_list_write(packets.data(), packets.size(), list, std::size(list));
    AncPacket out[8];
    ASSERT_EQ(anc_list_read(list, words, out, 8), packets.size());
    const size_t order[] = {3, 0, 1, 2, 4, 5}; // no field first, then field 1, then field 2
    for (size_t i = 0; i < packets.size(); ++i)
        expect_same(out[i], packets[order[i]]);
    // Field 1: marker, packet 9, packet 10 (two data words), base 80, packet 80.
    // after the fieldless packet and its data word.
    const uint32_t field1[] = {0x00464e41, 0x106060c9, 1, 2,          3,  4,
                               0x050541ca, 5,          6, 0x044c4e41, 80, 0x000161c0};
    for (size_t i = 0; i < std::size(field1); ++i)
        if (i < 2 || i > 8 || i == 6)
            EXPECT_EQ(list[2 + i], field1[i]) << i;
}

// The byte count in an item's top byte decides how far the walk moves, so it must be held against
// the words left: 255 bytes need 64 data words where two follow. A zero word ends the list, even
// with a packet behind it.
TEST(AncList, AListThatLiesEndsTheWalkInsideItsWords)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        size_t packets;
    };
    const Case cases[] = {
        {"a packet claiming 255 bytes in 3 words", {0x80u | 0xffu << 24, 1, 2}, 0},
        {"a base marker without its word", {0x044c4e41}, 0},
        {"a packet, then a zero word", {0x02000080, 0x0201, 0, 0x01000080, 7}, 1},
        {"an unknown item skipped by its length", {0x04000001, 9, 0x00000081}, 1},
        {"a packet at the last word", {0x00000080}, 1},
        {"a base near the top of 32 bits", {0x044c4e41, 0xfffffff0, 0x0000003f | 0x80}, 1},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> words = c.words;
        AncPacket out[4];
        EXPECT_EQ(anc_list_read(words.data(), words.size(), out, 4), c.packets) << c.what;
    }
    // A line beyond what a packet names is the last one, not a wrapped one.
    const uint32_t high[] = {0x044c4e41, 0xfffffff0, 0x0000003f | 0x80};
    AncPacket out[1];
    ASSERT_EQ(anc_list_read(high, 3, out, 1), 1u);
    EXPECT_EQ(out[0].line, 0xffff);
}

TEST(AncList, WritingStopsBeforeTheCapacity)
{
    const std::vector<AncPacket> packets{packet_of(9, 1, true, 1, 1, 8),
                                         packet_of(200, 1, true, 2, 2, 8)};
    uint32_t list[8];
    std::fill(std::begin(list), std::end(list), 0xdeadbeef);
    // Marker + packet + 2 data words = 4; the second needs 5 more.
    EXPECT_EQ(anc_list_write(packets.data(), packets.size(), list, 6), 4u);
    // The array has two words more than the capacity of 6 passed in, so a write past the capacity
    // lands on this marker.
    EXPECT_EQ(list[6], 0xdeadbeefu);
    AncPacket out[2];
    EXPECT_EQ(anc_list_read(list, 4, out, 2), 1u);
}

TEST(AncTimecode, WordsAndUserBitsTravelAsAncillaryTimecode)
{
    struct Case {
        AtcKind kind;
        uint32_t timecode, user;
    };
    const Case cases[] = {
        {AtcKind::ltc, 0x23595929, 0x12345678},
        {AtcKind::vitc1, 0x10000000 | 0x40, 0},          // drop-frame bit
        {AtcKind::vitc2, 0x01020304 | 0x80, 0xffffffff}, // mark bit
    };
    // The packets are made for field 1 and must be sent as field 1, or through_payloads would give
    // nothing back. The flag bits 0x40 and 0x80 share a byte with the frame digits and have to
    // survive beside them.
    for (const Case &c : cases) {
        const AncPacket packet = atc_packet(c.kind, c.timecode, c.user, 9, 1);
        EXPECT_EQ(packet.did, 0x60);
        EXPECT_EQ(packet.sdid, 0x60);
        ASSERT_EQ(packet.count, 16);
        // Through a payload, as it travels.
        std::vector<AncPacket> back = through_payloads({packet}, 1, 1460);
        ASSERT_EQ(back.size(), 1u);
        AtcKind kind{};
        uint32_t timecode = 0, user = 0;
        ASSERT_TRUE(atc_timecode(back[0], kind, timecode, user));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(timecode, c.timecode);
        EXPECT_EQ(user, c.user);
    }
    // 23:59:59:29 as LTC: frame units 9 in word 1's top nibble, tens 2 in
    // word 3's; the payload type 0 in bit 3 of words 1-8.
    const AncPacket ltc = atc_packet(AtcKind::ltc, 0x23595929, 0, 9, 0);
    // `data` counts from 0 and the words above from 1: data[0] is word 1, data[2] word 3, and
    // data[14] carries the tens of hours, the 2 of 23.
    EXPECT_EQ(ltc.data[0], 0x90);
    EXPECT_EQ(ltc.data[2], 0x20);
    EXPECT_EQ(ltc.data[14], 0x20);
    EXPECT_EQ(atc_packet(AtcKind::vitc2, 0, 0, 9, 0).data[1], 0x08); // type 2: bit 1 in word 2
}

TEST(AncTimecode, OtherPacketsAreNoTimecode)
{
    AtcKind kind;
    uint32_t timecode, user;
    AncPacket packet = atc_packet(AtcKind::ltc, 0x01000000, 0, 9, 0);
    packet.count = 15;
    EXPECT_FALSE(atc_timecode(packet, kind, timecode, user));
    // A fresh packet, since the count of 15 left from the last check would get this one refused
    // before its payload type mattered.
    packet = atc_packet(AtcKind::ltc, 0x01000000, 0, 9, 0);
    packet.data[3] |= 0x08; // payload type 8: not one the board carries
    EXPECT_FALSE(atc_timecode(packet, kind, timecode, user));
    // Sixteen words, the right length for a timecode, so the count is not what turns this packet
    // away; its DID and SDID are not 0x60 and 0x60.
    packet = packet_of(9, 0, true, 0x61, 0x01, 16);
    EXPECT_FALSE(atc_timecode(packet, kind, timecode, user));
}

} // namespace
