// Audio and ANC between two jacks of the virtual board over UDP to
// 127.0.0.1: what one plays another records, sample for sample.
#include "net_media.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kxtest;

struct NetAudio : ::testing::TestWithParam<unsigned> {};

TEST_P(NetAudio, ChannelsArriveSampleForSampleInStreamsOfEight)
{
    const unsigned channels = GetParam();
    const NetPorts ports(channels);
    NetBoard board("state=none,net_channels=" + std::to_string(channels) + ",net_send=" +
                   ports.send(0, "127.0.0.1") + ",net_recv=" + ports.receive(1, "127.0.0.1"));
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
    NetBoard board("state=none,net_send=" + ports.send(0, "127.0.0.1") +
                   ",net_recv=" + ports.receive(1, "127.0.0.1"));
    ASSERT_TRUE(board.ready());
    SampleStream stream(board.kx, 0, 1);
    ASSERT_TRUE(stream.ready());
    const ReceivedAudio got = stream.run(30);
    // From the first frame that came over the network on, each frame's
    // timecodes and packet are of one played frame, and frames follow one
    // another.
    size_t at = 0;
    while (at < got.anc.size() && !got.anc[at].packet)
        ++at;
    ASSERT_LT(at + 20, got.anc.size()) << "too few frames came over the network";
    // The first may have begun to arrive before the input listened.
    ++at;
    int irregular = 0;
    for (size_t i = at; i < got.anc.size(); ++i) {
        const ReceivedAnc &anc = got.anc[i];
        ASSERT_TRUE(anc.packet) << i;
        EXPECT_TRUE(anc.packet_intact) << i;
        EXPECT_TRUE(anc.second_intact) << i; // the second field's, stamped with its own time
        EXPECT_EQ(anc.packet_number, anc.ltc) << i;
        EXPECT_EQ(anc.ltc_user, SampleStream::kUserBits | anc.ltc) << i;
        EXPECT_EQ(anc.vitc, anc.ltc * 3) << i;
        EXPECT_EQ(anc.vitc2, anc.ltc * 5) << i;
        if (i > at) {
            EXPECT_GE(anc.ltc, got.anc[i - 1].ltc) << i;
            irregular += anc.ltc != got.anc[i - 1].ltc + 1;
        }
    }
    // A frame repeats or goes missing only where a FIFO dropped or repeated
    // one, as over a cable.
    EXPECT_LE(irregular, got.drops) << "frames were repeated or skipped";
}

TEST(NetMedia, EachFramesPictureSoundAndAncArriveTogether)
{
    const NetPorts ports(3);
    NetBoard board("state=none,net_channels=2,net_send=" + ports.send(0, "127.0.0.1") +
                   ",net_recv=" + ports.receive(1, "127.0.0.1"));
    ASSERT_TRUE(board.ready());
    SampleStream stream(board.kx, 0, 1);
    ASSERT_TRUE(stream.ready());
    const ReceivedAudio got = stream.run(30);
    size_t at = 0;
    while (at < got.anc.size() && !got.anc[at].packet)
        ++at;
    ASSERT_LT(at + 20, got.anc.size()) << "too few frames came over the network";
    // Each frame's picture is the played frame its timecodes and ANC are
    // of, and its sound begins 10 ms before that frame's start. The first
    // frames may still find the sound settling.
    for (size_t i = at + 4; i < got.anc.size(); ++i) {
        const ReceivedAnc &frame = got.anc[i];
        EXPECT_EQ(frame.picture, SampleStream::picture_of(frame.ltc))
            << "frame " << i << ", LTC " << frame.ltc;
        EXPECT_EQ(frame.first_sample, stream.first_sample_of(frame.ltc) - 480)
            << "frame " << i << ", LTC " << frame.ltc;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, NetAudio, ::testing::Values(2u, 16u));

TEST(NetAudioStreams, AnotherChannelCountOnTheSamePortsOpensTheStreamsAnew)
{
    const NetPorts ports(1);
    for (unsigned channels : {2u, 16u, 8u}) {
        NetBoard board("state=none,net_channels=" + std::to_string(channels) + ",net_send=" +
                       ports.send(0, "127.0.0.1") + ",net_recv=" + ports.receive(1, "127.0.0.1"));
        ASSERT_TRUE(board.ready());
        SampleStream stream(board.kx, 0, 1);
        ASSERT_TRUE(stream.ready());
        ReceivedAudio got = stream.run(25);
        const bool contiguous = got.contiguous(channels);
        EXPECT_TRUE(contiguous) << channels << " channels: " << got.why;
    }
}

uint64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec);
}

// A socket on 127.0.0.1:`port` that packets are read from.
struct Listener {
    explicit Listener(uint16_t port) : fd(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    }
    ~Listener() { close(fd); }
    int fd;
};

// How long before its arrival (by the board's real clock, the monotonic
// one) each packet's RTP timestamp says it was stamped: the least of them.
int64_t least_age_ns(int fd, uint32_t rate, unsigned packets)
{
    int64_t least = INT64_MAX;
    uint8_t packet[2048];
    for (unsigned i = 0; i < packets; ++i) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 2000) <= 0)
            break;
        if (recv(fd, packet, sizeof packet, 0) < 12)
            continue;
        const uint64_t now = monotonic_ns();
        const uint32_t stamp = uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 |
                               uint32_t(packet[6]) << 8 | packet[7];
        const uint32_t stamp_now =
            uint32_t(now / 1000000000 * rate + now % 1000000000 * rate / 1000000000);
        least = std::min<int64_t>(least, int64_t(int32_t(stamp_now - stamp)) * 1000000000 / rate);
    }
    return least;
}

TEST(NetTimestamps, AudioAndVideoStampTheSameBoardTime)
{
    const NetPorts ports(2);
    Listener video(ports.video()), audio(ports.audio());
    NetBoard board(
        "state=none,net_channels=2,net_send=video/0:0>127.0.0.1:" + std::to_string(ports.video()) +
        "+audio/0:0>127.0.0.1:" + std::to_string(ports.audio()));
    ASSERT_TRUE(board.ready());
    // Progressive: one stamp a frame (a second field has its own, later one).
    ASSERT_EQ(kx_option_set(board.kx, KX_OPTION_VIDEOMODE, 0x00000010), KX_OK);
    SampleStream stream(board.kx, 0, 1);
    ASSERT_TRUE(stream.ready());
    std::thread play([&] { stream.run(20); });
    // Both stamp the board time their samples and frames start at: an
    // audio packet leaves at its first sample's time, a frame's first video
    // packet once the frame is in wire form, about a frame later. A
    // stamp of a later time than it left at, or of a time long past, would
    // show an offset between the two clocks.
    const int64_t video_age = least_age_ns(video.fd, 90000, 3000);
    const int64_t audio_age = least_age_ns(audio.fd, 48000, 300);
    play.join();
    EXPECT_GE(audio_age, -1000000) << audio_age << " ns";
    EXPECT_LT(audio_age, 5000000) << audio_age << " ns";
    EXPECT_GE(video_age, audio_age - 1000000) << video_age << " ns against " << audio_age << " ns";
    EXPECT_LT(video_age, 80000000) << video_age << " ns"; // two frames: a slow build's conversion
}

// The description the board writes of output jack `jack` (debug option
// sdp=JACK, read back from the log).
std::string jack_description(kx_handle kx, unsigned jack)
{
    read_log(kx);
    EXPECT_EQ(kx_debugoption(kx, ("sdp=" + std::to_string(jack)).c_str()), KX_OK);
    const std::string log = read_log(kx);
    const std::string begin = "sdp: jack " + std::to_string(jack) + "\n";
    const size_t from = log.find(begin), to = log.find("sdp: end\n");
    EXPECT_NE(to, std::string::npos) << log;
    return from == std::string::npos || to == std::string::npos
               ? ""
               : log.substr(from + begin.size(), to - from - begin.size());
}

std::string written_file(const std::string &name, const std::string &text)
{
    const std::string path = ::testing::TempDir() + name + "-" + std::to_string(getpid()) + ".sdp";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(NetSdp, AReceiverConfiguredFromTheSendersDescriptionTakesItsStreams)
{
    const NetPorts ports(1);
    const std::string sending = "state=none,net_channels=10,net_send=" + ports.send(0, "127.0.0.1");
    std::string description;
    {
        NetBoard board(sending);
        ASSERT_TRUE(board.ready());
        description = jack_description(board.kx, 0);
        EXPECT_NE(kx_debugoption(board.kx, "sdp=1"), KX_OK); // an input sends nothing
    }
    // Video, two audio streams (8 and 2 channels) and ANC.
    for (const char *line :
         {"m=video", "a=rtpmap:96 raw/90000", "m=audio", "a=rtpmap:97 L24/48000/8",
          "a=rtpmap:97 L24/48000/2", "a=rtpmap:100 smpte291/90000"})
        EXPECT_NE(description.find(line), std::string::npos) << line << " in\n" << description;
    const std::string path = written_file("jack0", description);
    NetBoard board(sending + ",net_sdp=0:1<" + path);
    ASSERT_TRUE(board.ready());
    SampleStream stream(board.kx, 0, 1);
    ASSERT_TRUE(stream.ready());
    ReceivedAudio got = stream.run(30);
    const bool contiguous = got.contiguous(10);
    EXPECT_TRUE(contiguous) << got.why;
    ASSERT_FALSE(got.anc.empty());
    EXPECT_TRUE(got.anc.back().packet_intact);
    std::remove(path.c_str());
}

TEST(NetSdp, ADescriptionTheBoardCannotReceiveRefusesTheConfiguration)
{
    const std::string head = "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=x\nt=0 0\n";
    const std::string video =
        "m=video 5004 RTP/AVP 96\nc=IN IP4 127.0.0.1\na=rtpmap:96 raw/90000\n"
        "a=fmtp:96 sampling=YCbCr-4:2:2; width=720; height=576; exactframerate=25\n";
    const std::string audio = "c=IN IP4 127.0.0.1\na=rtpmap:97 L24/48000/2\n";
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"not a description", "hello\n"},
        {"no video", head + "m=audio 5006 RTP/AVP 97\n" + audio},
        {"audio streams not two ports apart",
         head + video + "m=audio 5006 RTP/AVP 97\n" + audio + "m=audio 5010 RTP/AVP 97\n" + audio},
        {"two video streams", head + video + video},
    };
    for (const Case &c : cases) {
        const std::string path = written_file("bad", c.text);
        setenv("ZAQ_VIRTUAL", ("state=none,net_sdp=0:1<" + path).c_str(), 1);
        kx_handle kx = kx_open("PCI");
        EXPECT_EQ(kx, nullptr) << c.what;
        if (kx)
            kx_close(kx);
        std::remove(path.c_str());
    }
    setenv("ZAQ_VIRTUAL", "state=none,net_sdp=0:1</nonexistent/x.sdp", 1);
    EXPECT_EQ(kx_open("PCI"), nullptr);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

} // namespace
