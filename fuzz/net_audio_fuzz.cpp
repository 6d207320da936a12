// L24 payloads of any content and length into a stream's window and a
// frame's block: nothing is written outside either, a taken sample is one
// a packet brought or silence.
#include "board/net/l24.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    const kx::board::net::L24Channels channels{data[0] % 16u, data[1] % 10u};
    uint32_t timestamp;
    std::memcpy(&timestamp, data + 2, 4);
    data += 6;
    size -= 6;
    constexpr size_t kStep = 64;
    constexpr uint32_t kSteps = 64;
    std::vector<uint8_t> block(kSteps * kStep);
    kx::board::net::l24_unpack(data, size, channels, block.data(), kStep, kSteps);
    kx::board::net::L24Window window(channels, 256);
    window.accept(timestamp, data, size);
    window.accept(timestamp + 48, data, size / 2);
    const uint32_t missing = window.take(timestamp - 16, kSteps, block.data(), kStep);
    if (missing > kSteps)
        __builtin_trap();
    uint8_t payload[kSteps * 8 * 3];
    kx::board::net::l24_pack(block.data(), kStep, channels, kSteps, payload, sizeof payload);
    return 0;
}
