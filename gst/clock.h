// The board clock as a GStreamer clock: its time is the board's 64-bit
// clock (microseconds, the clock every FIFO buffer is stamped with) in
// nanoseconds; waits are those of the system clock, re-checked against the
// board's time.
#pragma once

#include "board.h"

#include <gst/gst.h>

#include <memory>

namespace zaqgst {

// A clock reading `board`; it keeps the board open for as long as it lives.
GstClock *board_clock_new(const std::shared_ptr<Board> &board, const char *name);
bool is_board_clock(GstClock *clock);

// The board time of `time` on `clock` (the element's pipeline clock): the
// same value on a board clock, else shifted by the two clocks' difference
// now. GST_CLOCK_TIME_NONE when the board cannot be read.
GstClockTime board_time_of(const Board &board, GstClock *clock, GstClockTime time);
// The time on `clock` of board time `board_time`; the inverse of the above.
GstClockTime clock_time_of(const Board &board, GstClock *clock, GstClockTime board_time);

} // namespace zaqgst
