// The emulated VTR as pure logic: speeds, timecodes, locates, auto edits
// and the framing of the line.
#include "board/vtr/emulated_vtr.h"
#include "vtr/rawcommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kx::board;

constexpr uint64_t kSecond = 1'000'000'000;

DeckTime at(uint64_t ns, uint32_t fps = 25, bool fractional = false)
{
    return {ns, fps, fractional};
}

ninepin::Message message(uint32_t code, std::vector<uint8_t> data = {})
{
    ninepin::Message m;
    m.code = code;
    for (uint8_t b : data)
        m.data[m.count++] = b;
    return m;
}

TEST(EmulatedVtr, SpeedByte)
{
    struct Case {
        uint8_t value;
        int32_t speed;
    };
    const Case cases[] = {{0, 0},       {32, 6553},     {64, 65536},
                          {96, 655360}, {118, 3191390}, {255, kWindSpeed}};
    for (const Case &c : cases)
        EXPECT_NEAR(speed_of_byte(c.value), c.speed, 2) << int{c.value};
}

TEST(EmulatedVtr, TimecodeWords)
{
    struct Case {
        uint32_t tc;
        bool valid;
        int64_t frames;
    };
    const Case cases[] = {
        {0x00000000, true, 0},  {0x10000000, true, 900000},     {0x23595924, true, 2159999},
        {0x00000025, false, 0}, {0x0000000a, false, 0},         {0x24000000, false, 0},
        {0x00600000, false, 0}, {0x800000c1 & ~0x80u, true, 1}, // drop-frame bit ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tc);
        int64_t frames = -1;
        EXPECT_EQ(timecode_frames(c.tc, 25, false, frames), c.valid);
        if (c.valid) {
            EXPECT_EQ(frames, c.frames);
            EXPECT_EQ(frames_timecode(frames, 25, false), c.tc & ~0x80000040u);
        }
    }
    EXPECT_EQ(frames_timecode(-1, 25, false), 0x23595924u);
    EXPECT_EQ(frames_timecode(2160000, 25, false), 0u);
}

// Above 30 frames a second the tape counts groups of frames, and at 29.97
// and 59.94 Hz it counts drop-frame, as the board's own timecode does.
TEST(EmulatedVtr, TimecodeWordsOfEveryRate)
{
    constexpr uint32_t kDrop = 0x40, kLater = 0x80;
    struct Case {
        uint32_t fps;
        bool fractional;
        int64_t frames;
        uint32_t tc;
    };
    const Case cases[] = {
        {30, true, 1799, 0x00005929 | kDrop},  // the last frame of the first minute
        {30, true, 1800, 0x00010002 | kDrop},  // ;00 and ;01 left out
        {30, true, 17982, 0x00100000 | kDrop}, // but not in the tenth minute
        {30, true, 17982 * 6 * 24 - 1, 0x23595929 | kDrop},
        {30, false, 1800, 0x00010000},        // 30 Hz counts every frame
        {60, true, 3600, 0x00010002 | kDrop}, // pairs, drop-frame
        {60, true, 3601, 0x00010002 | kDrop | kLater},
        {50, false, 51, 0x00000100 | kLater}, // pairs
        {25, false, 51, 0x00000201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << (c.fractional ? "/1.001 " : " ") << c.frames);
        EXPECT_EQ(frames_timecode(c.frames, c.fps, c.fractional), c.tc);
        int64_t frames = -1;
        EXPECT_TRUE(timecode_frames(c.tc, c.fps, c.fractional, frames));
        EXPECT_EQ(frames, c.frames);
    }
    EXPECT_EQ(frames_timecode(17982 * 6 * 24, 30, true), kDrop); // a day later
    int64_t frames = 0;
    EXPECT_FALSE(timecode_frames(0x00010000, 30, true, frames)); // labels drop-frame leaves out
    EXPECT_FALSE(timecode_frames(0x00010001, 60, true, frames));
    EXPECT_TRUE(timecode_frames(0x00010000, 30, false, frames));
}

TEST(EmulatedVtr, PlaysAtTheFrameRateAndLocatesWithinThreeSeconds)
{
    for (auto [fps, fractional] :
         {std::pair{25u, false}, std::pair{30u, true}, std::pair{24u, false}}) {
        SCOPED_TRACE(fps);
        DeckState deck; // at power-on: stopped at 00:00:00:00
        uint64_t t0 = 5 * kSecond;
        EXPECT_EQ(deck_command(deck, at(t0, fps, fractional), message(0x231, {0, 0, 0, 0x10})).code,
                  ninepin::kAck);
        DeckTime later = at(t0 + 3 * kSecond, fps, fractional);
        deck_advance(deck, later);
        EXPECT_EQ(deck.motion, Motion::still);
        const uint32_t drop = fractional ? 0x40 : 0; // drop-frame at 29.97
        EXPECT_EQ(deck_timecode(deck, later), 0x10000000u | drop);
        deck_command(deck, later, message(0x201));
        // Ten seconds of nominal frames, at 1000/1001 a little later.
        uint64_t ten = 10 * kSecond * (fractional ? 1001 : 1000) / 1000;
        DeckTime after = at(later.now_ns + ten + 1, fps, fractional);
        EXPECT_EQ(deck_timecode(deck, after), 0x10001000u | drop);
    }
}

TEST(EmulatedVtr, AutoEditRunsThroughItsPhases)
{
    DeckState deck;
    DeckTime t = at(kSecond);
    deck_command(deck, t, message(0x414, {0, 0, 0, 0x10})); // in 10:00:00:00
    deck_command(deck, t, message(0x415, {0, 2, 0, 0x10})); // out 10:00:02:00
    deck_command(deck, t, message(0x431, {0, 3, 0, 0}));    // preroll 3 s
    deck_command(deck, t, message(0x230));
    t.now_ns += 3 * kSecond;
    deck_advance(deck, t);
    EXPECT_EQ(deck_timecode(deck, t), 0x09595700u);
    deck.postroll_frames = 25;
    ASSERT_TRUE(deck_auto_edit(deck, t, true));
    EXPECT_EQ(deck.edit_phase, EditPhase::preroll);
    uint64_t start = t.now_ns;
    struct Step {
        uint64_t after_ns;
        EditPhase phase;
        uint32_t edit_on;
    };
    const Step steps[] = {
        {3 * kSecond - 1000, EditPhase::preroll, 0},
        {3 * kSecond + 1000, EditPhase::edit, 1},
        {5 * kSecond + 1000, EditPhase::postroll, 0},
        {6 * kSecond + 1000, EditPhase::none, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.after_ns);
        t.now_ns = start + s.after_ns;
        deck_advance(deck, t);
        EXPECT_EQ(deck.edit_phase, s.phase);
        EXPECT_EQ(deck.edit_on, s.edit_on);
    }
    EXPECT_EQ(deck.motion, Motion::stop);
    EXPECT_EQ(deck_timecode(deck, t), 0x10000300u);
    // An edit without an in point is refused.
    DeckState fresh;
    EXPECT_FALSE(deck_auto_edit(fresh, t, true));
}

TEST(EmulatedVtr, FaultsStopTheTape)
{
    DeckState deck;
    deck.cue_stuck = 1;
    DeckTime t = at(0);
    deck_command(deck, t, message(0x231, {0, 0, 0, 0x10}));
    t.now_ns = 100 * kSecond;
    deck_advance(deck, t);
    EXPECT_EQ(deck.motion, Motion::cue);
    EXPECT_EQ(deck.cue_complete, 0u);
    deck.hard_error = 1;
    deck_command(deck, t, message(0x201));
    uint32_t tc = deck_timecode(deck, t);
    t.now_ns += 10 * kSecond;
    EXPECT_EQ(deck_timecode(deck, t), tc);
}

ninepin::Message echo_responder(void *context, const ninepin::Message &command)
{
    ++*static_cast<int *>(context);
    return command;
}

TEST(EmulatedVtr, LineFraming)
{
    DeckState deck;
    int answered = 0;
    uint8_t out[64];
    // A block split across two writes is answered once it is whole.
    const uint8_t first[] = {0x61, 0x0c};
    const uint8_t second[] = {0x01, 0x6e};
    EXPECT_EQ(line_receive(deck, 0, first, 2, echo_responder, &answered, out, sizeof out), 0u);
    EXPECT_EQ(line_receive(deck, 1000, second, 2, echo_responder, &answered, out, sizeof out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x61, 0x0c, 0x01, 0x6e}));
    // A bad checksum is answered NAK.
    const uint8_t bad[] = {0x20, 0x01, 0x00};
    ASSERT_EQ(line_receive(deck, 2000, bad, 3, echo_responder, &answered, out, sizeof out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x11, 0x12, 0x04, 0x27}));
    // Bytes that stop arriving are given up with a time-out NAK.
    EXPECT_EQ(line_receive(deck, 3000, first, 2, echo_responder, &answered, out, sizeof out), 0u);
    const uint8_t stop[] = {0x20, 0x00, 0x20};
    ASSERT_EQ(line_receive(deck, 3000 + kLineTimeoutNs + 1, stop, 3, echo_responder, &answered, out,
                           sizeof out),
              4u + 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7),
              (std::vector<uint8_t>{0x11, 0x12, 0x80, 0xa3, 0x20, 0x00, 0x20}));
    EXPECT_EQ(answered, 2);
}

TEST(RawCommandText, FormatsAnyReplyWithinItsBuffer)
{
    uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = static_cast<uint8_t>(0xf0 + i);
    char text[kx::vtr::kRawReplyBytes + 4];
    std::memset(text, 'x', sizeof text);
    kx::vtr::format_raw_reply(0xffffffff, 1000, data, text);
    EXPECT_EQ(std::string(text), "fff f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff");
    EXPECT_EQ(text[kx::vtr::kRawReplyBytes], 'x');
}

} // namespace
