// The options state of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

struct OptionState {
};

} // namespace kx::board
