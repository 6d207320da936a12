// Where a network input finds the played frame its picture is of.
#include "board/net/stream_common.h"

#include "board/faults.h"
#include "board/memory/store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kx::board;
using namespace kx::board::net;

// Holds card 0 under a parsed configuration and gives the played-frame test a Card made from it.
// The configuration is parsed first because hold_card takes it.
struct TestCard {
    TestCard()
    {
        std::string error;
        EXPECT_TRUE(parse_config("state=none,clock=fast", config, error)) << error;
        EXPECT_EQ(hold_card(config, 0, held, error), 0u) << error;
        // Constructs a new clock state in place, so the test doesn't start from values already
        // there. It must follow hold_card, which fills in held.
        new (&held.state->clock) ClockState{};
    }
    Card card() { return {*held.state, config, held.index, held.board, held.memory}; }

    Config config;
    HeldCard held;
};

// Subtracts the smaller from the larger, since an unsigned difference below zero would wrap to a
// huge value.
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

TEST(NetPlayedFrame, ByThePicturesTimestamp)
{
    TestCard test;
    Card card = test.card();
    // Ticks count fields, so a frame is two of them, and the 100 added leaves room for the cases
    // that go back by up to four.
    const uint64_t tick = current_tick(card) + 100, period = field_period_ns(card);
    const auto at = [&](uint64_t t) { return tick_time_ns(card, t); };
    struct Case {
        const char *what;
        bool stamped;
        uint64_t picture_ns; // the time its timestamp stamps
        uint64_t tick, time_ns;
    } cases[] = {
        {"no picture: the frame before the tick's", false, 0, tick - 2, at(tick - 2)},
        {"a picture of this board's ticks, a frame old", true, at(tick - 2), tick - 2,
         at(tick - 2)},
        {"two frames old", true, at(tick - 4), tick - 4, at(tick - 4)},
        {"of another board's ticks, 7 ms off this board's", true, at(tick - 2) + 7000000, tick - 2,
         at(tick - 2) + 7000000},
        {"ahead of the tick", true, at(tick) + 3000000, tick, at(tick) + 3000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CableFrame frame{};
        frame.fields = 2;
        NetArena arena;
        NetTake take{tick, frame, arena};
        take.picture_stamped = c.stamped;
        // The stamp counts 90 kHz periods of about 11111 ns, so a time off the ticks comes back
        // only to within one period. A time exactly on a tick must come back exactly.
        take.picture_timestamp = rtp_timestamp(c.picture_ns, kVideoClockHz);
        const PlayedFrame played = played_frame(card, take);
        EXPECT_EQ(played.tick, c.tick);
        // Within a 90 kHz period of the time off this board's ticks.
        EXPECT_LE(distance(played.time_ns, c.time_ns),
                  c.time_ns == at(c.tick) ? 0 : 1000000000 / kVideoClockHz);
        // The chosen tick must be the nearest one: a picture 7 ms after tick - 2 keeps that offset
        // in its time but still belongs to tick - 2.
        EXPECT_LT(distance(played.time_ns, at(played.tick)), period / 2);
    }
}

} // namespace
