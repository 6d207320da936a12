// The JPEG2000 encoder state of a virtual card: the parameters each jack
// was given, as the request carried them.
#pragma once

#include "board/control/jacks_state.h"
#include "fifo/protocol.h"

#include <cstdint>

namespace kx::board {

struct Jp2kState {
    static constexpr unsigned kParameterWords =
        fifo::protocol::kEncodeBytes / 4 -
        fifo::protocol::kEncodeFirstWord; // the request's words from the first on
    uint32_t parameters[kBoardJacks][kParameterWords] = {};
    uint32_t set_mask = 0; // bit j: jack j has parameters
};

} // namespace kx::board
