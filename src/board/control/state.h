// The device-control state of a virtual card.
#pragma once

#include <cstdint>

namespace kx::board {

// What the outputs show, as the display commands set it.
enum class Display : uint32_t { black = 1, input = 2, live = 5, colorbar = 11 };

struct ControlState {
    Display display = Display::black;
    uint32_t display_changes = 0;
};

} // namespace kx::board
