// The network jacks against GStreamer's RFC 4175 payloader and depayloader
// (an implementation written elsewhere): what an output jack sends arrives
// in GStreamer pixel for pixel, what GStreamer sends arrives on an input
// jack pixel for pixel, also through a relay that disturbs the packets.
// Every packet goes to 127.0.0.1.
#include "board/net/net_fixture.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kxtest::net;

bool have_gstreamer()
{
    return std::system(
               "gst-inspect-1.0 rtpvrawpay >/dev/null 2>&1 && gst-inspect-1.0 rtpvrawdepay >/dev/null 2>&1") ==
           0;
}

std::string temp_path(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/zaqoem-" + std::to_string(getpid()) + "-" + name;
}

std::string rtp_caps(const Mode &m)
{
    return "application/x-rtp,media=(string)video,clock-rate=(int)90000,encoding-name=(string)RAW,"
           "sampling=(string)YCbCr-4:2:2,depth=(string)" +
           std::to_string(m.depth) + ",width=(string)" + std::to_string(m.width) +
           ",height=(string)" + std::to_string(m.height) +
           ",colorimetry=(string)BT601-5,payload=(int)96" +
           (m.interlaced ? ",interlace=(string)true" : "");
}
std::string raw_format(const Mode &m) { return m.depth == 8 ? "UYVY" : "UYVP"; }

// Splits a file of raw frames into frames; a trailing partial frame is kept
// as one (and matches nothing).
std::vector<std::vector<uint8_t>> frames_of(const std::vector<uint8_t> &bytes, size_t frame_bytes)
{
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < bytes.size(); at += frame_bytes)
        frames.emplace_back(bytes.begin() + long(at),
                            bytes.begin() + long(std::min(bytes.size(), at + frame_bytes)));
    return frames;
}

class GstInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_gstreamer())
            GTEST_SKIP() << "GStreamer's RTP elements are not installed";
    }
    void TearDown() override
    {
        if (kx_)
            kx_close(kx_);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
        for (const std::string &path : files_)
            std::remove(path.c_str());
    }
    void open(const std::string &config, const Mode &mode)
    {
        kx_ = kxtest::open_reset("state=none," + config);
        ASSERT_NE(kx_, nullptr);
        ASSERT_EQ(kx_option_set(kx_, KX_OPTION_VIDEOMODE, mode.word), KX_OK);
    }
    std::string file(const char *name)
    {
        files_.push_back(temp_path(name));
        return files_.back();
    }
    // Plays frames 1..count out of jack 0 and waits until they have gone.
    void play(const Mode &mode, uint32_t count)
    {
        kx_fifo *fifo = nullptr;
        ASSERT_EQ(kx_fifo_init(kx_, &fifo, 0, 0, 0, 0, 32), KX_OK);
        for (uint32_t number = 1; number <= count; ++number) {
            kx_fifo_buffer *buffer = nullptr;
            ASSERT_EQ(kx_fifo_getbuffer(kx_, fifo, &buffer, nullptr, 0), KX_OK);
            fill_buffer(mode, *buffer, number);
            ASSERT_EQ(kx_fifo_putbuffer(kx_, fifo, buffer, nullptr), KX_OK);
        }
        ASSERT_EQ(kx_fifo_start(kx_, fifo), KX_OK);
        for (kx_fifo_info info{}; kx_fifo_status(kx_, fifo, &info) == KX_OK;) {
            int32_t words[16];
            std::memcpy(words, &info, sizeof words);
            if (uint32_t(words[7]) >= count) // the frames played
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(120)); // the last one's packets leave
        kx_fifo_free(kx_, fifo);
    }

    kx_handle kx_ = nullptr;
    std::vector<std::string> files_;
};

struct Path {
    const char *name;
    Relay::Faults faults;
};

// An output jack into udpsrc ! rtpvrawdepay: every frame played arrives,
// in order, pixel for pixel; a relay that reorders and duplicates between
// them (GStreamer's jitter buffer puts the packets back in order) changes
// nothing.
TEST_F(GstInterop, GstreamerReceivesTheBoardsFrames)
{
    const Path paths[] = {{"direct", {}},
                          {"through a relay that reorders and duplicates", {0, 5, 7}}};
    // Progressive only: this GStreamer's depayloader refuses interlaced
    // caps (its own payloader's too).
    for (const Mode &mode : {kPal25p8, kPal25p10})
        for (const Path &path : paths) {
            SCOPED_TRACE(std::string(mode.name) + ", " + path.name);
            const uint16_t port = free_port();
            const std::string out = file("received.raw");
            Pipeline gst("udpsrc address=127.0.0.1 port=" + std::to_string(port) +
                         " buffer-size=16777216 caps=" + rtp_caps(mode) +
                         " ! rtpjitterbuffer latency=200 ! rtpvrawdepay ! video/x-raw,format=" +
                         raw_format(mode) + " ! filesink location=" + out);
            ASSERT_TRUE(gst.running());
            ASSERT_TRUE(wait_for([&] { return udp_bound(port); }, std::chrono::seconds(10)));
            std::unique_ptr<Relay> relay;
            if (path.faults.duplicate_every)
                relay = std::make_unique<Relay>(port, path.faults);
            open("net_send=0:0>127.0.0.1:" + std::to_string(relay ? relay->port() : port), mode);
            constexpr uint32_t kFrames = 8;
            play(mode, kFrames);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(300)); // the jitter buffer's latency
            gst.stop();
            kx_close(kx_);
            kx_ = nullptr;

            const auto frames = frames_of(read_file(out), mode.height * wire_pitch(mode));
            std::vector<uint32_t> numbers;
            for (const auto &frame : frames) {
                uint32_t number = 0;
                for (uint32_t n = 1; n <= kFrames && !number; ++n)
                    if (frame == wire_frame(mode, n))
                        number = n;
                numbers.push_back(number);
            }
            // Frame 1..kFrames each at least once, in order, and nothing else
            // (the output repeats its last frame until its FIFO goes).
            std::vector<uint32_t> distinct;
            for (uint32_t n : numbers)
                if (distinct.empty() || n != distinct.back())
                    distinct.push_back(n);
            std::vector<uint32_t> expected;
            for (uint32_t n = 1; n <= kFrames; ++n)
                expected.push_back(n);
            EXPECT_EQ(distinct, expected) << testing::PrintToString(numbers);
        }
}

// videotestsrc ! rtpvrawpay ! udpsink into an input jack: each frame the
// input records is one GStreamer sent, pixel for pixel, in order. Through a
// relay that also loses packets, a frame that lost some keeps the previous
// frame's pixels there, and the input counts it as a drop.
TEST_F(GstInterop, BoardReceivesGstreamersFrames)
{
    const Path paths[] = {{"direct", {}},
                          {"through a relay that loses, reorders and duplicates", {1500, 11, 13}}};
    for (const Mode &mode : {kPal25p8, kPal25p10, kPal10})
        for (const Path &path : paths) {
            SCOPED_TRACE(std::string(mode.name) + ", " + path.name);
            const bool lossy = path.faults.drop_every != 0;
            const uint16_t port = free_port();
            std::unique_ptr<Relay> relay;
            if (lossy)
                relay = std::make_unique<Relay>(port, path.faults);
            const std::string sent = file("sent.raw");
            open("net_recv=0:1<127.0.0.1" +
                     (relay ? ":" + std::to_string(relay->source_port()) : std::string()) +
                     ">127.0.0.1:" + std::to_string(port),
                 mode);
            kx_fifo *fifo = nullptr;
            ASSERT_EQ(kx_fifo_init(kx_, &fifo, 1, 0, 0, 0, 32), KX_OK);
            ASSERT_EQ(kx_fifo_start(kx_, fifo), KX_OK);
            constexpr int kFrames = 30;
            Pipeline gst(
                "videotestsrc is-live=true num-buffers=" + std::to_string(kFrames) +
                " pattern=snow ! video/x-raw,format=" + raw_format(mode) +
                ",width=" + std::to_string(mode.width) + ",height=" + std::to_string(mode.height) +
                (mode.interlaced ? ",interlace-mode=interleaved" : "") +
                ",framerate=25/1 ! tee name=t ! queue ! rtpvrawpay ! udpsink host=127.0.0.1 port=" +
                std::to_string(relay ? relay->port() : port) +
                " t. ! queue ! filesink location=" + sent);
            ASSERT_TRUE(gst.running());
            // Record while GStreamer plays, and a little after.
            std::vector<std::vector<uint8_t>> recorded;
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(40 * kFrames + 1500);
            while (std::chrono::steady_clock::now() < end) {
                kx_fifo_buffer *buffer = nullptr;
                int result = kx_fifo_getbuffer(kx_, fifo, &buffer, nullptr, 0);
                if (result == KX_ERROR_INPUT_VIDEO_NOSIGNAL) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                ASSERT_EQ(result, KX_OK);
                recorded.push_back(wire_of_buffer(mode, *buffer));
                ASSERT_EQ(kx_fifo_putbuffer(kx_, fifo, buffer, nullptr), KX_OK);
            }
            EXPECT_EQ(WEXITSTATUS(gst.wait()), 0);
            kx_fifo_info info{};
            ASSERT_EQ(kx_fifo_status(kx_, fifo, &info), KX_OK);
            kx_fifo_free(kx_, fifo);
            kx_close(kx_);
            kx_ = nullptr;

            const auto reference = frames_of(read_file(sent), mode.height * wire_pitch(mode));
            ASSERT_EQ(reference.size(), size_t(kFrames));
            std::vector<int> numbers; // index of the reference frame; -1 none, -2 a mix of two
            for (const auto &frame : recorded) {
                int number = -1;
                for (int n = 0; n < kFrames && number == -1; ++n)
                    if (frame == reference[size_t(n)])
                        number = n;
                if (number == -1 && lossy && mix_of_earlier(frame, reference))
                    number = -2;
                numbers.push_back(number);
            }
            // The pattern (-1) only before the first frame and after the last.
            const auto first =
                std::find_if(numbers.begin(), numbers.end(), [](int n) { return n != -1; });
            const auto last = std::find_if(numbers.rbegin(), numbers.rend(), [](int n) {
                                  return n != -1;
                              }).base();
            const bool foreign = first < last && std::find(first, last, -1) != last;
            std::vector<int> distinct;
            bool ordered = true;
            for (int n : numbers) {
                if (n < 0)
                    continue;
                ordered = ordered && (distinct.empty() || n >= distinct.back());
                if (distinct.empty() || n != distinct.back())
                    distinct.push_back(n);
            }
            EXPECT_TRUE(ordered) << testing::PrintToString(numbers);
            EXPECT_FALSE(foreign) << testing::PrintToString(numbers);
            if (lossy) {
                if (kRealTime)
                    EXPECT_GE(distinct.size(), size_t(kFrames / 3))
                        << testing::PrintToString(numbers);
                EXPECT_GE(info.dropped, 1);
                EXPECT_GT(relay->dropped(), 0u);
            } else {
                // GStreamer's clock and the board's are not locked: now and then
                // a frame comes just as the input takes one, and is shown twice
                // or not at all.
                if (kRealTime)
                    EXPECT_GE(distinct.size(), size_t(kFrames * 2 / 3))
                        << testing::PrintToString(numbers);
                if (kRealTime)
                    EXPECT_EQ(distinct.back(), kFrames - 1) << testing::PrintToString(numbers);
            }
        }
}

} // namespace
