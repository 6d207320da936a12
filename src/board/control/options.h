// Options of a virtual card, as other command families of the board read
// and change them.
#pragma once

#include "board/state.h"

#include <cstdint>

namespace kx::board {

// The current value of `option`: 0 when never set (or the power-on default).
// Scheduled values that have come due are not applied here; the command
// handlers apply them before they serve a request.
uint32_t option_value(const CardState &card, unsigned option);
void set_option_value(CardState &card, unsigned option, uint32_t value);
// KX_OK when the board can take `value` for `option`; else the refusal
// (KX_ERROR_PARAMETER, or KX_ERROR_VIDEOMODE for a mode it cannot run).
int check_option_value(unsigned option, uint32_t value);

} // namespace kx::board
