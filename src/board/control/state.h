// The device-control state of a virtual card.
#pragma once

#include "control/protocol.h"

#include <cstdint>

namespace kx::board {

// What the outputs show, as the display commands set it.
enum class Display : uint32_t {
    black = control::protocol::kDisplayBlack,
    input = control::protocol::kDisplayInput,
    live = control::protocol::kDisplayLive,
    colorbar = control::protocol::kDisplayColorbar,
};

struct ControlState {
    Display display = Display::black;
    uint32_t display_changes = 0;
};

} // namespace kx::board
