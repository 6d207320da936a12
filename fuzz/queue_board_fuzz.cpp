// Queue requests of any size and content sent to the virtual board, between
// ticks that play and capture what they queued: the handlers and the tick
// engines must stay inside the blocks and the board memory, whatever the
// items name.
#include "fuzz_board.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kCommands[] = {86, 87, 88, 89, 90};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kx_handle kx = fuzzboard::board("state=none,clock=fast");
    if (!kx || size < 3)
        return 0;
    int command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    size_t bytes = 16 + (data[1] % 50) * 16; // 16 .. 800
    std::vector<uint32_t> block = fuzzboard::block(data + 3, size - 3, bytes);
    // Waits of a few ticks and items of at most a megabyte, so that a run
    // stays quick: sizes beyond are the board's to refuse or play alike.
    if (command == 89 && block.size() > 5)
        block[5] %= 8;
    if (command == 87)
        for (size_t word = 48; word < block.size(); word += 34)
            block[word] %= 1u << 20;
    if (command == 88 && block.size() > 10)
        block[10] %= 1u << 20;
    tq_driver_call(kx, command, block.data());

    // Let the engines run over whatever is queued now.
    std::vector<uint32_t> wait(56, 0);
    wait[0] = 224;
    wait[1] = KX_BLOCK_MARKER;
    wait[4] = data[2] % 4;
    wait[5] = data[2] >> 4;
    tq_driver_call(kx, 89, wait.data());
    return 0;
}
