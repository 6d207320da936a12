// The frame store of a virtual card: numbered frame slots in board memory,
// laid out for the current video mode. A slot holds the frame's video, its
// key plane and eight auxiliary parts.
#pragma once

#include "board/command.h"
#include "board/control/raster.h"

#include <cstdint>
#include <optional>

namespace kx::board {

// A region of board memory in up to two parts (part 2 absent: size 0).
struct StoreRegion {
    uint64_t address[2];
    uint64_t size[2];
};

struct StoreLayout {
    uint32_t videomode;
    const RasterInfo *raster;
    uint32_t video_format; // format words: type index | packing code << 8
    uint32_t aux_format;
    uint64_t video_bytes, key_bytes, aux_bytes;
    uint64_t slot_bytes;
    uint32_t frames;
};

// The store's DMA alignment (the mask is one less).
constexpr uint32_t kStoreAlignment = 16;

StoreLayout store_layout(const CardState &card);

// Fills the frame-store words of the raster block (command 42).
void describe_store(const CardState &card, Block &block);

// The region of frame `frame` a selector names (1 video, 2 key, 256 raw
// video, 0x10000 << n auxiliary part n, 0xff0000 all auxiliary parts).
// Allocates the store on first use. An error code when there is none.
int store_region(Card &card, uint32_t frame, uint32_t selector, StoreRegion &region);

} // namespace kx::board
