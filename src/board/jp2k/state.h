// The JPEG2000 encoder state of a virtual card: the parameters each jack
// was given, as the request carried them.
#pragma once

#include "board/control/jacks_state.h"

#include <cstdint>

namespace kx::board {

struct Jp2kState {
    static constexpr unsigned kParameterWords = 179; // words 4..182 of the request
    uint32_t parameters[kBoardJacks][kParameterWords] = {};
    uint32_t set_mask = 0; // bit j: jack j has parameters
};

} // namespace kx::board
