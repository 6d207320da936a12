// Two threads stream on two jack pairs of one handle while others
// configure the board (options, the video mode's sample format, jack
// options, the memory setup), poll it (board and FIFO status, the tick) and
// read its trace log back, with tracing on: nothing deadlocks (a watchdog
// fails the test instead of letting it hang), no frame is lost or
// duplicated, every traced call leaves one whole line both in the debugger
// output and in the board's log, the tick never goes back, and the
// mapping's use count comes back to zero.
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

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kxtest::FifoStream;
using kxtest::Recorded;

constexpr uint32_t kFrames = 120;
constexpr uint32_t kPrefill = 6;
constexpr auto kWatchdog = std::chrono::seconds(90);

// Every trace line of the library, as the report handler receives it and
// as the board's debug log gives it back. A writer waits while 8 KiB of
// lines have not been read back yet, so the board's log (16 KiB) never
// overflows and each line written can be found in it.
class TraceLines {
public:
    TraceLines() { kx_report_install(&TraceLines::handler, this); }
    ~TraceLines() { kx_report_install(nullptr, nullptr); }

    // Reads what the board's log holds.
    int drain(kx_handle kx)
    {
        int count = 0;
        int result = kx_debugprint(kx, buffer_, sizeof buffer_, &count);
        std::lock_guard lock(mutex_);
        if (result == KX_OK) {
            pending_.append(buffer_, static_cast<size_t>(count));
            for (size_t end; (end = pending_.find('\n')) != std::string::npos;
                 pending_.erase(0, end + 1))
                logged_.push_back(pending_.substr(0, end + 1));
        }
        drained_ += static_cast<size_t>(count);
        return result;
    }
    // The lines written, the lines logged (each sorted), and what is left
    // of a line the log did not end.
    std::vector<std::string> written() const { return sorted(written_); }
    std::vector<std::string> logged() const { return sorted(logged_); }
    std::string unfinished() const
    {
        std::lock_guard lock(mutex_);
        return pending_;
    }
    unsigned reports() const { return reports_; }

private:
    static constexpr size_t kUnread = 8192;

    static void handler(void *context, int kind, const char *, const char *text)
    {
        auto *self = static_cast<TraceLines *>(context);
        if (kind != KX_REPORT_DEBUG) {
            ++self->reports_;
            return;
        }
        const size_t length = std::strlen(text);
        while (self->written_bytes_.load() - self->drained_.load() > kUnread)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        self->written_bytes_ += length;
        std::lock_guard lock(self->mutex_);
        self->written_.emplace_back(text, length);
    }
    std::vector<std::string> sorted(const std::vector<std::string> &lines) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> copy = lines;
        std::sort(copy.begin(), copy.end());
        return copy;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> written_, logged_;
    std::string pending_;
    std::atomic<size_t> written_bytes_{0}, drained_{0};
    std::atomic<unsigned> reports_{0};
    char buffer_[16384];
};

// A whole trace line: a function's name first, one line feed, at the end.
bool whole(const std::string &line)
{
    return line.rfind("kx_", 0) == 0 && line.find('\n') == line.size() - 1;
}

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

// On both device types: the handle served directly, and by the second backend.
class FifoStress : public testing::TestWithParam<int> {};

TEST_P(FifoStress, TwoStreamsWhileOthersConfigurePollAndTraceOneHandle)
{
    kxtest::Watchdog watchdog(kWatchdog, "the FIFO stress test");
    // Configuration and FIFO calls trace when they succeed too.
    setenv("ZAQ_VIRTUAL",
           ("state=none,clock=fast,trace=0x0a,devtype=" + std::to_string(GetParam())).c_str(), 1);
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK); // PAL: two fields a frame
    kxtest::read_log(kx);
    TraceLines trace;

    {
        FifoStream first(kx, 0, 1, KX_FIFO_MAPPED, 16), second(kx, 2, 3, KX_FIFO_DMA, 16);
        ASSERT_TRUE(first.ready());
        ASSERT_TRUE(second.ready());
        Outcome outcomes[2];
        std::atomic<int> streaming{2};
        std::atomic<unsigned> polls{0};
        std::barrier<> frame(2);
        std::atomic<int> poll_error{KX_OK}, configure_error{KX_OK}, drain_error{KX_OK};
        std::atomic<int> tick_went_back{0};

        std::thread poll([&] {
            kx_fifo *fifos[] = {first.output(), first.input(), second.output(), second.input()};
            int last_tick = 0;
            while (streaming.load() > 0) {
                for (kx_fifo *fifo : fifos) {
                    kx_fifo_info info{};
                    int result = kx_fifo_status(kx, fifo, &info);
                    if (result != KX_OK)
                        poll_error = result;
                }
                // (Not kx_status: its VTR part lets a tick of the fast
                // clock pass, as a poll of the VTR does.)
                kx_jack_status_info jack{};
                if (int result = kx_jack_status(kx, static_cast<int>(polls % 4), &jack))
                    poll_error = result;
                uint8_t raster[256];
                if (int result = kx_raster_status(kx, 0, raster, sizeof raster, nullptr, 0))
                    poll_error = result;
                int tick = 0;
                if (int result = kx_query(kx, KX_QUERY_TICK, 0, &tick))
                    poll_error = result;
                if (tick < last_tick)
                    tick_went_back = tick;
                last_tick = tick;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        std::thread drain([&] {
            while (streaming.load() > 0)
                if (int result = trace.drain(kx))
                    drain_error = result;
        });
        std::thread configure([&] {
            while (streaming.load() > 0) {
                int value = 0;
                kx_query(kx, KX_QUERY_TEMPERATURE, 0, &value);
                // The sample format of the card's mode changes, its rate
                // does not: the running FIFOs keep the layout they began with.
                if (int result = kx_videomode(kx, polls % 2 ? 0x02000000 : 0))
                    configure_error = result;
                if (int result = kx_option_set(kx, KX_OPTION_SYNCMODE, static_cast<int>(polls % 2)))
                    configure_error = result;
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
        poll.join();
        drain.join();

        EXPECT_EQ(poll_error.load(), KX_OK);
        EXPECT_EQ(configure_error.load(), KX_OK);
        EXPECT_EQ(drain_error.load(), KX_OK);
        EXPECT_EQ(tick_went_back.load(), 0);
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

    // Each line traced went whole to the debugger output and to the board.
    EXPECT_EQ(trace.drain(kx), KX_OK);
    EXPECT_EQ(trace.unfinished(), "");
    EXPECT_EQ(trace.reports(), 0u);
    std::vector<std::string> written = trace.written(), logged = trace.logged();
    EXPECT_GT(written.size(), 6u * kFrames);
    EXPECT_EQ(std::count_if(written.begin(), written.end(), whole),
              static_cast<long>(written.size()));
    EXPECT_TRUE(written == logged)
        << written.size() << " lines written, " << logged.size() << " logged";
    kx_close(kx);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, FifoStress, testing::Values(0, 6),
                         [](const testing::TestParamInfo<int> &info) {
                             return "devtype" + std::to_string(info.param);
                         });

} // namespace
