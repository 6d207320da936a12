// The board memory of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

struct MemoryState {
};

} // namespace kx::board
