// The jacks state of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

struct JackState {
};

} // namespace kx::board
