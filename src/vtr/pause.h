// The pauses between the polls of the edit sequences: on the device's
// clock, so that a virtual board with a fast clock runs them at once.
#pragma once

#include "zaqoem/types.h"

namespace kx::vtr {

void pause(kx_handle kx, unsigned milliseconds);

} // namespace kx::vtr
