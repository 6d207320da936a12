// Status and jack requests of any size and content sent to the virtual
// board: its handlers must answer without reading or writing outside the
// block, and the library calls must stay within the caller's buffers.
#include "fuzz_board.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kCommands[] = {17, 21, 26, 42, 64, 99, 100, 102, 106, 108, 128, 153};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kx_handle kx = fuzzboard::board();
    if (!kx || size < 2)
        return 0;
    int command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    size_t bytes = 16 + (data[1] % 100) * 16; // 16 .. 1600
    std::vector<uint32_t> block = fuzzboard::block(data + 2, size - 2, bytes);
    tq_driver_call(kx, command, block.data());

    // The same content as arguments of the library calls.
    uint32_t word = 0;
    std::memcpy(&word, data + 2, std::min<size_t>(size - 2, sizeof word));
    std::vector<uint8_t> buffer(400);
    kx_raster_status(kx, word % 64, buffer.data(), static_cast<int>(word % 401), nullptr, 0);
    kx_monitorinfo(kx, word % 2, buffer.data(), static_cast<int>(word % 257));
    char name[40] = {};
    std::memcpy(name, data + 2, std::min<size_t>(size - 2, sizeof name - 1));
    int value;
    kx_jack_find(kx, static_cast<int>(word % 6) - 1, name, static_cast<int>(word % sizeof name),
                 &value);
    return 0;
}
