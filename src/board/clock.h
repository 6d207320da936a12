// The board clock: vertical-sync ticks at the field rate of the card's
// current video mode.
//
// Board time is nanoseconds since the board's epoch. In real time it follows
// the monotonic clock; with ZAQ_VIRTUAL clock=fast it is a virtual time,
// shared by every card of the board, that stands still until someone waits:
// a wait jumps it to the due tick at once, so streams run at CPU speed and
// the same calls always see the same ticks.
//
// Ticks count fields (frames of a progressive mode) since the epoch. The
// 64-bit clock of a tick is its board time in microseconds.
#pragma once

#include "board/command.h"
#include "board/control/raster.h"

#include <cstdint>

namespace kx::board {

// Board time now.
uint64_t board_time_ns(const Card &card);

// The field period of the card's current video mode, and of `raster`.
uint64_t field_period_ns(const Card &card);
uint64_t field_period_ns(const RasterInfo &raster);
uint32_t fields_per_frame(const RasterInfo &raster);

// The tick now (the last vertical sync that has happened). A change of the
// video mode's rate changes how fast ticks come, never the count so far.
uint64_t current_tick(const Card &card);
// The board time at which `tick` begins.
uint64_t tick_time_ns(const Card &card, uint64_t tick);
// The 64-bit clock value (microseconds) stamped on `tick`.
uint64_t tick_clock_us(const Card &card, uint64_t tick);

// Returns once `tick` has begun (at once when it has): sleeps in real time,
// jumps the virtual time in fast mode. The card lock is released while
// sleeping, so other requests on the card go on. Returns the tick now.
uint64_t wait_for_tick(Card &card, uint64_t tick);
// Lets `ns` of board time pass (a delayed completion): sleeps in real time,
// advances the virtual time in fast mode.
void pass_time(Card &card, uint64_t ns);

// Brings the card's tick engines up to the current tick (the device does this
// before every request).
void run_tick_engines(Card &card);

} // namespace kx::board
