// Long-run correctness of FIFO streaming on the virtual board's fast clock,
// at 29.97 Hz and at 50 Hz:
// - numbered frames played on jack 0 come back on jack 1 once each, in order
//   and intact, captured one frame after the tick they played at;
// - each frame carries the audio of the board time it lasts, so the samples
//   add up to exactly 48 kHz times the elapsed board time (8008 every five
//   frames at 29.97 Hz);
// - jack 3, without a cable, shows the board's own running timecode:
//   drop-frame counting at 29.97 Hz, one frame a frame at 50 Hz;
// - ticks and clocks only go forward, no frame is dropped, and the process's
//   memory and the board's allocations stay flat.
//
//   zaqoem_soak [--frames N] [GoogleTest flags]
//
// runs N frames per rate (default 20000; a million is about nine hours of
// board time at 29.97 Hz).
#include "support/fifo_stream.h"
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

uint64_t g_frames = 20000;

constexpr uint32_t kPrefill = 4;
constexpr int kPatternJack = 3; // no cable feeds it
constexpr uint64_t kAudioRate = 48000;
// RSS may wander by a few pages (allocator bookkeeping, lazily touched
// stacks), never by a frame's worth.
constexpr long kRssSlackBytes = 2 << 20;

struct Rate {
    const char *name;
    int mode;           // an 8-bit video mode of the rate
    uint32_t fields;    // ticks a frame lasts
    uint32_t tc_fps;    // timecode frames per second
    uint32_t group;     // frames per timecode frame (pairs at 50 Hz)
    uint64_t numerator; // frame rate numerator / denominator
    uint64_t denominator;
    bool drop_frame;
    uint32_t cadence; // frames after which the sample count repeats
};

// The index of the first sample of field tick `tick` in the 48 kHz stream:
// 48 kHz times the board time at which the tick begins, rounded down.
uint64_t sample_at(const Rate &rate, uint64_t tick)
{
    return tick * kAudioRate * rate.denominator / (rate.numerator * rate.fields);
}

uint32_t bcd(uint32_t value) { return (value / 10) << 4 | value % 10; }
uint32_t unbcd(uint32_t byte) { return (byte >> 4) * 10 + (byte & 0xf); }

// The timecode of the frame after `tc`'s: at 29.97 Hz drop-frame counting
// leaves out frames 0 and 1 of every minute but each tenth; at 50 Hz the
// count goes by pairs of frames, bit 7 marking a pair's second frame.
uint32_t next_timecode(const Rate &rate, uint32_t tc)
{
    constexpr uint32_t kSecondOfPair = 0x80;
    if (rate.group == 2 && !(tc & kSecondOfPair))
        return tc | kSecondOfPair;
    uint32_t h = unbcd(tc >> 24 & 0x3f), m = unbcd(tc >> 16 & 0x7f), s = unbcd(tc >> 8 & 0x7f),
             f = unbcd(tc & 0x3f);
    if (++f == rate.tc_fps) {
        f = 0;
        if (++s == 60) {
            s = 0;
            if (++m == 60) {
                m = 0;
                h = (h + 1) % 24;
            }
        }
    }
    if (rate.drop_frame && s == 0 && f < 2 && m % 10 != 0)
        f = 2;
    return bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | bcd(f) | (rate.drop_frame ? 0x40 : 0);
}

// The timecode of frame `frame` counted from midnight, step by step.
uint32_t timecode_of_frame(const Rate &rate, uint64_t frame)
{
    uint32_t tc = rate.drop_frame ? 0x40 : 0;
    for (uint64_t i = 0; i < frame; ++i)
        tc = next_timecode(rate, tc);
    return tc;
}

long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The board's own account of its allocations ("debugoption: memory: N
// regions, B bytes").
std::string board_allocations(kx_handle kx)
{
    kxtest::read_log(kx);
    EXPECT_EQ(kx_debugoption(kx, "memory"), KX_OK);
    std::string log = kxtest::read_log(kx);
    size_t at = log.find("memory: ");
    return at == std::string::npos ? log : log.substr(at, log.find('\n', at) - at);
}

// What the input without a cable showed: the board's timecode and tone.
struct Pattern {
    int result = KX_OK;
    uint32_t timecode = 0;
    int tick = 0;
    uint32_t samples = 0;
};

Pattern record_pattern(kx_handle kx, kx_fifo *fifo)
{
    Pattern p;
    kx_fifo_buffer *buffer = nullptr;
    if ((p.result = kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0)) != KX_OK)
        return p;
    p.timecode = static_cast<uint32_t>(buffer->ltc_tc);
    p.tick = buffer->tick;
    p.samples = static_cast<uint32_t>(buffer->audio[0].size) / 8;
    p.result = kx_fifo_putbuffer(kx, fifo, buffer, nullptr);
    return p;
}

class Soak : public ::testing::TestWithParam<Rate> {
protected:
    void SetUp() override
    {
        kx = kxtest::open_reset("state=none,clock=fast,cable=0:0>0:1");
        ASSERT_NE(kx, nullptr);
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, GetParam().mode), KX_OK);
    }
    void TearDown() override
    {
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    kx_handle kx = nullptr;
};

// Fails the test at the first broken rule; a soak stops at its first fault.
#define SOAK_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            char soak_text[256];                                                                   \
            std::snprintf(soak_text, sizeof soak_text, __VA_ARGS__);                               \
            FAIL() << "frame " << frame << ": " << soak_text;                                      \
        }                                                                                          \
    } while (0)

TEST_P(Soak, LoopbackKeepsEveryFrameSampleAndTimecode)
{
    const Rate &rate = GetParam();
    const auto started = std::chrono::steady_clock::now();
    kxtest::FifoStream stream(kx, 0, 1, KX_FIFO_MAPPED, 8);
    ASSERT_TRUE(stream.ready());
    kx_fifo *pattern = nullptr;
    ASSERT_EQ(kx_fifo_init(kx, &pattern, kPatternJack, 0, KX_FIFO_MAPPED, 0, 8), KX_OK);

    // The tick each frame plays at, by number (the ring holds what is in flight).
    constexpr uint32_t kInFlight = 64;
    int played_at[kInFlight] = {};
    uint32_t played = 0;
    for (; played < kPrefill; ++played)
        ASSERT_EQ(stream.play(played + 1, -1, &played_at[(played + 1) % kInFlight]), KX_OK);
    ASSERT_EQ(stream.start(), KX_OK);
    ASSERT_EQ(kx_fifo_start(kx, pattern), KX_OK);

    // Loopback: the next number expected, the first capture tick, samples.
    uint32_t expected = 1;
    int first_tick = -1, last_tick = -1;
    uint64_t last_clock = 0, samples = 0;
    uint32_t window[8] = {}; // the last `cadence` frames' sample counts
    uint64_t window_sum = 0;
    // Pattern: its last timecode and tick, samples since its first frame.
    uint32_t pattern_tc = 0;
    int pattern_first = -1, pattern_last = -1;
    uint64_t pattern_samples = 0;
    int query_tick = 0;

    const uint64_t warm = std::max<uint64_t>(std::min<uint64_t>(g_frames / 10, 20000), 200);
    long warm_rss = 0;
    std::string warm_allocations;
    long peak_rss_growth = 0;

    uint64_t frame = 0;
    while (expected <= g_frames) {
        kxtest::Recorded r = stream.record();
        SOAK_CHECK(r.result == KX_OK, "loopback getbuffer: %s", kx_geterrortext(r.result));
        if (!r.played) {
            // Only before the first frame comes round: the cable was dark.
            SOAK_CHECK(expected == 1, "frame %u: the cable carried something else", expected);
        } else {
            SOAK_CHECK(r.number == expected, "frame %u arrived where %u was due", r.number,
                       expected);
            SOAK_CHECK(r.intact, "frame %u arrived broken: %s", r.number, r.broken);
            int play_tick = played_at[r.number % kInFlight];
            SOAK_CHECK(r.tick == play_tick + static_cast<int>(rate.fields),
                       "frame %u played at tick %d, captured at %d", r.number, play_tick, r.tick);
            if (first_tick < 0)
                first_tick = r.tick;
            else
                SOAK_CHECK(r.tick == last_tick + static_cast<int>(rate.fields), "tick %d after %d",
                           r.tick, last_tick);
            SOAK_CHECK(r.clock > last_clock, "clock %" PRIu64 " after %" PRIu64, r.clock,
                       last_clock);
            // The frame's audio is the board time it played for.
            uint64_t due = sample_at(rate, static_cast<uint64_t>(r.tick)) -
                           sample_at(rate, static_cast<uint64_t>(play_tick));
            SOAK_CHECK(r.samples == due, "frame %u: %u samples, %" PRIu64 " due", r.number,
                       r.samples, due);
            samples += r.samples;
            window_sum += r.samples;
            window_sum -= window[expected % rate.cadence];
            window[expected % rate.cadence] = r.samples;
            if (expected >= rate.cadence)
                SOAK_CHECK(window_sum * rate.numerator ==
                               kAudioRate * rate.denominator * rate.cadence,
                           "%" PRIu64 " samples in %u frames", window_sum, rate.cadence);
            last_tick = r.tick;
            last_clock = r.clock;
            ++expected;
        }

        Pattern p = record_pattern(kx, pattern);
        SOAK_CHECK(p.result == KX_OK, "pattern getbuffer: %s", kx_geterrortext(p.result));
        uint64_t pattern_frame = static_cast<uint64_t>(p.tick) / rate.fields;
        if (pattern_first < 0) {
            pattern_first = p.tick;
            uint32_t due = timecode_of_frame(rate, pattern_frame);
            SOAK_CHECK(p.timecode == due, "board timecode %08x at tick %d, %08x due", p.timecode,
                       p.tick, due);
        } else {
            SOAK_CHECK(p.tick == pattern_last + static_cast<int>(rate.fields),
                       "pattern tick %d after %d", p.tick, pattern_last);
            uint32_t due = next_timecode(rate, pattern_tc);
            SOAK_CHECK(p.timecode == due, "board timecode %08x after %08x, %08x due", p.timecode,
                       pattern_tc, due);
        }
        uint64_t pattern_due = sample_at(rate, static_cast<uint64_t>(p.tick) + rate.fields) -
                               sample_at(rate, static_cast<uint64_t>(p.tick));
        SOAK_CHECK(p.samples == pattern_due, "pattern: %u samples, %" PRIu64 " due", p.samples,
                   pattern_due);
        pattern_samples += p.samples;
        pattern_tc = p.timecode;
        pattern_last = p.tick;

        ++played;
        SOAK_CHECK(stream.play(played, -1, &played_at[played % kInFlight]) == KX_OK, "play %u",
                   played);

        if (frame % 1000 == 0) {
            int now = 0;
            SOAK_CHECK(kx_query(kx, KX_QUERY_TICK, 0, &now) == KX_OK, "tick query");
            SOAK_CHECK(now >= query_tick, "the tick went back from %d to %d", query_tick, now);
            query_tick = now;
        }
        if (frame == warm) {
            warm_rss = resident_bytes();
            warm_allocations = board_allocations(kx);
        } else if (frame > warm && frame % 10000 == 0) {
            peak_rss_growth = std::max(peak_rss_growth, resident_bytes() - warm_rss);
            SOAK_CHECK(peak_rss_growth <= kRssSlackBytes, "RSS grew by %ld bytes", peak_rss_growth);
            std::string allocations = board_allocations(kx);
            SOAK_CHECK(allocations == warm_allocations, "board %s, was %s", allocations.c_str(),
                       warm_allocations.c_str());
        }
        ++frame;
    }

    // Every sample of the elapsed board time, from the start of the first
    // frame played to the end of the last.
    EXPECT_EQ(samples, sample_at(rate, static_cast<uint64_t>(last_tick)) -
                           sample_at(rate, static_cast<uint64_t>(first_tick) - rate.fields));
    EXPECT_EQ(pattern_samples, sample_at(rate, static_cast<uint64_t>(pattern_last) + rate.fields) -
                                   sample_at(rate, static_cast<uint64_t>(pattern_first)));
    peak_rss_growth = std::max(peak_rss_growth, resident_bytes() - warm_rss);
    EXPECT_LE(peak_rss_growth, kRssSlackBytes);
    EXPECT_EQ(board_allocations(kx), warm_allocations);
    for (kx_fifo *fifo : {stream.output(), stream.input(), pattern}) {
        kx_fifo_info info{};
        ASSERT_EQ(kx_fifo_status(kx, fifo, &info), KX_OK);
        EXPECT_EQ(info.dropped, 0);
    }
    EXPECT_EQ(kx_fifo_free(kx, pattern), KX_OK);

    double board_seconds = static_cast<double>(last_tick - first_tick + rate.fields) *
                           rate.denominator / (rate.numerator * rate.fields);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak %s: %" PRIu64 " frames, %.2f h of board time, %" PRIu64
                " samples, last board timecode %08x, RSS growth %ld bytes, board %s, %.1f s\n",
                rate.name, g_frames, board_seconds / 3600, samples, pattern_tc, peak_rss_growth,
                warm_allocations.c_str(), wall);
}

INSTANTIATE_TEST_SUITE_P(Fifo, Soak,
                         ::testing::Values(Rate{"ntsc_29_97", 1, 2, 30, 1, 30000, 1001, true, 5},
                                           Rate{"pal_50p", 17, 1, 25, 2, 50, 1, false, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        char *end = nullptr;
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc &&
            (g_frames = std::strtoull(argv[i + 1], &end, 10)) > 0 && *end == '\0') {
            ++i;
            continue;
        }
        std::fprintf(stderr, "usage: %s [--frames N] [GoogleTest flags]\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
