// The virtual board: the built-in driver that answers every request the way
// a board would, so applications run and test without hardware.
#pragma once

#include "zaqoem/driver.h"

namespace kx::board {

const kx_driver_ops *virtual_board_ops();

} // namespace kx::board
