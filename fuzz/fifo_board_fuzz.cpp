// FIFO requests of any size and content sent to the virtual board: its
// FIFO handlers must answer without reading or writing outside the block
// or the board memory, and never hang (the board clock is the fast one).
#include "core/handle.h"

#include "fuzz_board.h"

#include <zaqoem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kCommands[] = {54, 54, 54, 54, 55, 60, 106, 107, 107};

kx_handle board()
{
    static kx_handle kx = [] {
        kx_handle handle = fuzzboard::board("state=none,clock=fast");
        if (handle)
            for (auto &slot : handle->fifo)
                slot.in_use = 1; // as the library's FIFO creation leaves them
        return handle;
    }();
    return kx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kx_handle kx = board();
    if (!kx || size < 4)
        return 0;
    int command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    std::vector<uint32_t> block =
        fuzzboard::block(data + 4, size - 4, 16 + (data[1] % 100) * 16); // 16 .. 1600
    // Mostly jacks and sub-codes the board knows, so the paths behind the
    // first checks are reached too.
    if (block.size() > 5 && (data[2] & 0x80) == 0) {
        block[4] = data[2] % 5;
        block[5] = data[3] % 18;
    }
    tq_driver_call(kx, command, block.data());
    return 0;
}
