// Two hosts simulated by two processes, each with a virtual board of its
// own (its own state file): this test's process records on an input jack
// what a child process (this test program again) plays out of an output
// jack over UDP to 127.0.0.1; the frames arrive whole and in order, each
// with its timecode and its sound.
#include "board/net/net_fixture.h"
#include "board/net/net_media.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kxtest::net;

constexpr uint32_t kFrames = 40;
const Mode &kMode = kPal25p10;
// The samples of a frame at 25 Hz; the sound runs on as one numbered
// stream (kxtest::stream_sample) on two channels.
constexpr uint32_t kFrameSamples = 1920, kChannels = 2;
// An input reads the sound of a board on its host from 10 ms before the
// start of the frame its picture is of.
constexpr uint32_t kSoundLead = 480;

// The number of the first sample of frame `number`.
uint32_t first_sample_of(uint32_t number) { return (number - 1) * kFrameSamples; }

// The numbers of the samples of a recorded frame (channel 0 of each step,
// 0 for a step of silence or not of the stream).
std::vector<uint32_t> sample_numbers(const kx_fifo_buffer &buffer)
{
    const uint32_t samples = uint32_t(buffer.audio[0].size) / 8;
    const auto *block = reinterpret_cast<const uint8_t *>(buffer.audio[0].addr[0]);
    // Of each recorded frame of the stream: its number, its timecode, and
    // where its sound runs against where the frame's own begins.
    struct Recorded {
        uint32_t number, timecode;
        std::vector<uint32_t> samples;
    };
    std::vector<Recorded> recorded;
    std::vector<uint32_t> numbers;
    for (uint32_t s = 0; s < samples; ++s) {
        int32_t step[kChannels];
        std::memcpy(step, block + s * 64, sizeof step);
        const uint32_t n = uint32_t(step[0]) >> 12;
        bool of_stream = step[0] != 0;
        for (unsigned c = 0; c < kChannels; ++c)
            of_stream &= step[c] == kxtest::stream_sample(n, c);
        numbers.push_back(of_stream ? n : 0);
    }
    return numbers;
}

// Ports P (video), P + 2 (audio) and P + 4 (ANC) on 127.0.0.1, none bound.
uint16_t free_ports()
{
    for (;;) {
        const uint16_t port = free_port();
        if (port < 65000 && !udp_bound(uint16_t(port + 2)) && !udp_bound(uint16_t(port + 4)))
            return port;
    }
}

// The network jack items of jack `jack` (`items` ">127.0.0.1:" to send,
// "<127.0.0.1>127.0.0.1:" to receive) on those ports.
std::string jack_items(unsigned jack, const std::string &items, uint16_t port)
{
    const std::string j = "0:" + std::to_string(jack) + items;
    return "video/" + j + std::to_string(port) + "+audio/" + j + std::to_string(port + 2) +
           "+anc/" + j + std::to_string(port + 4);
}

std::string state_file(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/zaqoem-net-" + std::to_string(getpid()) + "-" +
           name + ".state";
}

// The child's part: plays frames 1..kFrames, runs when the parent starts it.
TEST(NetTwoProcess, Player)
{
    if (!std::getenv("ZAQOEM_NET_PLAYER"))
        GTEST_SKIP() << "the player of NetTwoProcess.RecordsWhatAnotherProcessPlays";
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, kMode.word), KX_OK);
    kx_fifo *fifo = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &fifo, 0, 0, 0, 0, 8), KX_OK);
    bool started = false;
    for (uint32_t number = 1; number <= kFrames; ++number) {
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
        fill_buffer(kMode, *buffer, number);
        buffer->ltc_tc = int32_t(number);
        ASSERT_EQ(uint32_t(buffer->audio[0].size) / 8, kFrameSamples);
        auto *block = reinterpret_cast<uint8_t *>(buffer->audio[0].addr[0]);
        for (uint32_t s = 0; s < kFrameSamples; ++s)
            for (unsigned c = 0; c < 16; ++c) {
                const int32_t value =
                    c < kChannels ? kxtest::stream_sample(first_sample_of(number) + s, c) : 0;
                std::memcpy(block + s * 64 + c * 4, &value, 4);
            }
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
        if (number == 4 && !started) {
            ASSERT_EQ(kx_fifo_start(kx, fifo), KX_OK);
            started = true;
        }
    }
    // The board plays as requests bring it up to the tick: ask until the
    // last frame has gone, and a little longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int after = 0; after < 40 && std::chrono::steady_clock::now() < end;) {
        kx_fifo_info info{};
        ASSERT_EQ(kx_fifo_status(kx, fifo, &info), KX_OK);
        int32_t words[16];
        std::memcpy(words, &info, sizeof words);
        after += uint32_t(words[7]) >= kFrames; // frames played
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kx_fifo_free(kx, fifo);
    kx_close(kx);
}

TEST(NetTwoProcess, RecordsWhatAnotherProcessPlays)
{
    if (std::getenv("ZAQOEM_NET_PLAYER"))
        GTEST_SKIP();
    const uint16_t port = free_ports();
    const std::string player_state = state_file("player"), recorder_state = state_file("recorder");
    const std::string channels = ",net_channels=" + std::to_string(kChannels);
    kx_handle kx = kxtest::open_reset("state=" + recorder_state + channels +
                                      ",net_recv=" + jack_items(1, "<127.0.0.1>127.0.0.1:", port));
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, kMode.word), KX_OK);
    kx_fifo *fifo = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &fifo, 1, 0, 0, 0, 32), KX_OK);
    ASSERT_EQ(kx_fifo_start(kx, fifo), KX_OK);

    // The player: this program again, its own board.
    std::string exe(4096, '\0');
    exe.resize(size_t(readlink("/proc/self/exe", exe.data(), exe.size())));
    std::string filter = "--gtest_filter=NetTwoProcess.Player";
    std::vector<char *> argv{exe.data(), filter.data(), nullptr};
    std::vector<std::string> env{"ZAQOEM_NET_PLAYER=1",
                                 "ZAQ_VIRTUAL=state=" + player_state + channels +
                                     ",net_send=" + jack_items(0, ">127.0.0.1:", port)};
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ZAQ_VIRTUAL=", 12) && std::strncmp(*e, "ZAQOEM_NET_PLAYER=", 18))
            env.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t player = -1;
    ASSERT_EQ(posix_spawn(&player, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    // Of each recorded frame of the stream: its number, its timecode, and
    // where its sound runs against where the frame's own begins.
    struct Recorded {
        uint32_t number, timecode;
        std::vector<uint32_t> samples;
    };
    std::vector<Recorded> recorded;
    std::vector<uint32_t> numbers;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end &&
           (numbers.empty() || numbers.back() != kFrames)) {
        kx_fifo_buffer *buffer = nullptr;
        const int result = kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0);
        if (result == KX_ERROR_INPUT_VIDEO_NOSIGNAL) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ASSERT_EQ(result, KX_OK);
        if (const uint32_t number = buffer_number(kMode, *buffer, kFrames)) {
            numbers.push_back(number);
            recorded.push_back({number, uint32_t(buffer->ltc_tc), sample_numbers(*buffer)});
        }
        ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    }
    int status = -1;
    waitpid(player, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    kx_fifo_free(kx, fifo);
    kx_close(kx);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
    std::remove(player_state.c_str());
    std::remove(recorder_state.c_str());

    // Every frame whole, in order; a frame the recorder's process missed
    // while not scheduled at most now and then.
    std::vector<uint32_t> distinct;
    for (uint32_t n : numbers) {
        ASSERT_TRUE(distinct.empty() || n >= distinct.back()) << testing::PrintToString(numbers);
        if (distinct.empty() || n != distinct.back())
            distinct.push_back(n);
    }
    if (kRealTime)
        EXPECT_GE(distinct.size(), kFrames - 3) << testing::PrintToString(numbers);
    ASSERT_FALSE(distinct.empty());
    if (kRealTime)
        EXPECT_EQ(distinct.back(), kFrames);

    // Each frame carries its own timecode, and its sound: its own samples
    // from kSoundLead on (within a sample: the picture's 90 kHz timestamp
    // places its start), after the tail of the frame played before it (an
    // earlier one, where the player repeated a frame), sample after sample.
    // Where the process could not keep real time a lost packet leaves
    // silence, and a frame whose ANC was lost no timecode. The first frames
    // may have begun to arrive before the input listened, and find the
    // sound settling.
    constexpr size_t kSettling = 4;
    unsigned sounding = 0;
    for (size_t i = kSettling; i < recorded.size(); ++i) {
        const Recorded &frame = recorded[i];
        if (kRealTime || frame.timecode)
            EXPECT_EQ(frame.timecode, frame.number) << "frame " << i;
        if (frame.number < 2 || frame.samples.size() != kFrameSamples ||
            (!kRealTime && !frame.samples.front()))
            continue;
        const auto own =
            std::find(frame.samples.begin(), frame.samples.end(), first_sample_of(frame.number));
        const uint32_t start = uint32_t(own - frame.samples.begin());
        ASSERT_LE(std::abs(int(start) - int(kSoundLead)), 1)
            << "frame " << i << " (number " << frame.number << ")";
        EXPECT_EQ((frame.samples.front() + start) % kFrameSamples, 0u)
            << "frame " << i << ": not a frame's tail";
        for (uint32_t s = 0; s < kFrameSamples; ++s) {
            const uint32_t want =
                s < start ? frame.samples.front() + s : first_sample_of(frame.number) + s - start;
            if (kRealTime || frame.samples[s])
                ASSERT_EQ(frame.samples[s], want) << "frame " << i << ", sample " << s;
        }
        ++sounding;
    }
    EXPECT_GT(sounding, 0u) << "no frame's sound arrived";
}

} // namespace
