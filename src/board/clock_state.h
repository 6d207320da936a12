// The clock bookkeeping of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

struct ClockState {
    uint64_t engines_tick = 0; // the last tick the tick engines ran for
    uint32_t engines_started = 0;
    // Ticks count from `count_tick` at board time `count_ns` on, at the rate
    // of raster `count_raster`: a change of the video mode's rate starts a
    // new count where the old one stands, so the tick never goes back.
    uint32_t counting = 0; // the count is set
    uint32_t count_raster = 0;
    uint64_t count_ns = 0, count_tick = 0;
};

} // namespace kx::board
