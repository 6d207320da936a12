// The board memory of a virtual card.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::board {

// Board memory as the DMA engines see it, byte-addressed from 0. Kept
// modest: every card of the state file carries it.
struct MemoryState {
    static constexpr size_t kBytes = size_t{4} << 20;
    uint8_t bytes[kBytes] = {};
};

} // namespace kx::board
