// VTR and serial requests of any size and content sent to the virtual
// board: its handlers must answer without reading or writing outside the
// block, and the master commands of any opcode and value must not wedge it.
#include "fuzz_board.h"

#include <zaqoem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kCommands[] = {24, 26, 28, 29, 30, 41, 65, 71, 93, 103, 136};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kx_handle kx = fuzzboard::board("state=none,clock=fast");
    if (!kx || size < 2)
        return 0;
    int command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    std::vector<uint32_t> block =
        fuzzboard::block(data + 2, size - 2, 16 + (data[1] % 140) * 16); // 16 .. 2240
    tq_driver_call(kx, command, block.data());

    int32_t words[2] = {};
    std::memcpy(words, data + 2, std::min<size_t>(size - 2, sizeof words));
    kx_vtrmaster(kx, words[0] % 64, words[1]);
    int value;
    kx_vtrmaster_get(kx, words[0] % 64, &value);
    kx_vtrslave_set(kx, words[0] % 40, words[1]);
    return 0;
}
