// L24 audio payloads and the receive window of a stream.
#include "board/net/l24.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace kx::board::net;

// Checks how 32-bit channel samples become big-endian 24-bit payloads and come back, first as
// single payloads, then as packets cut from a run of frames, then through a receive window
// addressed by timestamp. Blocks hold interleaved steps of sixteen 4-byte samples, and a stream
// picks a run of channels out of each step. Generated blocks carry known values, so a sample that
// lands at the wrong step or channel shows up as a mismatch. The window tests share a fixture:
// packets go in first, then a range is taken back and compared with the source.
constexpr unsigned kChannels = 16;
constexpr size_t kStep = kChannels * 4;

// A block of `samples` steps whose sample (s, c) is distinct, negative on
// odd channels, with the 24 bits at the top.
std::vector<uint8_t> block_of(uint32_t samples, int32_t seed = 0)
{
    // Sample (1, 1) with seed 0 is 131 + 7919 = 8050, shifted left by 8 and then negated. The low
    // byte stays zero, so cutting a sample to 24 bits loses nothing and round trips can be
    // compared exactly. The longest block here, 8008 steps, stays below the modulus, so the values
    // do not repeat.
    std::vector<uint8_t> block(samples * kStep);
    for (uint32_t s = 0; s < samples; ++s)
        for (unsigned c = 0; c < kChannels; ++c) {
            int32_t value = static_cast<int32_t>((seed + s * 131 + c * 7919) % 0x7fffff) << 8;
            if (c % 2)
                value = -value;
            std::memcpy(&block[s * kStep + c * 4], &value, 4);
        }
    return block;
}

int32_t sample_at(const std::vector<uint8_t> &block, uint32_t s, unsigned c)
{
    int32_t value;
    std::memcpy(&value, &block[s * kStep + c * 4], 4);
    return value;
}

TEST(L24, StreamsSplitChannelsIntoEights)
{
    struct Case {
        unsigned channels;
        std::vector<std::pair<unsigned, unsigned>> streams;
    };
    const Case cases[] = {
        {0, {}},       {1, {{0, 1}}},          {2, {{0, 2}}},
        {8, {{0, 8}}}, {10, {{0, 8}, {8, 2}}}, {16, {{0, 8}, {8, 8}}},
    };
    for (const Case &c : cases) {
        // Room for four, more than the two streams that 16 channels need, so the count comes from
        // the split and not from the limit.
        L24Channels streams[4];
        const unsigned count = l24_streams(c.channels, streams, 4);
        // Has to stop the test on a mismatch, since the loop below indexes the expected list by
        // the returned count.
        ASSERT_EQ(count, c.streams.size()) << c.channels;
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(streams[i].first, c.streams[i].first) << c.channels;
            EXPECT_EQ(streams[i].count, c.streams[i].second) << c.channels;
        }
    }
    // Sixteen channels need two streams, but with room for one the count returned is what fits,
    // not what would be needed.
    L24Channels one[1];
    EXPECT_EQ(l24_streams(16, one, 1), 1u);
}

TEST(L24, PacksBigEndianTwentyFourBitsInterleaved)
{
    std::vector<uint8_t> block(2 * kStep, 0);
    // The two extremes and -0x100, the negative value nearest zero that 24 bits can hold: its top
    // three bytes are ff ff ff. Two steps of two channels at three bytes each give the 12 bytes
    // expected.
    const int32_t values[] = {0x12345600, -0x100, 0x7fffff00, INT32_MIN};
    std::memcpy(&block[0 * kStep + 8 * 4], &values[0], 4); // step 0, channel 8
    std::memcpy(&block[0 * kStep + 9 * 4], &values[1], 4); // step 0, channel 9
    std::memcpy(&block[1 * kStep + 8 * 4], &values[2], 4);
    std::memcpy(&block[1 * kStep + 9 * 4], &values[3], 4);
    uint8_t payload[12];
    ASSERT_EQ(l24_pack(block.data(), kStep, {8, 2}, 2, payload, sizeof payload), 12u);
    const uint8_t expected[] = {0x12, 0x34, 0x56, 0xff, 0xff, 0xff,
                                0x7f, 0xff, 0xff, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(payload, expected, sizeof expected), 0);
}

TEST(L24, RoundTripKeepsEveryStreamsChannelsInPlace)
{
    const std::vector<uint8_t> block = block_of(kL24PacketSamples);
    // The filler differs from the source, so a sample that neither stream writes back fails the
    // final comparison. Channels 0 to 7 and 8 to 15 together cover the whole step.
    std::vector<uint8_t> back(block.size(), 0xee);
    for (L24Channels stream : {L24Channels{0, 8}, L24Channels{8, 8}}) {
        uint8_t payload[1500];
        const size_t bytes =
            l24_pack(block.data(), kStep, stream, kL24PacketSamples, payload, sizeof payload);
        ASSERT_EQ(bytes, l24_payload_bytes(8, kL24PacketSamples));
        ASSERT_EQ(l24_unpack(payload, bytes, stream, back.data(), kStep, kL24PacketSamples),
                  kL24PacketSamples);
    }
    EXPECT_EQ(back, block);
}

TEST(L24, RefusesWhatDoesNotFit)
{
    const std::vector<uint8_t> block = block_of(4);
    std::vector<uint8_t> out(block.size());
    uint8_t payload[64];
    EXPECT_EQ(l24_pack(block.data(), kStep, {0, 2}, 4, payload, 23), 0u);  // 24 bytes needed
    EXPECT_EQ(l24_pack(block.data(), kStep, {12, 8}, 1, payload, 64), 0u); // past the step
    EXPECT_EQ(l24_pack(block.data(), kStep, {0, 9}, 1, payload, 64), 0u);  // more than 8 channels
    // Two channels take 6 bytes a step, so 7 bytes leave one over.
    EXPECT_EQ(l24_unpack(payload, 7, {0, 2}, out.data(), kStep, 4), 0u);   // not whole steps
    EXPECT_EQ(l24_unpack(payload, 12, {15, 2}, out.data(), kStep, 4), 0u); // past the step
    // A payload longer than the room: only the room is written.
    std::vector<uint8_t> small(kStep + 1, 0x5a);
    // Fills the payload with four valid steps; the unpack below has room for one, and the extra
    // byte at the end of its buffer must keep its 0x5a.
    ASSERT_EQ(l24_pack(block.data(), kStep, {0, 2}, 4, payload, 64), 24u);
    EXPECT_EQ(l24_unpack(payload, 24, {0, 2}, small.data(), kStep, 1), 1u);
    EXPECT_EQ(small[kStep], 0x5a);
}

TEST(L24Packetiser, FramesOfUnevenSamplesMakeWholePacketsThatRunOn)
{
    // 29.97 Hz: 1602, 1601, 1602, 1601, 1602 samples a frame (8008 in 5).
    const uint32_t frames[] = {1602, 1601, 1602, 1601, 1602};
    const std::vector<uint8_t> source = block_of(8008, 11);
    L24Packetiser packetiser({8, 8});
    std::vector<L24Packet> packets(200);
    size_t count = 0;
    uint32_t at = 0;
    // The wrap comes 4096 samples in, during the third frame. Packet 85 starts at sample 4080 and
    // spans it; packet 86 starts at 4128 and carries timestamp 32.
    const uint32_t base = 0xfffff000; // the run wraps the 32-bit timestamp
    for (uint32_t samples : frames) {
        // Samples that do not fill a packet are carried to the next push: 1602 gives 33 packets
        // and leaves 18, then 18 + 1601 gives 33 more and leaves 35. Each push writes after the
        // packets already made.
        count += packetiser.push(source.data() + at * kStep, kStep, samples, base + at,
                                 packets.data() + count, packets.size() - count);
        at += samples;
    }
    ASSERT_EQ(count, 8008u / kL24PacketSamples); // 166 packets; 40 samples held
    std::vector<uint8_t> back(source.size(), 0);
    for (size_t i = 0; i < count; ++i) {
        // The cast brings the sum back to 32 bits, so the expected timestamp wraps as the packet's
        // does.
        ASSERT_EQ(packets[i].timestamp, static_cast<uint32_t>(base + i * kL24PacketSamples)) << i;
        ASSERT_EQ(packets[i].bytes, l24_payload_bytes(8, kL24PacketSamples));
        // Placed by packet index alone, so a sample lost or repeated between two pushes would
        // shift what follows and fail the comparison.
        l24_unpack(packets[i].payload, packets[i].bytes, {8, 8},
                   back.data() + i * kL24PacketSamples * kStep, kStep, kL24PacketSamples);
    }
    for (uint32_t s = 0; s < count * kL24PacketSamples; ++s)
        for (unsigned c = 8; c < 16; ++c)
            ASSERT_EQ(sample_at(back, s, c), sample_at(source, s, c)) << s;
}

TEST(L24Packetiser, AJumpStartsANewRunAndASlightOffsetDoesNot)
{
    const std::vector<uint8_t> source = block_of(100);
    struct Case {
        int32_t offset; // of the second push's timestamp from where the run stands
    };
    // 60 samples, then 60 more: the second packet starts at 48 in a run
    // that goes on, at the new timestamp in a new one.
    const Case cases[] = {{0}, {2}, {-2}, {3}, {-3}, {-1000}};
    for (const Case &c : cases) {
        L24Packetiser packetiser({0, 2});
        L24Packet packets[4];
        // Sends samples 1000 to 1047 and holds 12, so the run stands at 1060.
        ASSERT_EQ(packetiser.push(source.data(), kStep, 60, 1000, packets, 4), 1u);
        const uint32_t next = 1000 + 60 + static_cast<uint32_t>(c.offset);
        const size_t count = packetiser.push(source.data(), kStep, 60, next, packets + 1, 3);
        // One packet comes out either way: 12 held + 60 new make 72 in a continued run, and 60 are
        // enough in a new one. Only the timestamp tells the two apart.
        ASSERT_EQ(count, 1u) << c.offset;
        const bool continued = c.offset >= -2 && c.offset <= 2;
        EXPECT_EQ(packets[1].timestamp, continued ? 1048u : next) << c.offset;
    }
}

TEST(L24Packetiser, PacketsBeyondTheRoomAreNotWritten)
{
    const std::vector<uint8_t> source = block_of(480);
    L24Packetiser packetiser({0, 2});
    L24Packet packets[3];
    EXPECT_EQ(packetiser.push(source.data(), kStep, 480, 0, packets, 3), 3u);
    // The first push covers ten packets though three were written. Had the run stopped at the
    // room, this packet would start at 144.
    EXPECT_EQ(packetiser.push(source.data(), kStep, 48, 480, packets, 3), 1u);
    EXPECT_EQ(packets[0].timestamp, 480u); // the run went on past what was not written
}

// Packets of a stream through the window, by timestamp.
struct WindowFixture : ::testing::Test {
    static constexpr L24Channels kStream{2, 2};
    std::vector<uint8_t> source = block_of(10 * kL24PacketSamples, 3);
    // Room for 1024 steps, a little over 21 packets.
    L24Window window{kStream, 1024};

    void send(uint32_t base, unsigned packet)
    {
        uint8_t payload[1500];
        const size_t bytes = l24_pack(source.data() + packet * kL24PacketSamples * kStep, kStep,
                                      kStream, kL24PacketSamples, payload, sizeof payload);
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(window.accept(base + packet * kL24PacketSamples, payload, bytes));
    }
    // The samples taken back from `base` on match the source, but in the
    // packets of `lost`, which read as silence.
    void expect_taken(uint32_t base, unsigned packets, std::vector<unsigned> lost)
    {
        std::vector<uint8_t> out(packets * kL24PacketSamples * kStep, 0x77);
        // Lost samples must be written as zeros, not skipped, or the 0x77 filler would show in
        // them.
        const uint32_t missing = window.take(base, packets * kL24PacketSamples, out.data(), kStep);
        EXPECT_EQ(missing, lost.size() * kL24PacketSamples);
        for (uint32_t s = 0; s < packets * kL24PacketSamples; ++s) {
            const bool silent =
                std::find(lost.begin(), lost.end(), s / kL24PacketSamples) != lost.end();
            for (unsigned c = kStream.first; c < kStream.first + kStream.count; ++c)
                ASSERT_EQ(sample_at(out, s, c), silent ? 0 : sample_at(source, s, c))
                    << s << " " << c;
            ASSERT_EQ(out[s * kStep], 0x77); // channels of other streams untouched
        }
    }
};

TEST_F(WindowFixture, ReorderedAndDuplicatedPacketsLandInPlace)
{
    for (unsigned packet : {1u, 0u, 3u, 2u, 2u, 0u, 4u})
        send(1000, packet);
    expect_taken(1000, 5, {});
}

TEST_F(WindowFixture, LostPacketsReadAsSilenceAndCount)
{
    for (unsigned packet : {0u, 2u, 4u})
        send(5000, packet);
    expect_taken(5000, 5, {1, 3});
}

TEST_F(WindowFixture, TimestampsWrapWithoutAGap)
{
    // The range taken runs from 96 samples before the wrap to 144 after it.
    const uint32_t base = 0u - 2 * kL24PacketSamples; // the third packet wraps to 0
    for (unsigned packet = 0; packet < 5; ++packet)
        send(base, packet);
    expect_taken(base, 5, {});
}

TEST_F(WindowFixture, SamplesOlderThanTheWindowCountAsMissing)
{
    send(0, 0);
    // Carries the same samples as the first packet, so only the timestamps can tell that those at
    // 0 are gone.
    send(1024, 0); // same place in the window, a window later
    expect_taken(1024, 1, {});
    expect_taken(0, 1, {0});
}

TEST_F(WindowFixture, RefusesPayloadsThatAreNotWholeStepsOrTooLong)
{
    // Two channels make 6 bytes a step. The payload is silent, so in the last check it is the
    // missing count that shows nothing was stored.
    std::vector<uint8_t> payload(6 * 2048, 0);
    EXPECT_FALSE(window.accept(0, payload.data(), 5));
    EXPECT_FALSE(window.accept(0, payload.data(), 0));
    EXPECT_FALSE(window.accept(0, payload.data(), payload.size())); // 2048 steps > the window
    expect_taken(0, 1, {0});
}

} // namespace
