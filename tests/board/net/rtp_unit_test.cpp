#include "board/net/rtp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kx::board::net;

TEST(Rtp, HeaderRoundTrip)
{
    uint8_t packet[kRtpHeaderBytes + 4] = {};
    write_rtp_header(packet, {true, 96, 0xbeef, 0x89abcdef, 0x01020304});
    const uint8_t expected[kRtpHeaderBytes] = {0x80, 0xe0, 0xbe, 0xef, 0x89, 0xab,
                                               0xcd, 0xef, 1,    2,    3,    4};
    EXPECT_TRUE(std::equal(packet, packet + kRtpHeaderBytes, expected));
    RtpHeader h;
    RtpPayload payload;
    ASSERT_TRUE(parse_rtp_header(packet, sizeof packet, h, payload));
    EXPECT_TRUE(h.marker);
    EXPECT_EQ(h.payload_type, 96);
    EXPECT_EQ(h.sequence, 0xbeef);
    EXPECT_EQ(h.timestamp, 0x89abcdefu);
    EXPECT_EQ(h.ssrc, 0x01020304u);
    EXPECT_EQ(payload.offset, kRtpHeaderBytes);
    EXPECT_EQ(payload.size, 4u);
}

// CSRCs, an extension and padding are stepped over; counts that claim more
// than the packet holds are refused.
TEST(Rtp, OptionalPartsAndLyingCounts)
{
    struct Case {
        std::vector<uint8_t> packet;
        bool parses;
        size_t offset, size;
    };
    auto header = [](uint8_t first, std::vector<uint8_t> rest) {
        std::vector<uint8_t> p = {first, 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
    };
    const Case cases[] = {
        {header(0x82, {1, 1, 1, 1, 2, 2, 2, 2, 9}), true, 20, 1}, // two CSRCs
        {header(0x82, {1, 1, 1, 1}), false, 0, 0},                // the second CSRC is missing
        {header(0x90, {0xbe, 0xde, 0, 1, 5, 5, 5, 5, 9, 9}), true, 20, 2}, // a one-word extension
        {header(0x90, {0xbe, 0xde, 0, 2, 5, 5, 5, 5}), false, 0,
         0},                                           // extension longer than the packet
        {header(0x90, {0xbe, 0xde}), false, 0, 0},     // extension header cut
        {header(0xa0, {9, 9, 0, 2}), true, 12, 2},     // two bytes of padding
        {header(0xa0, {9, 9, 0, 5}), false, 0, 0},     // padding beyond the payload
        {header(0xa0, {9, 0}), false, 0, 0},           // padding count 0
        {header(0x40, {}), false, 0, 0},               // version 1
        {std::vector<uint8_t>(11, 0x80), false, 0, 0}, // shorter than a header
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.packet));
        RtpHeader h;
        RtpPayload payload;
        ASSERT_EQ(parse_rtp_header(c.packet.data(), c.packet.size(), h, payload), c.parses);
        if (c.parses) {
            EXPECT_EQ(payload.offset, c.offset);
            EXPECT_EQ(payload.size, c.size);
        }
    }
}

TEST(Rtp, SequenceUnwrapsAcrossTheWrap)
{
    SequenceUnwrapper unwrap;
    const uint64_t first = unwrap.unwrap(65534);
    EXPECT_EQ(unwrap.unwrap(65535), first + 1);
    EXPECT_EQ(unwrap.unwrap(1), first + 3);     // 0 lost, across the wrap
    EXPECT_EQ(unwrap.unwrap(0), first + 2);     // the late one maps before
    EXPECT_EQ(unwrap.unwrap(65533), first - 1); // late from before the wrap
    EXPECT_EQ(unwrap.unwrap(2), first + 4);
}

TEST(Rtp, TimestampsOfBoardTime)
{
    EXPECT_EQ(rtp_timestamp(0, kVideoClockHz), 0u);
    EXPECT_EQ(rtp_timestamp(1001000000ull / 30, kVideoClockHz), 3003u); // one frame at 29.97
    EXPECT_EQ(rtp_timestamp(1000000, kAudioClockHz), 48u);              // 1 ms of audio
    // Both clocks from one time: a second is 90000 and 48000 ticks.
    const uint64_t t = 123456789ull * 1000000000ull + 500000000ull;
    EXPECT_EQ(uint32_t(rtp_timestamp(t, kVideoClockHz) -
                       rtp_timestamp(t - 1000000000ull, kVideoClockHz)),
              90000u);
    EXPECT_EQ(uint32_t(rtp_timestamp(t, kAudioClockHz) -
                       rtp_timestamp(t - 1000000000ull, kAudioClockHz)),
              48000u);
    // Modulo 2^32 of the exact count, far beyond the first wrap.
    for (uint64_t ns : {t, ~uint64_t{0}, uint64_t{47721858844444444}})
        EXPECT_EQ(rtp_timestamp(ns, kVideoClockHz),
                  uint32_t((static_cast<unsigned __int128>(ns) * 90000 + 500000000) / 1000000000));
}

} // namespace
