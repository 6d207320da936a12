// Where the frames of the board's play and record ranges live.
#pragma once

#include "board/command.h"

#include <cstdint>

namespace kx::board {

struct RangeFrame {
    uint64_t offset; // in the card's board memory
    uint64_t bytes;
};

// Board frame `frame` of the current video mode (8-bit 4:2:2 video); false
// when it lies beyond the store or the store cannot be made.
bool range_frame(Card &card, uint32_t frame, RangeFrame &where);

} // namespace kx::board
