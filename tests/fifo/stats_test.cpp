// The statistics of FIFO streams on the virtual board's loopback: frames,
// the board's drops and repeats, late frames, the buffer level and the DMA
// work, as kx_fifo_stats reports them.
#include "support/fifo_stream.h"
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using kxtest::FifoStream;

class FifoStats : public ::testing::Test {
protected:
    void open(const std::string &config = "", int bdma = 0, int nframes = 8)
    {
        stream.reset();
        if (kx)
            kx_close(kx);
        kx = kxtest::open_reset("state=none,clock=fast" + config);
        ASSERT_NE(kx, nullptr);
        stream = std::make_unique<FifoStream>(kx, 0, 1, bdma, nframes);
        ASSERT_TRUE(stream->ready());
    }
    void TearDown() override
    {
        stream.reset();
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    kx_stream_stats stats_of(kx_fifo *fifo)
    {
        kx_stream_stats s{};
        s.size = sizeof s;
        EXPECT_EQ(kx_fifo_stats(kx, fifo, &s), KX_OK);
        return s;
    }
    // Plays `lead` frames, starts, then records `frames` while keeping the
    // output `lead` frames ahead.
    void run(int lead, int frames)
    {
        uint32_t played = 0;
        for (; played < static_cast<uint32_t>(lead); ++played)
            ASSERT_EQ(stream->play(played + 1), KX_OK);
        ASSERT_EQ(stream->start(), KX_OK);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(stream->record().result, KX_OK);
            kx_fifo_info info{};
            while (kx_fifo_status(kx, stream->output(), &info) == KX_OK && info.driver2[0] < lead)
                ASSERT_EQ(stream->play(++played), KX_OK);
        }
        played_ = played;
    }
    kx_handle kx = nullptr;
    std::unique_ptr<FifoStream> stream;
    uint32_t played_ = 0;
};

TEST_F(FifoStats, CountTheFramesOfALoopback)
{
    open();
    kx_stream_stats out = stats_of(stream->output()), in = stats_of(stream->input());
    EXPECT_EQ(out.size, sizeof out);
    EXPECT_EQ(out.kind, static_cast<uint32_t>(KX_STREAM_FIFO));
    EXPECT_EQ(out.jack, 0);
    EXPECT_EQ(out.input, 0);
    EXPECT_EQ(in.jack, 1);
    EXPECT_EQ(in.input, 1);
    EXPECT_EQ(out.frames, 0u);
    EXPECT_EQ(out.buffers, 8);

    run(4, 20);
    out = stats_of(stream->output());
    in = stats_of(stream->input());
    EXPECT_EQ(out.frames, played_);
    EXPECT_EQ(in.frames, 20u);
    EXPECT_EQ(out.dropped, 0u);
    EXPECT_EQ(out.repeated, 0u);
    EXPECT_EQ(in.dropped, 0u);
    EXPECT_EQ(out.late, 0u);
    EXPECT_EQ(in.late, 0u);
    EXPECT_EQ(out.buffered, 4);   // kept four ahead
    EXPECT_EQ(in.buffered, 0);    // collected as they came
    EXPECT_EQ(out.dma_bytes, 0u); // mapped: nothing moves by DMA
    EXPECT_EQ(in.dma_bytes, 0u);
    EXPECT_GT(in.tick, 0u);
    kx_fifo_info info{};
    ASSERT_EQ(kx_fifo_status(kx, stream->input(), &info), KX_OK);
    EXPECT_EQ(in.tick, static_cast<uint64_t>(info.driver2[2]));
}

// The board's faults and an application that falls behind show in the
// counts of the stream they hit.
TEST_F(FifoStats, DropsUnderTheFaultsAndRepeatsOnUnderrun)
{
    struct Case {
        const char *faults;
        bool output_dropped, input_dropped;
    };
    const Case cases[] = {
        {",drop_output=5", true, false},
        {",drop_input=4", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.faults);
        open(c.faults);
        run(4, 20);
        kx_stream_stats out = stats_of(stream->output()), in = stats_of(stream->input());
        EXPECT_EQ(out.dropped > 0, c.output_dropped);
        EXPECT_EQ(in.dropped > 0, c.input_dropped);
        EXPECT_EQ(out.repeated, 0u); // the output never ran dry
        kx_fifo_info info{};
        ASSERT_EQ(kx_fifo_status(kx, stream->output(), &info), KX_OK);
        EXPECT_EQ(out.dropped + out.repeated, static_cast<uint64_t>(info.dropped));
    }

    // One frame queued, then the application stops feeding: every frame
    // tick after it shows that frame again.
    open();
    ASSERT_EQ(stream->play(1), KX_OK);
    ASSERT_EQ(stream->start(), KX_OK);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(stream->record().result, KX_OK);
    kx_stream_stats out = stats_of(stream->output());
    EXPECT_EQ(out.frames, 1u);
    EXPECT_GE(out.repeated, 8u);
    EXPECT_EQ(out.dropped, 0u);
    EXPECT_EQ(out.buffered, 0);
}

// A frame handed back after the tick it was due is late, on either side.
TEST_F(FifoStats, FramesHandedOverAfterTheirTickAreLate)
{
    open();
    ASSERT_EQ(stream->play(1), KX_OK);
    ASSERT_EQ(stream->start(), KX_OK);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, stream->output(), &buffer, nullptr, 0), KX_OK);
    for (int i = 0; i < 6; ++i) // the input's frames pile up meanwhile
        ASSERT_EQ(kx_fifo_vsyncwait(kx, stream->input()), KX_OK);
    ASSERT_EQ(kx_fifo_putbuffer(kx, stream->output(), buffer, nullptr), KX_OK);
    ASSERT_EQ(stream->record().result, KX_OK); // captured ticks ago
    kx_stream_stats out = stats_of(stream->output()), in = stats_of(stream->input());
    EXPECT_EQ(out.frames, 2u);
    EXPECT_EQ(out.late, 1u);
    EXPECT_EQ(in.frames, 1u);
    EXPECT_EQ(in.late, 1u);
    EXPECT_GT(in.buffered, 0);
}

TEST_F(FifoStats, DmaModeCountsTheBytesMoved)
{
    open("", 1);
    run(3, 6);
    kx_stream_stats out = stats_of(stream->output()), in = stats_of(stream->input());
    ASSERT_GT(out.frames, 0u);
    EXPECT_GT(out.dma_bytes, 0u);
    EXPECT_EQ(out.dma_bytes % out.frames, 0u); // every frame the same bytes
    EXPECT_EQ(in.dma_bytes, out.dma_bytes / out.frames * in.frames);
    EXPECT_GT(out.dma_ns, 0u);
    EXPECT_GT(out.last_dma_ns, 0u);
    EXPECT_LE(out.last_dma_ns, out.dma_ns);
}

// Another thread reads the statistics while the streams run, on either kind
// of handle.
TEST_F(FifoStats, ReadWhileStreamingOnEitherDeviceType)
{
    for (const char *config : {"", ",devtype=6"}) {
        SCOPED_TRACE(config);
        open(config, 1);
        std::atomic<bool> done{false};
        uint64_t last = 0;
        bool monotonic = true;
        std::thread reader([&] {
            while (!done) {
                kx_stream_stats s{};
                s.size = sizeof s;
                if (kx_fifo_stats(kx, stream->output(), &s) != KX_OK)
                    continue;
                monotonic = monotonic && s.frames >= last;
                last = s.frames;
            }
        });
        run(3, 15);
        done = true;
        reader.join();
        EXPECT_TRUE(monotonic);
        kx_stream_stats out = stats_of(stream->output());
        EXPECT_EQ(out.frames, played_);
        EXPECT_GT(out.dma_bytes, 0u);
    }
}

TEST_F(FifoStats, ResetStartsTheCountsAgain)
{
    open();
    run(3, 5);
    ASSERT_EQ(kx_fifo_reset(kx, stream->output()), KX_OK);
    kx_stream_stats out = stats_of(stream->output());
    EXPECT_EQ(out.frames, 0u);
    EXPECT_EQ(out.dropped, 0u);
}

// The record's size says how much the caller's build knows; the stream
// checks are the FIFO's own.
TEST_F(FifoStats, RecordSizesAndRefusals)
{
    open();
    struct Case {
        uint32_t size, filled;
    };
    const Case cases[] = {{8, 8}, {12, 12}, {15, 12}, {16, 16}, {88, 88}, {200, 88}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        unsigned char bytes[256];
        std::memset(bytes, 0xee, sizeof bytes);
        auto *s = reinterpret_cast<kx_stream_stats *>(bytes);
        s->size = c.size;
        ASSERT_EQ(kx_fifo_stats(kx, stream->input(), s), KX_OK);
        EXPECT_EQ(s->size, c.filled);
        EXPECT_EQ(s->kind, static_cast<uint32_t>(KX_STREAM_FIFO));
        EXPECT_EQ(bytes[c.filled], 0xee); // nothing written past what was filled
    }
    kx_stream_stats s{};
    s.size = sizeof s;
    EXPECT_EQ(kx_fifo_stats(kx, stream->input(), nullptr), KX_ERROR_PARAMETER);
    s.size = 7;
    EXPECT_EQ(kx_fifo_stats(kx, stream->input(), &s), KX_ERROR_PARAMETER);
    s.size = sizeof s;
    EXPECT_EQ(kx_fifo_stats(nullptr, stream->input(), &s), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_fifo_stats(kx, nullptr, &s), KX_ERROR_KXNULL);
    kx_fifo *ended = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &ended, 2, 0, 0, 0, 4), KX_OK);
    ASSERT_EQ(kx_fifo_free(kx, ended), KX_OK);
    EXPECT_EQ(kx_fifo_stats(kx, ended, &s), KX_ERROR_KXMAGIC);
}

} // namespace
