// Play and record locked to the emulated VTR in fast-clock mode, checked
// inside the board: the edit tick, the tape afterwards and the frames in
// board memory.
#include "board/memory/store.h"
#include "board/state.h"
#include "board/stream/pattern.h"
#include "board/vtr/range.h"
#include "support/virtual_board.h"

#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kx::board;

constexpr char kSettings[] = "state=none,clock=fast,cable=none,trace=32";

// The card as its handlers see it, held while the test looks inside.
struct Inside {
    Inside()
    {
        std::string error;
        EXPECT_TRUE(parse_config(kSettings, config, error)) << error;
        EXPECT_EQ(hold_card(config, 0, held, error), 0u) << error;
    }
    Card card() { return {*held.state, config, held.index, held.board, held.memory}; }
    std::vector<uint8_t> frame(uint32_t index)
    {
        Card c = card();
        RangeFrame where{};
        EXPECT_TRUE(range_frame(c, index, where));
        const uint8_t *bytes = board_bytes(c, where.offset, where.bytes);
        return bytes ? std::vector<uint8_t>(bytes, bytes + where.bytes) : std::vector<uint8_t>{};
    }

    Config config;
    HeldCard held;
};

class VtrEditInside : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZAQ_VIRTUAL", kSettings, 1);
        kxtest::reset_card();
        kx = kx_open("PCI");
        ASSERT_NE(kx, nullptr);
        ASSERT_EQ(kx_videomode(kx, 0), KX_OK); // PAL: 25 frames, 50 fields a second
    }
    void TearDown() override
    {
        if (kx)
            kx_close(kx);
        setenv("ZAQ_VIRTUAL", "state=none", 1);
    }
    void close()
    {
        kx_close(kx);
        kx = nullptr;
    }
    // The edit tick the start step reported in its last progress line.
    long edit_tick(const std::string &log)
    {
        size_t at = log.rfind("edittick:");
        return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + 9, nullptr, 10);
    }

    kx_handle kx = nullptr;
};

TEST_F(VtrEditInside, RecordsFiftyFramesFromTenOClock)
{
    int xsize = 0, ysize = 0;
    ASSERT_EQ(kx_record(kx, 0, 0, &xsize, &ysize, 100, 50, 0x10000000), KX_OK);
    std::string log = kxtest::read_log(kx);
    long tick = edit_tick(log);
    ASSERT_GT(tick, 0) << log;
    EXPECT_NE(log.find("tq_vtrpreroll: 09595700 mode:14 res:0 err:0"), std::string::npos) << log;
    unsigned tc = 0;
    EXPECT_EQ(kx_vtrcontrol(kx, 0, 0, 0, 0, nullptr, &tc, 0), KX_ERROR_NOTRUNNING);
    // 50 frames from the in point, then a second of postroll.
    EXPECT_EQ(tc, 0x10000300u);
    close();

    Inside inside;
    const RangeState &range = inside.card().state.vtr.range;
    EXPECT_EQ(range.record.start, static_cast<uint64_t>(tick));
    EXPECT_EQ(range.record.frames_done, 50u);
    EXPECT_EQ(range.record.running, 0u);
    // Nothing is cabled: each frame holds the test pattern of its tick.
    std::vector<uint8_t> expected(inside.frame(100).size());
    for (uint32_t i = 0; i < 50; i += 7) {
        SCOPED_TRACE(i);
        pattern_video(expected.data(), expected.size(), Packing::yuv422_8, 720, 576,
                      line_bytes(Packing::yuv422_8, 720), range.record.start + 2 * i);
        EXPECT_EQ(inside.frame(100 + i), expected);
    }
    EXPECT_EQ(inside.frame(150), std::vector<uint8_t>(expected.size(), 0));
    EXPECT_EQ(inside.frame(99), std::vector<uint8_t>(expected.size(), 0));
}

TEST_F(VtrEditInside, PlaysARangeLockedToTheVtr)
{
    ASSERT_EQ(kx_memory_play(kx, 10, 20, 1.0, 0x01000000, 0), KX_OK);
    long tick = edit_tick(kxtest::read_log(kx));
    ASSERT_GT(tick, 0);
    close();

    Inside inside;
    Card card = inside.card();
    const RangeState &range = card.state.vtr.range;
    EXPECT_EQ(range.play.start, static_cast<uint64_t>(tick));
    EXPECT_EQ(range.play.frames_done, 10u);
    const CableLine &line = card.state.cable.lines[0];
    RangeFrame last{};
    ASSERT_TRUE(range_frame(card, 19, last));
    const CableFrame &newest = line.frames[line.published % kCableLineFrames];
    EXPECT_EQ(newest.video_offset[0], last.offset);
    EXPECT_EQ(newest.tick, static_cast<uint64_t>(tick) + 18);
}

TEST_F(VtrEditInside, RecordsWhatThePlayedRangeSendsOverTheCable)
{
    setenv("ZAQ_VIRTUAL", "state=none,clock=fast,trace=32", 1);
    close();
    {
        Inside inside;
        Card card = inside.card();
        for (uint32_t i = 0; i < 200; ++i) {
            RangeFrame where{};
            ASSERT_TRUE(range_frame(card, i, where));
            std::memset(board_bytes(card, where.offset, where.bytes), static_cast<int>(i % 251 + 1),
                        where.bytes);
        }
    }
    kx = kx_open("PCI");
    ASSERT_NE(kx, nullptr);
    // Frames 0 to 199 of the frame store play out on jack 0 from now on;
    // jack 1, cabled to it, records ten of them locked to the VTR.
    ASSERT_EQ(kx_memory_play(kx, 0, 200, 1.0, 0, 0), KX_OK);
    ASSERT_EQ(kx_memory_record(kx, 220, 230, 1.0, 0x01000000, 0), KX_OK);
    close();

    Inside inside;
    std::vector<uint8_t> first = inside.frame(220);
    ASSERT_FALSE(first.empty());
    uint8_t played = first[0];
    ASSERT_GT(played, 1) << "nothing arrived over the cable";
    for (uint32_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        std::vector<uint8_t> frame = inside.frame(220 + k);
        EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), static_cast<uint8_t>(played + k)));
    }
}

TEST_F(VtrEditInside, MisbehavingVtrsEndTheSequence)
{
    struct Case {
        const char *fault;
        int result;
    };
    const Case cases[] = {
        {"vtr_nocue=1", KX_ERROR_MASTER}, // the locate never ends: the VTR reports it
        {"vtr_error=1", KX_ERROR_MASTER}, // a servo error
        {"vtr_timeout=1", KX_ERROR_VTR_NOACK},
        {"vtr_nak=1", KX_ERROR_VTR_NAK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(kx_debugoption(kx, c.fault), KX_OK);
        EXPECT_EQ(kx_display(kx, 0, 0, 720, 576, 0, 25, 0x10000000), c.result);
        EXPECT_EQ(kx_memory_record(kx, 0, 25, 1.0, 0x10000000, 0), c.result);
        ASSERT_EQ(kx_debugoption_clear(kx), KX_OK);
    }
}

} // namespace
