// Audio and ANC between two jacks of the virtual board over UDP to
// 127.0.0.1: what one plays another records, sample for sample.
#include "net_media.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kxtest;

struct NetAudio : ::testing::TestWithParam<unsigned> {};

TEST_P(NetAudio, ChannelsArriveSampleForSampleInStreamsOfEight)
{
    const unsigned channels = GetParam();
    const NetPorts ports(channels);
    NetBoard board("state=none,net_channels=" + std::to_string(channels) + ",net_send=" + ports.send(0, "127.0.0.1") +
                   ",net_recv=" + ports.receive(1, "127.0.0.1"));
    ASSERT_TRUE(board.ready());
    SampleStream stream(board.kx, 0, 1);
    ASSERT_TRUE(stream.ready());
    ReceivedAudio got = stream.run(40);
    const std::string log = read_log(board.kx);
    ASSERT_GE(got.samples.size(), 20u * 1920) << "too little audio arrived\n" << log;
    const bool contiguous = got.contiguous(channels);
    EXPECT_TRUE(contiguous) << got.why;
}

TEST(NetAnc, PacketsAndTimecodesOfEachFrameArriveTogetherAndInOrder)
{
    const NetPorts ports(3);
    NetBoard board("state=none,net_send=" + ports.send(0, "127.0.0.1") + ",net_recv=" + ports.receive(1, "127.0.0.1"));
    ASSERT_TRUE(board.ready());
    SampleStream stream(board.kx, 0, 1);
    ASSERT_TRUE(stream.ready());
    const ReceivedAudio got = stream.run(30);
    // From the first frame that came over the network on, each frame's
    // timecodes and packet are of one played frame, and frames follow in
    // order.
    size_t at = 0;
    while (at < got.anc.size() && !got.anc[at].packet)
        ++at;
    ASSERT_LT(at + 20, got.anc.size()) << "too few frames came over the network";
    size_t next = 0;
    for (size_t i = at; i < got.anc.size(); ++i) {
        const ReceivedAnc &anc = got.anc[i];
        ASSERT_TRUE(anc.packet) << i;
        EXPECT_TRUE(anc.packet_intact) << i;
        EXPECT_EQ(anc.packet_number, anc.ltc) << i;
        EXPECT_EQ(anc.ltc_user, SampleStream::kUserBits | anc.ltc) << i;
        EXPECT_EQ(anc.vitc, anc.ltc * 3) << i;
        EXPECT_EQ(anc.vitc2, anc.ltc * 5) << i;
        if (i > at) {
            EXPECT_GE(anc.ltc, got.anc[i - 1].ltc) << i;
            next += anc.ltc == got.anc[i - 1].ltc + 1;
        }
    }
    EXPECT_GE(next * 10, (got.anc.size() - at - 1) * 9) << "frames were repeated or skipped";
}

INSTANTIATE_TEST_SUITE_P(Channels, NetAudio, ::testing::Values(2u, 16u));

} // namespace
