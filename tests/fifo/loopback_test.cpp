// Frames played on jack 0 of the virtual board arrive on jack 1 through the
// loopback cable: end to end through the library's FIFO calls, on both
// device types, in mapped and DMA mode (and each part alone by DMA), with
// the board's fast clock.
#include "support/fifo_stream.h"
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kxtest::FifoStream;
using kxtest::Recorded;

constexpr uint32_t kFrames = 300;

struct Setup {
    const char *name;
    const char *virtual_config;
    int bdma;
    int videomode;
};

class Loopback : public testing::TestWithParam<Setup> {
protected:
    void SetUp() override { reopen(""); }
    // Opens the card afresh, with `faults` (ZAQ_VIRTUAL keys) applied at
    // open: the second backend has no debug options to set them later.
    void reopen(const std::string &faults)
    {
        stream.reset();
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
        kxtest::reset_card();
        setenv("ZAQ_VIRTUAL", (GetParam().virtual_config + faults).c_str(), 1);
        kx = kx_open("PCI");
        ASSERT_NE(kx, nullptr);
        ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, GetParam().videomode), KX_OK);
    }
    void TearDown() override
    {
        stream.reset();
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }

    void open(int nframes = 8)
    {
        stream = std::make_unique<FifoStream>(kx, 0, 1, GetParam().bdma, nframes);
        ASSERT_TRUE(stream->ready());
    }

    kx_handle kx = nullptr;
    std::unique_ptr<FifoStream> stream;
};

TEST_P(Loopback, EveryFrameArrivesIntactOnceAndInOrder)
{
    open();
    uint32_t played = 0;
    for (; played < 4; ++played)
        ASSERT_EQ(stream->play(played + 1), KX_OK);
    ASSERT_EQ(stream->start(), KX_OK);

    std::vector<Recorded> frames;
    unsigned pattern_frames = 0;
    while (frames.size() < kFrames) {
        Recorded r = stream->record();
        ASSERT_EQ(r.result, KX_OK) << "after " << frames.size() << " frames";
        if (r.played)
            frames.push_back(r);
        else
            ASSERT_TRUE(frames.empty()) << "the pattern in the middle of the stream";
        pattern_frames += !r.played;
        ASSERT_EQ(stream->play(++played), KX_OK); // never let the output run dry
    }
    // Until the first frame crosses the cable the input shows the pattern.
    EXPECT_LE(pattern_frames, 2u);
    for (uint32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(frames[i].number, i + 1);
        EXPECT_TRUE(frames[i].intact) << "frame " << i + 1 << ": " << frames[i].broken;
        if (i)
            EXPECT_EQ(frames[i].tick - frames[i - 1].tick, frames[1].tick - frames[0].tick);
    }
    kx_fifo_info out{}, in{};
    ASSERT_EQ(kx_fifo_status(kx, stream->output(), &out), KX_OK);
    ASSERT_EQ(kx_fifo_status(kx, stream->input(), &in), KX_OK);
    EXPECT_EQ(out.dropped, 0);
    EXPECT_EQ(in.dropped, 0);
    EXPECT_EQ(kx_fifo_sanitycheck(kx, stream->output()), KX_OK);
    EXPECT_EQ(kx_fifo_sanitycheck(kx, stream->input()), KX_OK);
    EXPECT_EQ(kx_fifo_stop(kx, stream->output(), 0), KX_OK);
    EXPECT_EQ(kx_fifo_stop(kx, stream->input(), 0), KX_OK);
}

// Buffers handed back before the start are told the tick they will play
// at, as those handed back later are (the board sizes each frame's audio
// for that tick).
TEST_P(Loopback, BuffersQueuedBeforeTheStartKnowTheirTick)
{
    open();
    std::vector<int> played_at(64, -1);
    uint32_t played = 0;
    for (; played < 4; ++played)
        ASSERT_EQ(stream->play(played + 1, -1, &played_at[played + 1]), KX_OK);
    int start = -1;
    ASSERT_EQ(stream->start(&start), KX_OK);
    EXPECT_EQ(played_at[1], start);
    std::vector<Recorded> frames;
    while (frames.size() < 12) {
        Recorded r = stream->record();
        ASSERT_EQ(r.result, KX_OK);
        if (r.played)
            frames.push_back(r);
        ++played;
        ASSERT_EQ(stream->play(played, -1, &played_at[played]), KX_OK);
    }
    const int latency = frames.back().tick - played_at[frames.back().number];
    EXPECT_GT(latency, 0);
    for (const Recorded &r : frames)
        EXPECT_EQ(r.tick - played_at[r.number], latency) << "frame " << r.number;
}

// Each fault of the board shows in the codes and counts of the FIFO calls.
TEST_P(Loopback, FaultsShowInTheFifoCodesAndCounts)
{
    struct Case {
        const char *fault;
        int record_result;   // what the input's getbuffer says
        bool output_dropped; // the output's status counts drops
        bool input_dropped;
        bool repeats; // a frame arrives twice (the output repeated it)
        bool gaps;    // frames are missing
    };
    const Case cases[] = {
        {"drop_output=4", KX_OK, true, false, true, true},
        {"drop_input=3", KX_OK, false, true, false, true},
        {"signal_loss=2", KX_ERROR_INPUT_VIDEO_NOSIGNAL, false, false, false, false},
        {"delay_us=50000", KX_OK, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        reopen(std::string(",") + c.fault);
        open();
        uint32_t played = 0;
        for (; played < 6; ++played)
            ASSERT_EQ(stream->play(played + 1), KX_OK);
        ASSERT_EQ(stream->start(), KX_OK);
        std::vector<uint32_t> numbers;
        for (int i = 0; i < 24; ++i) {
            Recorded r = stream->record();
            EXPECT_EQ(r.result, c.record_result);
            if (r.result == KX_OK && r.played) {
                EXPECT_TRUE(r.intact) << r.broken;
                numbers.push_back(r.number);
            }
            // Keep the output fed (the input may take several ticks a frame).
            kx_fifo_info out{};
            for (int more = 0;
                 more < 3 && kx_fifo_status(kx, stream->output(), &out) == KX_OK && out.avail > 4;
                 ++more)
                ASSERT_EQ(stream->play(++played), KX_OK);
        }
        kx_fifo_info out{}, in{};
        ASSERT_EQ(kx_fifo_status(kx, stream->output(), &out), KX_OK);
        ASSERT_EQ(kx_fifo_status(kx, stream->input(), &in), KX_OK);
        EXPECT_EQ(out.dropped > 0, c.output_dropped);
        if (c.input_dropped)
            EXPECT_GT(in.dropped, 0);
        if (c.record_result == KX_OK) {
            ASSERT_GE(numbers.size(), 12u) << "too few frames of the output arrived to show it";
        }
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        bool repeated = std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end();
        bool missing =
            !numbers.empty() && numbers.back() - numbers.front() + 1 >
                                    std::set<uint32_t>(numbers.begin(), numbers.end()).size();
        if (c.repeats)
            EXPECT_TRUE(repeated);
        if (!c.repeats && c.record_result == KX_OK && !c.output_dropped)
            EXPECT_FALSE(repeated);
        if (c.gaps)
            EXPECT_TRUE(missing);
        if (c.record_result != KX_OK)
            EXPECT_TRUE(numbers.empty());
    }
}

// A buffer taken for a tick plays at that tick: the frame before it repeats
// meanwhile (no drop: nothing was due), and it arrives on the input's next
// frame; a buffer handed back after it follows it.
TEST_P(Loopback, ATimedBufferPlaysAtItsTick)
{
    open();
    ASSERT_EQ(stream->play(1), KX_OK);
    int start = 0;
    ASSERT_EQ(stream->start(&start), KX_OK);
    const int fields = GetParam().videomode == 0 ? 2 : 1;
    const int when = start + 20 * fields;
    ASSERT_EQ(stream->play(2, when), KX_OK);
    ASSERT_EQ(stream->play(3), KX_OK);
    std::vector<Recorded> seen;
    while (seen.empty() || seen.back().number != 2) {
        Recorded r = stream->record();
        ASSERT_EQ(r.result, KX_OK);
        ASSERT_LT(r.tick, when + 10 * fields) << "frame 2 never came";
        if (r.played)
            seen.push_back(r);
    }
    EXPECT_EQ(seen.back().tick, when + fields);
    EXPECT_TRUE(seen.back().intact) << seen.back().broken;
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        EXPECT_EQ(seen[i].number, 1u); // repeated while frame 2 waited
    EXPECT_GE(seen.size(), 19u);
    kx_fifo_info out{};
    ASSERT_EQ(kx_fifo_status(kx, stream->output(), &out), KX_OK);
    EXPECT_EQ(out.dropped, 0);
}

// An output whose first frame is timed starts at that frame's tick, and
// says so: the FIFO starts at the tick the application asked for.
TEST_P(Loopback, AStartWaitsForTheTickTheFirstFrameAsksFor)
{
    open();
    const int fields = GetParam().videomode == 0 ? 2 : 1;
    int now = 0;
    ASSERT_EQ(kx_currenttime(kx, 0, &now, nullptr, nullptr), KX_OK);
    const int when = (now / fields + 30) * fields;
    ASSERT_EQ(stream->play(1, when), KX_OK);
    ASSERT_EQ(stream->play(2), KX_OK);
    int start = 0;
    ASSERT_EQ(stream->start(&start), KX_OK);
    EXPECT_EQ(start, when);
    Recorded first;
    do {
        first = stream->record();
        ASSERT_EQ(first.result, KX_OK);
        ASSERT_LT(first.tick, when + 10 * fields) << "frame 1 never came";
    } while (!first.played);
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.tick, when + fields);
    kx_fifo_info out{};
    ASSERT_EQ(kx_fifo_status(kx, stream->output(), &out), KX_OK);
    EXPECT_EQ(out.dropped, 0);
}

// The status record read back from the board: an output's avail counts the
// buffers the application can still get, an input's the frames captured and
// not yet taken.
TEST_P(Loopback, StatusCountsTheBuffersTheApplicationCanGet)
{
    open(4);
    kx_fifo_info out{}, in{};
    ASSERT_EQ(kx_fifo_status(kx, stream->output(), &out), KX_OK);
    EXPECT_EQ(out.avail, 4);
    ASSERT_EQ(stream->play(1), KX_OK);
    ASSERT_EQ(kx_fifo_status(kx, stream->output(), &out), KX_OK);
    EXPECT_EQ(out.avail, 3);
    EXPECT_EQ(out.dropped, 0);
    ASSERT_EQ(stream->start(), KX_OK);
    ASSERT_EQ(stream->record().result, KX_OK); // waits for a frame to come in
    ASSERT_EQ(kx_fifo_status(kx, stream->input(), &in), KX_OK);
    EXPECT_EQ(in.avail, 0);                                   // the frame that came in was taken
    ASSERT_EQ(kx_fifo_vsyncwait(kx, stream->input()), KX_OK); // the FIFO's next frame
    ASSERT_EQ(kx_fifo_status(kx, stream->input(), &in), KX_OK);
    EXPECT_EQ(in.avail, 1) << "one frame later";
}

// The FIFO's geometry as the library reads it from the board.
TEST_P(Loopback, ConfigStatusAndAncLayoutComeFromTheBoard)
{
    open();
    kx_fifo_configinfo config{};
    ASSERT_EQ(kx_fifo_configstatus(kx, stream->output(), &config), KX_OK);
    EXPECT_EQ(config.nbuffers, 8);
    EXPECT_GT(config.vbuffersize, 0);
    EXPECT_EQ(config.vbuffersize % 4096, 0);
    int required = 0;
    EXPECT_EQ(kx_fifo_anclayout(kx, stream->input(), nullptr, 0, &required), KX_OK);
    std::string text(static_cast<size_t>(required) + 1, '\0');
    ASSERT_EQ(kx_fifo_anclayout(kx, stream->input(), text.data(), static_cast<int>(text.size()),
                                &required),
              KX_OK);
    EXPECT_NE(text.find("<repeat count="), std::string::npos) << text;
}

// A cable between cards: what card 0 plays on jack 0, card 1 records on
// jack 1, each card opened by a handle of its own (as a playout and a
// capture process would).
TEST(FifoAcrossCards, FramesCrossTheCableFromOneCardToTheOther)
{
    setenv("ZAQ_VIRTUAL", "state=none,clock=fast,cards=2", 1);
    kxtest::reset_card("PCI,card=0");
    kxtest::reset_card("PCI,card=1");
    setenv("ZAQ_VIRTUAL", "state=none,clock=fast,cards=2,cable=0:0>1:1", 1);
    kx_handle player = kx_open("PCI,card=0"), recorder = kx_open("PCI,card=1");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(recorder, nullptr);
    {
        FifoStream stream(player, 0, recorder, 1, KX_FIFO_DMA, 8);
        ASSERT_TRUE(stream.ready());
        uint32_t played = 0;
        for (; played < 4; ++played)
            ASSERT_EQ(stream.play(played + 1), KX_OK);
        ASSERT_EQ(stream.start(), KX_OK);
        std::vector<uint32_t> numbers;
        while (numbers.size() < 30) {
            Recorded r = stream.record();
            ASSERT_EQ(r.result, KX_OK);
            if (r.played) {
                EXPECT_TRUE(r.intact) << r.broken;
                numbers.push_back(r.number);
            }
            ASSERT_EQ(stream.play(++played), KX_OK);
        }
        for (uint32_t i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i], i + 1);
        // Jack 1 of card 0 has no cable now: it shows the pattern.
        kx_fifo *local = nullptr;
        ASSERT_EQ(kx_fifo_init(player, &local, 1, 0, KX_FIFO_MAPPED, 0, 4), KX_OK);
        ASSERT_EQ(kx_fifo_start(player, local), KX_OK);
        kx_fifo_buffer *buffer = nullptr;
        ASSERT_EQ(kx_fifo_getbuffer(player, local, &buffer, nullptr, 0), KX_OK);
        EXPECT_NE(static_cast<uint32_t>(buffer->ltc_ub),
                  FifoStream::kUserBits | static_cast<uint32_t>(buffer->ltc_tc));
        EXPECT_EQ(kx_fifo_putbuffer(player, local, buffer, nullptr), KX_OK);
        EXPECT_EQ(kx_fifo_free(player, local), KX_OK);
    }
    kx_close(recorder);
    kx_close(player);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

// The FIFO memory mode the board keeps is what the library's FIFOs are made
// under: mode 2 refuses video by DMA.
TEST(FifoMemoryMode, TheBoardReportsItAndTheLibraryHonoursIt)
{
    setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
    kxtest::reset_card();
    kx_handle kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    kx_fifo_memorymode_info mode{2, 0};
    ASSERT_EQ(kx_fifo_memorymode(kx, &mode), KX_OK);
    int value = -1;
    ASSERT_EQ(kx_query(kx, KX_QUERY_FIFO_MEMORYMODE, 0, &value), KX_OK);
    EXPECT_EQ(value, 2);
    kx_fifo *fifo = nullptr;
    EXPECT_EQ(kx_fifo_init(kx, &fifo, 0, 0, KX_FIFO_DMA, 0, 4), KX_ERROR_PARAMETER);
    EXPECT_EQ(fifo, nullptr);
    ASSERT_EQ(kx_fifo_init(kx, &fifo, 0, 0, KX_FIFO_MAPPED, 0, 4), KX_OK);
    // No new partition while a FIFO is open.
    mode.mode = 0;
    EXPECT_EQ(kx_fifo_memorymode(kx, &mode), KX_ERROR_FIFOOPENED);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
    EXPECT_EQ(kx_fifo_memorymode(kx, &mode), KX_OK);
    kx_close(kx);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

// The card's video mode changes its rate under a running stream: the tick
// goes on counting (never back) and the stream goes on playing, its frames
// arriving in order.
TEST(LoopbackRate, AStreamRunsOnAcrossAChangeOfTheCardsRate)
{
    kx_handle kx = kxtest::open_reset("state=none,clock=fast");
    ASSERT_NE(kx, nullptr);
    ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK); // PAL, 50 fields a second
    {
        FifoStream stream(kx, 0, 1, KX_FIFO_MAPPED, 8);
        ASSERT_TRUE(stream.ready());
        uint32_t played = 0, last = 0;
        for (; played < 4; ++played)
            ASSERT_EQ(stream.play(played + 1), KX_OK);
        ASSERT_EQ(stream.start(), KX_OK);
        int tick = 0, last_tick = 0;
        for (int frame = 0; frame < 90; ++frame) {
            SCOPED_TRACE(frame);
            if (frame == 30)
                ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 35), KX_OK); // 720p60: 60 a second
            if (frame == 60)
                ASSERT_EQ(kx_option_set(kx, KX_OPTION_VIDEOMODE, 0), KX_OK);
            Recorded r = stream.record();
            ASSERT_EQ(r.result, KX_OK);
            if (r.played) {
                EXPECT_GE(r.number, last);
                last = r.number;
            }
            ASSERT_EQ(kx_query(kx, KX_QUERY_TICK, 0, &tick), KX_OK);
            EXPECT_GE(tick, last_tick);
            last_tick = tick;
            ASSERT_EQ(stream.play(++played), KX_OK);
        }
        EXPECT_GE(last, played - 8); // the last frames played came round
    }
    kx_close(kx);
    setenv("ZAQ_VIRTUAL", "state=none", 1);
}

const Setup kSetups[] = {
    {"Mapped720p", "state=none,clock=fast", KX_FIFO_MAPPED, 35},
    {"Dma720p", "state=none,clock=fast", KX_FIFO_DMA, 35},
    {"DmaVideoAudioMapped720p", "state=none,clock=fast", KX_FIFO_DMA_VIDEO, 35},
    {"DmaAudioVideoMapped720p", "state=none,clock=fast", KX_FIFO_DMA_AUDIO, 35},
    {"MappedPalFields", "state=none,clock=fast", KX_FIFO_MAPPED, 0},
    {"DmaPalFields", "state=none,clock=fast", KX_FIFO_DMA, 0},
    {"SecondBackendMapped", "state=none,clock=fast,devtype=6", KX_FIFO_MAPPED, 35},
    {"SecondBackendDma", "state=none,clock=fast,devtype=6", KX_FIFO_DMA, 0},
};

INSTANTIATE_TEST_SUITE_P(Setups, Loopback, testing::ValuesIn(kSetups),
                         [](const testing::TestParamInfo<Setup> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
