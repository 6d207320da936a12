// Two threads stream on two jack pairs of one handle while a third
// configures the board and polls the FIFOs: nothing deadlocks (a watchdog
// fails the test instead of letting it hang), no frame is lost or
// duplicated, and the mapping's use count comes back to zero.
//
// The board runs its fast clock: time moves only when a request waits, so
// however slowly a thread runs (a loaded machine, a sanitizer) no stream
// falls behind the clock. The two streaming threads meet once a frame, so
// each frame's tick passes with both outputs fed.
#include "support/fifo_stream.h"
#include "support/virtual_board.h"
#include "support/watchdog.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kxtest::FifoStream;
using kxtest::Recorded;

constexpr uint32_t kFrames = 120;
constexpr uint32_t kPrefill = 6;
constexpr auto kWatchdog = std::chrono::seconds(90);

struct Outcome {
    std::vector<uint32_t> numbers;
    unsigned broken = 0;
    int error = KX_OK;
    kx_fifo_info output{}, input{};
};

// Plays numbered frames and records them until kFrames have come back.
void stream_frames(kx_handle kx, FifoStream &stream, Outcome &outcome, std::barrier<> &frame)
{
    // However this stream ends, the other one no longer waits for it.
    struct Leave {
        std::barrier<> &frame;
        ~Leave() { frame.arrive_and_drop(); }
    } leave{frame};
    uint32_t played = 0;
    for (; played < kPrefill; ++played)
        if ((outcome.error = stream.play(played + 1)) != KX_OK)
            return;
    if ((outcome.error = stream.start()) != KX_OK)
        return;
    while (outcome.numbers.size() < kFrames) {
        frame.arrive_and_wait();
        Recorded r = stream.record();
        if ((outcome.error = r.result) != KX_OK)
            return;
        if (r.played) {
            outcome.numbers.push_back(r.number);
            outcome.broken += !r.intact;
        }
        if ((outcome.error = stream.play(++played)) != KX_OK)
            return;
    }
    kx_fifo_status(kx, stream.output(), &outcome.output);
    kx_fifo_status(kx, stream.input(), &outcome.input);
}

TEST(FifoStress, TwoStreamsAndAConfiguringThreadOnOneHandle)
{
    kxtest::Watchdog watchdog(kWatchdog, "the FIFO stress test");
    setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK); // PAL: two fields a frame

    {
        FifoStream first(kx, 0, 1, KX_FIFO_MAPPED, 16), second(kx, 2, 3, KX_FIFO_DMA, 16);
        ASSERT_TRUE(first.ready());
        ASSERT_TRUE(second.ready());
        Outcome outcomes[2];
        std::atomic<int> streaming{2};
        std::atomic<unsigned> polls{0};
        std::barrier<> frame(2);
        std::atomic<int> poll_error{KX_OK};

        std::thread configure([&] {
            kx_fifo *fifos[] = {first.output(), first.input(), second.output(), second.input()};
            while (streaming.load() > 0) {
                for (kx_fifo *fifo : fifos) {
                    kx_fifo_info info{};
                    int result = kx_fifo_status(kx, fifo, &info);
                    if (result != KX_OK)
                        poll_error = result;
                }
                int value = 0;
                kx_query(kx, KX_QUERY_TEMPERATURE, 0, &value);
                kx_jack_option_set(kx, polls % 4, KX_OPTION_AUDIOBITS, 32);
                kx_jack_memory_info records[4] = {};
                void *info[4] = {&records[0], &records[1], &records[2], &records[3]};
                kx_jack_memorysetup(kx, 1, info, 4, nullptr, 0);
                kx_fifo_configinfo config{};
                kx_fifo_configstatus(kx, nullptr, &config);
                ++polls;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::thread a([&] {
            stream_frames(kx, first, outcomes[0], frame);
            --streaming;
        });
        std::thread b([&] {
            stream_frames(kx, second, outcomes[1], frame);
            --streaming;
        });
        a.join();
        b.join();
        configure.join();

        EXPECT_EQ(poll_error.load(), KX_OK);
        EXPECT_GT(polls.load(), 10u);
        for (const Outcome &o : outcomes) {
            SCOPED_TRACE(&o == &outcomes[0] ? "jacks 0 and 1" : "jacks 2 and 3");
            ASSERT_EQ(o.error, KX_OK);
            ASSERT_EQ(o.numbers.size(), kFrames);
            for (uint32_t i = 0; i < kFrames; ++i)
                EXPECT_EQ(o.numbers[i], i + 1);
            EXPECT_EQ(o.broken, 0u);
            EXPECT_EQ(o.output.dropped, 0);
            EXPECT_EQ(o.input.dropped, 0);
        }
    }
    // Every FIFO gave its use of the mapping back.
    EXPECT_EQ(kx_mapmem_headeroffset(kx, 4096, nullptr), KX_ERROR_PROGRAM);
    kx_close(kx);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

} // namespace
