// The virtual board: the built-in driver that answers every request the way
// a board would, so applications run and test without hardware.
#pragma once

#include "zaqoem/driver.h"

#include <cstdint>

namespace kx::board {

const kx_driver_ops *virtual_board_ops();

// Lets `ns` of the card's board time pass for a caller pausing between polls
// of an open device: a real sleep, or a jump of the fast clock.
void pause_device(void *device, uint64_t ns);

// With the fast clock a posted request completes when its caller waits for
// it: serves the request of `io` (and those posted before it on its device)
// now. Nothing when `io` is no request of the virtual board.
void complete_waited(kx_driver_io *io);

} // namespace kx::board
