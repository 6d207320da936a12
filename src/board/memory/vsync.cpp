// Frame timing of the virtual board: vertical-sync waits (command 16) and
// the current time (command 61), from the board clock.
#include "board/clock.h"
#include "board/command.h"
#include "board/control/raster.h"
#include "memory/protocol.h"

namespace kx::board {

namespace {

namespace vsync_request = memory::protocol::vsync_request;
namespace time_request = memory::protocol::time_request;

void put_clock(Block &block, size_t high, uint64_t clock)
{
    block.set(high, static_cast<uint32_t>(clock >> 32));
    block.set(high + 1, static_cast<uint32_t>(clock));
}

// Word 4 the tick; 8-9 the input clock and 10-11 the output clock of that
// tick (both run on the board clock), and 14-15 the clock again for the
// caller's record; 18 the field of the frame the tick begins, 19 the fields
// per frame.
int vsync_wait(Card &card, Block &block)
{
    using namespace vsync_request;
    if (!block.holds(vsync_request::kBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t fields = fields_per_frame(current_raster(card.state));
    uint64_t tick = current_tick(card);
    switch (block.get(kKind)) {
    case kNow: break;
    case kInput:
    case kOutput: tick = wait_for_tick(card, tick + 1); break;
    case kFrame: {
        const uint64_t next = (tick / fields + 1) * fields;
        tick = wait_for_tick(card, next);
        break;
    }
    default: return KX_ERROR_PARAMETER;
    }
    const uint64_t clock = tick_clock_us(card, tick);
    block.set(kTick, static_cast<uint32_t>(tick));
    put_clock(block, kInputClock, clock);
    put_clock(block, kOutputClock, clock);
    put_clock(block, kClock, clock);
    block.set(kField, static_cast<uint32_t>(tick % fields));
    block.set(kFields, fields);
    return KX_OK;
}

// Word 4 the clock's type (every type runs on the board clock); word 5 the
// tick now, 6-7 the clock of the moment (microseconds, high and low).
int current_time(Card &card, Block &block)
{
    if (!block.holds(time_request::kBytes))
        return KX_ERROR_PARAMETER;
    const uint64_t tick = current_tick(card);
    block.set(time_request::kTick, static_cast<uint32_t>(tick));
    put_clock(block, time_request::kClockHigh, board_time_ns(card) / 1000);
    return KX_OK;
}

const CommandRegistration rows{
    {command::kVsyncWait, vsync_wait},
    {command::kCurrentTime, current_time},
};

} // namespace

} // namespace kx::board
