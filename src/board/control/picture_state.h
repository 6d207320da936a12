// The picture state of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

struct PictureState {
};

} // namespace kx::board
