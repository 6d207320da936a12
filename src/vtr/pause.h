// The pauses between the polls of the edit sequences.
#pragma once

#include "zaqoem/types.h"

namespace kx::vtr {

void pause(kx_handle kx, unsigned milliseconds);

} // namespace kx::vtr
