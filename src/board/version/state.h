// The version state of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

struct VersionState {};

} // namespace kx::board
