// Audio between a network jack and GStreamer's L24 payloader and
// depayloader (an RTP implementation no one here wrote), both ways, through
// a relay that loses, duplicates and reorders: every sample that arrives is
// the one sent, in its place. Every packet goes to 127.0.0.1.
#include "board/net/net_fixture.h"
#include "net_media.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace kxtest;
using namespace kxtest::net;

constexpr unsigned kChannels = 2;
constexpr int kPal25p8 = 0x00000010; // the mode videotestsrc's frames below are in
constexpr uint32_t kFirstSample = 5000;
constexpr uint32_t kL24Samples = 48; // a 1 ms packet

struct Faults {
    const char *name;
    Relay::Faults relay;
};
void PrintTo(const Faults &faults, std::ostream *out) { *out << faults.name; }
const Faults kFaults[] = {
    {"clean", {}},
    {"duplicated and reordered", {0, 7, 5}},
    {"lost, duplicated and reordered", {40, 7, 5}},
};

std::string temp_path(const std::string &name)
{
    return ::testing::TempDir() + name + "-" + std::to_string(getpid());
}

// The 24-bit big-endian sample of step `s`, channel `c`, of a raw L24 file.
int32_t file_sample(const std::vector<uint8_t> &bytes, size_t s, unsigned c)
{
    const uint8_t *at = &bytes[(s * kChannels + c) * 3];
    return static_cast<int32_t>(uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 |
                                uint32_t{at[2]} << 8);
}

class GstAudio : public ::testing::TestWithParam<Faults> {};

// GStreamer plays a numbered stream from a file into a network input jack
// (with video, which an input takes its frames from); the jack records it.
TEST_P(GstAudio, GStreamerIntoAJack)
{
    const Faults &faults = GetParam();
    const uint16_t video = free_port(), audio = free_port();
    Relay relay(audio, faults.relay);
    const std::string source = temp_path("gst-l24-source") + ".raw";
    {
        std::ofstream file(source, std::ios::binary);
        for (uint32_t n = kFirstSample; n < kFirstSample + 48000 * 4; ++n)
            for (unsigned c = 0; c < kChannels; ++c) {
                const uint32_t bits = static_cast<uint32_t>(stream_sample(n, c));
                const char sample[3] = {char(bits >> 24), char(bits >> 16), char(bits >> 8)};
                file.write(sample, 3);
            }
    }
    NetBoard board("state=none,net_channels=2,net_recv=video/0:1<127.0.0.1>127.0.0.1:" +
                   std::to_string(video) + "+audio/0:1<127.0.0.1:" +
                   std::to_string(relay.source_port()) + ">127.0.0.1:" + std::to_string(audio));
    ASSERT_TRUE(board.ready());
    ASSERT_EQ(kx_option_set(board.kx, KX_OPTION_VIDEOMODE, kPal25p8), KX_OK);
    SampleStream stream(board.kx, 0, 1);
    ASSERT_TRUE(stream.ready());
    Pipeline gst(
        "videotestsrc is-live=true ! video/x-raw,format=UYVY,width=720,height=576,framerate=25/1 ! "
        "rtpvrawpay ! udpsink host=127.0.0.1 port=" +
        std::to_string(video) + " filesrc location=" + source +
        " ! rawaudioparse use-sink-caps=false format=pcm pcm-format=s24be sample-rate=48000 num-channels=2 ! "
        "rtpL24pay pt=97 min-ptime=1000000 max-ptime=1000000 ! udpsink host=127.0.0.1 port=" +
        std::to_string(relay.port()));
    ASSERT_TRUE(gst.running());
    ReceivedAudio got = stream.run(50);
    gst.stop();
    kx_fifo_info status{};
    ASSERT_EQ(kx_fifo_status(board.kx, stream.input(), &status), KX_OK);
    std::remove(source.c_str());
    // From the first sample of the stream on, each step holds the sample
    // sent for it, or silence where the relay lost its packet.
    auto sent = [&](size_t s, uint32_t n) {
        return got.samples[s][0] == stream_sample(n, 0) && got.samples[s][1] == stream_sample(n, 1);
    };
    size_t at = 0;
    while (at + 3 < got.samples.size() &&
           !(sent(at, static_cast<uint32_t>(got.samples[at][0]) >> 12) &&
             sent(at + 1, (static_cast<uint32_t>(got.samples[at][0]) >> 12) + 1) &&
             sent(at + 2, (static_cast<uint32_t>(got.samples[at][0]) >> 12) + 2)))
        ++at;
    ASSERT_LT(at + 30 * 1920, got.samples.size()) << "too little of the stream arrived";
    const uint32_t first = static_cast<uint32_t>(got.samples[at][0]) >> 12;
    size_t silent = 0;
    for (size_t s = at; s < got.samples.size(); ++s) {
        const bool quiet = got.samples[s][0] == 0 && got.samples[s][1] == 0;
        silent += quiet;
        for (unsigned c = 0; c < kChannels && !quiet; ++c)
            ASSERT_EQ(got.samples[s][c], stream_sample(first + static_cast<uint32_t>(s - at), c))
                << faults.name << ": step " << s - at << " of " << got.samples.size() - at
                << " channel " << c;
    }
    // Silence only where packets were lost: whole 1 ms packets of it.
    EXPECT_EQ(silent % kL24Samples, 0u) << faults.name;
    EXPECT_LE(silent / kL24Samples, relay.dropped()) << faults.name;
    if (faults.relay.drop_every == 0)
        EXPECT_EQ(silent, 0u) << faults.name;
    else
        EXPECT_GT(status.dropped, 0)
            << faults.name << ": the frames that lost samples count as dropped";
}

// A jack plays the numbered stream; GStreamer depayloads it into a file.
TEST_P(GstAudio, AJackIntoGStreamer)
{
    const Faults &faults = GetParam();
    const uint16_t audio = free_port();
    Relay relay(audio, faults.relay);
    const std::string sink = temp_path("gst-l24-sink") + ".raw";
    Pipeline gst(
        "udpsrc address=127.0.0.1 port=" + std::to_string(audio) +
        " caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=L24,channels=2,payload=97 ! "
        "rtpjitterbuffer latency=100 ! rtpL24depay ! filesink location=" +
        sink);
    ASSERT_TRUE(gst.running());
    ASSERT_TRUE(wait_for([&] { return udp_bound(audio); }, std::chrono::seconds(10)));
    NetBoard board("state=none,net_channels=2,net_send=audio/0:0>127.0.0.1:" +
                   std::to_string(relay.port()));
    ASSERT_TRUE(board.ready());
    {
        SampleStream stream(board.kx, 0, 1);
        ASSERT_TRUE(stream.ready());
        stream.run(50);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the jitter buffer's latency
    gst.stop();
    const std::vector<uint8_t> bytes = read_file(sink);
    std::remove(sink.c_str());
    const size_t steps = bytes.size() / (kChannels * 3);
    ASSERT_GE(steps, 40u * 1920) << faults.name << ": too little arrived";
    // Every step is one the jack played, in order; what is missing is
    // whole packets the relay lost.
    uint32_t expected = static_cast<uint32_t>(file_sample(bytes, 0, 0)) >> 12;
    size_t skipped = 0;
    for (size_t s = 0; s < steps; ++s, ++expected) {
        const uint32_t n = static_cast<uint32_t>(file_sample(bytes, s, 0)) >> 12;
        if (n != (expected & 0xfffff)) {
            const uint32_t gap = (n - expected) & 0xfffff;
            ASSERT_LT(gap, 48000u) << faults.name << ": step " << s << " goes back or jumps";
            skipped += gap;
            expected += gap;
        }
        for (unsigned c = 0; c < kChannels; ++c)
            ASSERT_EQ(file_sample(bytes, s, c), stream_sample(expected, c))
                << faults.name << ": step " << s;
    }
    EXPECT_EQ(skipped % kL24Samples, 0u) << faults.name;
    EXPECT_LE(skipped / kL24Samples, relay.dropped()) << faults.name;
    if (faults.relay.drop_every == 0)
        EXPECT_EQ(skipped, 0u) << faults.name;
}

INSTANTIATE_TEST_SUITE_P(Relay, GstAudio, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Faults> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
