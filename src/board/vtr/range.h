// Where the frames of the board's play and record ranges live.
#pragma once

#include "board/command.h"
#include "board/stream/pattern.h"

#include <cstdint>

namespace kx::board {

struct RangeFrame {
    uint64_t offset; // in the card's board memory
    uint64_t bytes;
    Packing packing; // how the frame store keeps the video
};

// The video of frame `frame` of the board's frame store (the one kx_host2kx
// writes); false when it lies beyond the store, or the store keeps the
// current mode in a packing the cable does not carry.
bool range_frame(Card &card, uint32_t frame, RangeFrame &where);

} // namespace kx::board
