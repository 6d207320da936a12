// Info blocks as a board might leave them: any words, any block offset and
// length, DUA chains anywhere. The parser must stay inside the window; the
// writer must stay inside its capacity.
#include "fifo/infoblock.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t block_word = data[0] % 16;
    const size_t block_words = data[1];
    const size_t capacity = data[2] % 64;
    const size_t window_bytes = size - 3;
    // An exact-size copy, so any read past the window is caught.
    std::vector<uint8_t> window(data + 3, data + size);
    kx::fifo::InfoWindow w{window.data(), window_bytes, block_word * 4, block_words};
    kx_fifo_buffer record{};
    kx::fifo::AncSlots anc;
    kx::fifo::parse_info(w, record, anc);
    for (uint32_t s : anc.size)
        if (s > kx::fifo::kAncSlotBytes)
            __builtin_trap();

    std::vector<uint32_t> block(capacity ? capacity : 1);
    kx::fifo::InfoWriter writer(block.data(), capacity, capacity >= 2 ? 1 : 0);
    kx::fifo::InfoExtras extras;
    extras.anc = &anc;
    extras.audio_missing = data[0] & 1;
    extras.rim = data[1] & 1;
    kx::fifo::write_info(writer, record, extras);
    if (capacity && writer.position() >= capacity)
        __builtin_trap();
    return 0;
}
