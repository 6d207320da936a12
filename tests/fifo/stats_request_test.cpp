// The statistics cost no request of their own while a FIFO streams: a
// frame's exchange sends what it sent before, and reading them is one status
// request whose answer words the record takes.
#include "fifo/fifo_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::FifoTest;

constexpr unsigned kStatus = 55;

// The command and sub-code of every request, in order.
std::vector<std::string> commands_of(const std::vector<kxtest::Request> &requests)
{
    std::vector<std::string> out;
    for (const kxtest::Request &r : requests)
        out.push_back(std::to_string(r.command()) + "/" + std::to_string(r.word(5)));
    return out;
}

struct Host {
    alignas(4096) uint8_t bytes[0x30000];
};

class StatsRequests : public FifoTest, public ::testing::WithParamInterface<int> {};

// Mapped and DMA mode, output and input: every frame sends the exchange's
// requests alone (an output asks the tick, takes and queues; an input takes
// and gives back), and in DMA mode moves its data.
TEST_P(StatsRequests, AFrameSendsOnlyItsExchange)
{
    const int bdma = GetParam();
    static Host host;
    for (int jack : {0, 1}) {
        SCOPED_TRACE(jack);
        kx_fifo *fifo = open_fifo(jack, bdma);
        const std::vector<std::string> expected =
            jack == 0 ? std::vector<std::string>{"54/12", "54/1", "54/2"}
                      : std::vector<std::string>{"54/1", "54/2"};
        size_t moved_per_frame = 0;
        for (int frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(frame);
            board.next_buffer = frame % 4;
            driver.clear();
            kx_fifo_buffer *buffer = nullptr;
            ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
            buffer->dma.addr = reinterpret_cast<char *>(host.bytes);
            buffer->dma.size = sizeof host.bytes;
            ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
            EXPECT_EQ(commands_of(driver.requests()), expected);
            if (frame == 0)
                moved_per_frame = driver.transfers().size();
            EXPECT_EQ(driver.transfers().size(), moved_per_frame);
        }
        EXPECT_EQ(moved_per_frame > 0, bdma != 0);

        kx_stream_stats stats{};
        stats.size = sizeof stats;
        driver.clear();
        ASSERT_EQ(kx_fifo_stats(kx, fifo, &stats), KX_OK);
        ASSERT_EQ(driver.requests().size(), 1u);
        EXPECT_EQ(driver.requests()[0].command(), kStatus);
        EXPECT_EQ(driver.requests()[0].word(4), static_cast<uint32_t>(jack));
        EXPECT_EQ(stats.frames, 6u);
        EXPECT_EQ(stats.dma_bytes > 0, bdma != 0);
        EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, StatsRequests, ::testing::Values(0, 1));

// The status request: 108 bytes naming the jack; the record takes the
// board's drops less its repeats, the repeats, the frames waiting, the
// ring's buffers and the tick now.
TEST_F(FifoTest, StatsTakeTheStatusAnswer)
{
    kx_fifo *fifo = open_fifo(2);
    kxtest::Answer status;
    status.words = {{5, 9}, {6, 4}, {8, 3}, {9, 1234}, {21, 2}};
    driver.clear();
    driver.script(status);
    kx_stream_stats stats{};
    stats.size = sizeof stats;
    ASSERT_EQ(kx_fifo_stats(kx, fifo, &stats), KX_OK);
    auto block = kxtest::empty_block(108, driver.key, kStatus);
    block[4] = 2;
    ASSERT_EQ(driver.requests().size(), 1u);
    EXPECT_EQ(driver.requests()[0].words, block);
    EXPECT_EQ(stats.size, sizeof stats);
    EXPECT_EQ(stats.kind, static_cast<uint32_t>(KX_STREAM_FIFO));
    EXPECT_EQ(stats.jack, 2);
    EXPECT_EQ(stats.input, 0);
    EXPECT_EQ(stats.dropped, 7u);
    EXPECT_EQ(stats.repeated, 2u);
    EXPECT_EQ(stats.buffered, 3);
    EXPECT_EQ(stats.buffers, 4);
    EXPECT_EQ(stats.tick, 1234u);

    // A failed status request leaves the caller's record alone.
    kx_stream_stats before;
    std::memset(&before, 0x77, sizeof before);
    before.size = sizeof before;
    stats = before;
    driver.script(KX_ERROR_FIFOCLOSED);
    EXPECT_EQ(kx_fifo_stats(kx, fifo, &stats), KX_ERROR_FIFOCLOSED);
    EXPECT_EQ(std::memcmp(&stats, &before, sizeof stats), 0);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace
