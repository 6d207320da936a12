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

INSTANTIATE_TEST_SUITE_P(Channels, NetAudio, ::testing::Values(2u, 16u));

} // namespace
