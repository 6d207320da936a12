// Frame-store, DMA, timing and capture requests of any size and content sent
// to the virtual board: its handlers must answer without reading or writing
// outside the block, board memory or the host buffers a request names. Host
// addresses are either a buffer of the harness (with sizes that fit it) or
// addresses nothing is mapped at, which must answer the transfer error.
#include "fuzz_board.h"

#include <zaqoem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kCommands[] = {16, 42, 49, 61, 77, 95, 105, 146};
constexpr size_t kHostBytes = 4096 * 3112 * 2;

uint8_t *host_buffer()
{
    static std::vector<uint8_t> buffer(kHostBytes);
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kx_handle kx = fuzzboard::board("state=none,clock=fast");
    if (!kx || size < 3)
        return 0;
    const int command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    std::vector<uint32_t> block =
        fuzzboard::block(data + 3, size - 3, 16 + (data[1] % 16) * 16); // 16 .. 256
    if (block.size() > 6) {
        if (data[2] & 1) {
            // Into the harness's buffer: the sizes of the forms kept within it.
            const uint32_t offset = block[4] % 4096;
            const auto address = reinterpret_cast<uintptr_t>(host_buffer() + offset);
            block[4] = static_cast<uint32_t>(address);
            block[5] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
            const uint32_t room = static_cast<uint32_t>(kHostBytes - offset);
            block[6] = std::min(block[6], room);
            if (block.size() > 14 && command == 77) {
                block[8] %= 3; // the list form reads host entries: not here
                block[14] %= 64;
                block[12] %= 65536;
                block[13] %= 65536;
            }
        } else {
            block[5] |= 0x40000000; // a host address outside the user address space
        }
    }
    if (command == 16 && block.size() > 5)
        block[5] %= 8;
    tq_driver_call(kx, command, block.data());
    return 0;
}
