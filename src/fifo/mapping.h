// The FIFO's use of mapped board memory: one use of region 2 per FIFO,
// and the windows its buffers' addresses are taken from.
#pragma once

#include "zaqoem/types.h"

#include <cstddef>
#include <cstdint>

namespace kx::fifo {

// Windows 1 and 3 are the mapping itself (board offset X lies at base + X);
// window 2 is null unless audio is mapped apart from it.
struct MappedWindows {
    uint8_t *window1 = nullptr;
    uint8_t *window2 = nullptr;
    uint8_t *window3 = nullptr;
    size_t bytes = 0; // the mapping's size
};

int map_board_memory(kx_handle kx, MappedWindows &windows);
int unmap_board_memory(kx_handle kx);

} // namespace kx::fifo
