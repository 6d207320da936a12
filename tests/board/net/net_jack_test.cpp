// Network jacks of the virtual board on the real clock: an output that
// sends to 127.0.0.1 and an input that receives from there, through FIFOs.
#include "board/net/net_fixture.h"
#include "support/virtual_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kxtest::net;

constexpr int kSignalWord = 9;    // kx_fifo_info word of the input's signal flag
constexpr int kMismatchWord = 13; // and of a stream of another raster

int32_t info_word(const kx_fifo_info &info, int word)
{
    int32_t words[16];
    std::memcpy(words, &info, sizeof words);
    return words[word];
}

std::string sending(unsigned card, unsigned jack, uint16_t port)
{
    return "net_send=" + std::to_string(card) + ":" + std::to_string(jack) +
           ">127.0.0.1:" + std::to_string(port);
}
std::string receiving(unsigned card, unsigned jack, uint16_t port, uint16_t source_port = 0)
{
    return "net_recv=" + std::to_string(card) + ":" + std::to_string(jack) + "<127.0.0.1" +
           (source_port ? ":" + std::to_string(source_port) : "") +
           ">127.0.0.1:" + std::to_string(port);
}

// A FIFO on a jack of an open card in a mode.
class Fifo {
public:
    Fifo(kx_handle kx, int jack) : kx_(kx)
    {
        EXPECT_EQ(kx_fifo_init(kx, &fifo_, jack, 0, 0, 0, 32), KX_OK);
    }
    ~Fifo()
    {
        if (fifo_)
            kx_fifo_free(kx_, fifo_);
    }
    // Queues frames first..last of `mode`, then starts.
    void play(const Mode &mode, uint32_t first, uint32_t last)
    {
        for (uint32_t number = first; number <= last; ++number) {
            kx_fifo_buffer *buffer = nullptr;
            ASSERT_EQ(kx_fifo_getbuffer(kx_, fifo_, &buffer, nullptr, 0), KX_OK);
            fill_buffer(mode, *buffer, number);
            ASSERT_EQ(kx_fifo_putbuffer(kx_, fifo_, buffer, nullptr), KX_OK);
        }
        ASSERT_EQ(kx_fifo_start(kx_, fifo_), KX_OK);
    }
    // The numbers of `count` recorded frames (0: not one of 1..most whole),
    // or fewer when frame `until` came.
    std::vector<uint32_t> record(const Mode &mode, unsigned count, uint32_t most,
                                 uint32_t until = 0)
    {
        std::vector<uint32_t> numbers;
        for (unsigned i = 0; i < count && (!until || numbers.empty() || numbers.back() != until);
             ++i) {
            kx_fifo_buffer *buffer = nullptr;
            const int result = get(buffer);
            EXPECT_EQ(result, KX_OK) << "buffer " << i;
            if (result != KX_OK)
                break;
            numbers.push_back(buffer_number(mode, *buffer, most));
            EXPECT_EQ(kx_fifo_putbuffer(kx_, fifo_, buffer, nullptr), KX_OK);
        }
        return numbers;
    }
    // The next recorded buffer. An input without a signal yet (before the
    // first frame arrives) hands out none: wait for it a while.
    int get(kx_fifo_buffer *&buffer)
    {
        int result = KX_ERROR_INPUT_VIDEO_NOSIGNAL;
        for (int i = 0; i < 100 && result == KX_ERROR_INPUT_VIDEO_NOSIGNAL; ++i) {
            if ((result = kx_fifo_getbuffer(kx_, fifo_, &buffer, nullptr, 0)) ==
                KX_ERROR_INPUT_VIDEO_NOSIGNAL)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return result;
    }
    kx_fifo_info info()
    {
        kx_fifo_info info{};
        EXPECT_EQ(kx_fifo_status(kx_, fifo_, &info), KX_OK);
        return info;
    }
    kx_fifo *fifo() { return fifo_; }

private:
    kx_handle kx_;
    kx_fifo *fifo_ = nullptr;
};

class NetJack : public ::testing::Test {
protected:
    void open(const std::string &config, int mode)
    {
        kx_ = kxtest::open_reset("state=none," + config);
        ASSERT_NE(kx_, nullptr);
        ASSERT_EQ(kx_option_set(kx_, KX_OPTION_VIDEOMODE, mode), KX_OK);
    }
    void TearDown() override
    {
        if (kx_)
            kx_close(kx_);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    kx_handle kx_ = nullptr;
};

// The numbers in order of their first showing, each once, pattern left out;
// false when a number comes back after a later one.
bool in_order(const std::vector<uint32_t> &numbers, std::vector<uint32_t> &distinct)
{
    for (uint32_t n : numbers) {
        if (n == 0)
            continue;
        if (!distinct.empty() && n < distinct.back())
            return false;
        if (distinct.empty() || n != distinct.back())
            distinct.push_back(n);
    }
    return true;
}

TEST_F(NetJack, FramesCrossWholeInOrder)
{
    for (const Mode &mode : {kPal25p8, kPal25p10, kPal10}) {
        SCOPED_TRACE(mode.name);
        const uint16_t port = free_port();
        open(sending(0, 0, port) + "," + receiving(0, 1, port), mode.word);
        constexpr uint32_t kFrames = 12;
        {
            Fifo input(kx_, 1), output(kx_, 0);
            ASSERT_EQ(kx_fifo_start(kx_, input.fifo()), KX_OK);
            output.play(mode, 1, kFrames);
            const auto numbers = input.record(mode, kFrames + 40, kFrames, kFrames);
            std::vector<uint32_t> distinct;
            EXPECT_TRUE(in_order(numbers, distinct)) << testing::PrintToString(numbers);
            // Every frame arrives whole (the first may be missed while the
            // receiver starts; a late process may skip one).
            if (kRealTime)
                EXPECT_GE(distinct.size(), kFrames - 2) << testing::PrintToString(numbers);
            if (kRealTime)
                EXPECT_EQ(distinct.back(), kFrames) << testing::PrintToString(numbers);
            EXPECT_EQ(info_word(input.info(), kSignalWord), 1);
        }
        kx_close(kx_);
        kx_ = nullptr;
    }
}

// The output stops: within a few frames the input shows the pattern and
// its signal flag clears.
TEST_F(NetJack, SenderThatStopsLeavesThePattern)
{
    const Mode mode = kPal25p8;
    const uint16_t port = free_port();
    open(sending(0, 0, port) + "," + receiving(0, 1, port), mode.word);
    Fifo input(kx_, 1);
    ASSERT_EQ(kx_fifo_start(kx_, input.fifo()), KX_OK);
    {
        Fifo output(kx_, 0);
        output.play(mode, 1, 4);
        const auto numbers = input.record(mode, 40, 4, 4);
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), 4u), numbers.end())
            << testing::PrintToString(numbers);
    } // the output's FIFO goes: the jack goes dark
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // What was captured before is handed out first; then three patterns in a row.
    std::vector<uint32_t> after;
    for (int i = 0;
         i < 60 && (after.size() < 3 || std::count(after.end() - 3, after.end(), 0u) != 3); ++i) {
        const auto more = input.record(mode, 1, 4);
        after.insert(after.end(), more.begin(), more.end());
    }
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(std::count(after.end() - 3, after.end(), 0u), 3) << testing::PrintToString(after);
    EXPECT_EQ(info_word(input.info(), kSignalWord), 0);
    // The pattern, not the last frame, fills the buffers.
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(input.get(buffer), KX_OK);
    EXPECT_EQ(buffer_number(mode, *buffer, 4), 0u);
    const auto *bytes = reinterpret_cast<const uint8_t *>(buffer->video[0].addr);
    EXPECT_NE(std::count(bytes, bytes + 1440, bytes[0]), 1440); // bars, not a flat field
    EXPECT_EQ(kx_fifo_putbuffer(kx_, input.fifo(), buffer, nullptr), KX_OK);
}

// A sender of another format (card 1 in 10 bits, the input in 8): refused
// with the FIFO's mismatch word, the pattern in its buffers, never a frame
// built of the other format's bytes.
TEST_F(NetJack, SenderOfAnotherFormatIsRefused)
{
    const uint16_t port = free_port();
    open("cards=2," + sending(1, 0, port) + "," + receiving(0, 1, port), kPal25p8.word);
    kx_handle other = kx_open("PCI,card=1");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(kx_option_set(other, KX_OPTION_VIDEOMODE, kPal25p10.word), KX_OK);
    {
        Fifo input(kx_, 1), output(other, 0);
        ASSERT_EQ(kx_fifo_start(kx_, input.fifo()), KX_OK);
        output.play(kPal25p10, 1, 10);
        // Card 1 plays as its requests bring its engines up to the tick.
        std::atomic<bool> recorded{false};
        std::thread player([&] {
            while (!recorded) {
                output.info();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // Until the input reports the other raster (a slow process takes a while).
        std::vector<uint32_t> numbers;
        kx_fifo_info info{};
        for (int i = 0; i < 60 && info_word(info, kMismatchWord) != 1; ++i) {
            const auto more = input.record(kPal25p8, 1, 10);
            numbers.insert(numbers.end(), more.begin(), more.end());
            info = input.info();
        }
        recorded = true;
        player.join();
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 0u), long(numbers.size()));
        EXPECT_EQ(info_word(info, kMismatchWord), 1);
        EXPECT_EQ(info_word(info, kSignalWord), 1); // a signal, of another raster
    }
    kx_close(other);
}

// Through a relay that loses, duplicates and reorders packets, with a
// stranger sending to the input's port: frames stay in order, every pixel
// of a frame is its own or an earlier frame's, lost packets count as drops,
// and the stranger's datagrams change nothing.
TEST_F(NetJack, SurvivesTheNetwork)
{
    const Mode mode = kPal25p8;
    const uint16_t port = free_port();
    Relay relay(port, {2000, 11, 7});
    open(sending(0, 0, relay.port()) + "," + receiving(0, 1, port, relay.source_port()), mode.word);
    std::atomic<bool> done{false};
    std::thread stranger([&] {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to = loopback(port);
        std::vector<uint8_t> junk(1400, 0xff);
        junk[0] = 0x80;
        junk[1] = 96 | 0x80; // RTP, the video payload type, the marker
        while (!done) {
            sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(fd);
    });
    constexpr uint32_t kFrames = 24;
    {
        Fifo input(kx_, 1), output(kx_, 0);
        ASSERT_EQ(kx_fifo_start(kx_, input.fifo()), KX_OK);
        std::vector<std::vector<uint8_t>>
            reference; // before playing: the board plays as it is asked
        for (uint32_t n = 1; n <= kFrames; ++n)
            reference.push_back(wire_frame(mode, n));
        output.play(mode, 1, kFrames);
        std::vector<uint32_t> whole;
        unsigned mixed = 0;
        for (unsigned i = 0; i < kFrames + 40 && (whole.empty() || whole.back() != kFrames); ++i) {
            kx_fifo_buffer *buffer = nullptr;
            ASSERT_EQ(input.get(buffer), KX_OK);
            if (const uint32_t number = buffer_number(mode, *buffer, kFrames)) {
                whole.push_back(number);
            } else if (!whole.empty()) {
                // Not whole: what packets were lost kept earlier pixels. (A
                // stream slower than real time may go stale: the pattern.)
                const bool mix = mix_of_earlier(wire_of_buffer(mode, *buffer), reference);
                EXPECT_TRUE(mix || !kRealTime) << "buffer " << i;
                mixed += mix;
            }
            ASSERT_EQ(kx_fifo_putbuffer(kx_, input.fifo(), buffer, nullptr), KX_OK);
        }
        std::vector<uint32_t> distinct;
        EXPECT_TRUE(in_order(whole, distinct)) << testing::PrintToString(whole);
        if (kRealTime)
            EXPECT_GE(distinct.size(), kFrames / 3) << testing::PrintToString(whole);
        EXPECT_GT(relay.dropped(), 0u);
        // A frame that lost a packet is one the FIFO counts as dropped.
        EXPECT_GE(info_word(input.info(), 5), 1);
        EXPECT_GE(mixed, 1u);
    }
    done = true;
    stranger.join();
}

} // namespace
