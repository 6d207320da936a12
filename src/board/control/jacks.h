// What the jack commands know that the board's stream families use: the
// direction of a jack, its video mode and its share of the memory.
#pragma once

#include "board/control/raster.h"
#include "board/state.h"

#include <cstdint>

namespace kx::board {

// Even jacks are outputs, odd jacks inputs.
bool is_output(unsigned jack);
// The jack's own video mode, else the card's.
uint32_t jack_mode(const CardState &card, unsigned jack);
// The raster of that mode (PAL when it names none).
const RasterInfo &jack_raster(const CardState &card, unsigned jack);

// The jack's part of the memory the jacks share, as the memory setup splits it.
struct JackMemorySplit {
    uint64_t offset = 0;
    uint64_t bytes = 0;
};
JackMemorySplit jack_memory(const CardState &card, unsigned jack);

} // namespace kx::board
