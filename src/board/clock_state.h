// The clock bookkeeping of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

struct ClockState {
    uint64_t engines_tick = 0; // the last tick the tick engines ran for
    uint32_t engines_started = 0;
};

} // namespace kx::board
