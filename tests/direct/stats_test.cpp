// The statistics of Direct API streams on the virtual board: frames, drops
// under the faults, repeats when the display stops, late frames and the DMA
// bytes of every frame.
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Memory from std::aligned_alloc has to go back through std::free; the default deleter of
// unique_ptr would use delete.
struct AlignedFree {
    void operator()(uint8_t *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, AlignedFree>;

class DirectStats : public ::testing::Test {
protected:
    // Closes first, so a test can open again with other faults and start from fresh counters.
    // `faults` is appended to the settings and must begin with a comma. A failing ASSERT leaves
    // this function only, not the test.
    void open(const std::string &faults = "")
    {
        close();
        kx = kxtest::open_reset("state=none,clock=fast" + faults);
        ASSERT_NE(kx, nullptr);
        kx_storage_info info{};
        // Both instances use the frame size of jack 0, for their buffers and for the expected DMA
        // bytes.
        ASSERT_EQ(kx_storage_status(kx, 0, nullptr, &info, sizeof info, KX_STORAGE_JACK), KX_OK);
        bytes = info.buffersize;
        ASSERT_EQ(kx_direct_init(kx, &display, "ZAQ", 0, 1, 0), KX_OK);
        ASSERT_EQ(kx_direct_init(kx, &record, "ZAQ", 1, 1, 0), KX_OK);
        // The old buffers are replaced only now that close() has freed the instances they were
        // bound to. The size is rounded up to a multiple of the alignment: 5000 bytes become (5000
        // + 4095) / 4096 * 4096 = 8192.
        for (Buffer *b : {&shown, &seen}) {
            b->reset(
                static_cast<uint8_t *>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096)));
            std::memset(b->get(), 0x40, bytes);
        }
        ASSERT_EQ(kx_direct_bind_buffer(kx, display, 0, shown.get(), static_cast<int>(bytes)),
                  KX_OK);
        ASSERT_EQ(kx_direct_bind_buffer(kx, record, 0, seen.get(), static_cast<int>(bytes)), KX_OK);
    }
    void close()
    {
        // The instances go before `kx`, which their free needs. Null handles are skipped, so
        // closing twice, or after a test freed one itself, does no harm.
        for (kx_direct_handle *d : {&display, &record})
            if (*d)
                EXPECT_EQ(kx_direct_free(kx, *d), KX_OK);
        display = record = nullptr;
        if (kx)
            kx_close(kx);
        kx = nullptr;
    }
    void TearDown() override
    {
        close();
        // Puts back settings without faults for the tests that follow in this process.
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    kx_stream_stats stats_of(kx_direct_handle direct)
    {
        kx_stream_stats s{};
        // The caller states the structure's size; too small a value is refused, as Refusals
        // checks.
        s.size = sizeof s;
        EXPECT_EQ(kx_direct_stats(kx, direct, &s), KX_OK);
        return s;
    }
    // Displays and records `frames` frames in turn.
    void run(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(kx_direct_display(kx, display, 0, 0, nullptr), KX_OK);
            ASSERT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK);
        }
    }

    kx_handle kx = nullptr;
    kx_direct_handle display = nullptr, record = nullptr;
    size_t bytes = 0;
    Buffer shown, seen;
};

TEST_F(DirectStats, CountFramesAndTheirDma)
{
    open();
    kx_stream_stats out = stats_of(display), in = stats_of(record);
    EXPECT_EQ(out.kind, static_cast<uint32_t>(KX_STREAM_DIRECT));
    EXPECT_EQ(out.jack, 0);
    EXPECT_EQ(out.input, 0);
    EXPECT_EQ(in.jack, 1);
    EXPECT_EQ(in.input, 1);
    EXPECT_EQ(out.buffers, 1);

    run(10);
    out = stats_of(display);
    in = stats_of(record);
    EXPECT_EQ(out.frames, 10u);
    EXPECT_EQ(in.frames, 10u);
    // Each frame moves the whole buffer once, so ten frames make exactly ten times its size.
    EXPECT_EQ(out.dma_bytes, 10 * bytes);
    EXPECT_EQ(in.dma_bytes, 10 * bytes);
    EXPECT_GT(out.dma_ns, 0u);
    EXPECT_LE(out.last_dma_ns, out.dma_ns);
    EXPECT_EQ(out.dropped, 0u);
    EXPECT_EQ(in.dropped, 0u);
    EXPECT_EQ(in.late, 0u);
    kx_direct_info info{};
    info.size = sizeof info;
    ASSERT_EQ(kx_direct_status(kx, record, &info), KX_OK);
    EXPECT_EQ(in.tick, static_cast<uint64_t>(info.tick));
}

TEST_F(DirectStats, DropsRepeatsAndLateFrames)
{
    struct Case {
        const char *faults;
        bool output_dropped, input_dropped;
    };
    // Each fault hits one direction. The other stream runs over the same twelve frames and must
    // count no drop.
    for (const Case &c :
         {Case{",drop_output=3", true, false}, Case{",drop_input=3", false, true}}) {
        SCOPED_TRACE(c.faults);
        open(c.faults);
        run(12);
        EXPECT_EQ(stats_of(display).dropped > 0, c.output_dropped);
        EXPECT_EQ(stats_of(record).dropped > 0, c.input_dropped);
    }

    // The display stops: its last frame shows again at every frame tick;
    // the input's frames wait meanwhile, and the newest is handed out next.
    open();
    run(2);
    kx_stream_stats before = stats_of(display);
    // Six frame ticks pass without a display. At least five repeats are required, which leaves one
    // tick of tolerance for where the waiting began.
    for (int i = 0; i < 6; ++i) {
        kx_vsync_info vsync{};
        vsync.size = sizeof vsync;
        ASSERT_EQ(kx_vsyncwait(kx, KX_VSYNC_FRAME, &vsync), KX_OK);
    }
    EXPECT_GE(stats_of(display).repeated, before.repeated + 5);
    EXPECT_GT(stats_of(record).buffered, 0);
    ASSERT_EQ(kx_direct_record(kx, record, 0, 0, nullptr), KX_OK);
    // Skipped frames count as dropped, not as late, and none stays buffered once the newest has
    // been handed out.
    kx_stream_stats in = stats_of(record);
    EXPECT_EQ(in.late, 0u);
    EXPECT_GT(in.dropped, 0u); // the frames skipped for the newest
    EXPECT_EQ(in.buffered, 0);

    // Requests that take longer than a frame: a displayed frame comes back
    // after the tick it was given.
    open(",delay_us=100000");
    run(3);
    EXPECT_EQ(stats_of(display).late, 3u);
}

TEST_F(DirectStats, Refusals)
{
    open();
    kx_stream_stats s{};
    s.size = 4;
    EXPECT_EQ(kx_direct_stats(kx, record, &s), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_direct_stats(kx, record, nullptr), KX_ERROR_PARAMETER);
    s.size = sizeof s;
    EXPECT_EQ(kx_direct_stats(nullptr, record, &s), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_direct_stats(kx, nullptr, &s), KX_ERROR_DIRECT_NULL);
    // Keeps the handle's value for the last check, while `record` is cleared so that close() does
    // not free it a second time.
    kx_direct_handle ended = record;
    ASSERT_EQ(kx_direct_free(kx, record), KX_OK);
    record = nullptr;
    EXPECT_EQ(kx_direct_stats(kx, ended, &s), KX_ERROR_DIRECT_INVALID);
}

} // namespace
