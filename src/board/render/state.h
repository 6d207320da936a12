// The render service of a virtual card: its image buffers and job lists in
// board memory, and its options.
#pragma once

#include <cstdint>

namespace kx::board {

struct RenderArea {
    uint32_t id; // 0: slot free
    uint32_t offset;
    uint32_t size;
    uint32_t geometry[6]; // request words 8-13: xsize, ysize, lineoffset, storagemode, format,
                          // dataoffset
};

struct RenderState {
    static constexpr unsigned kAreas = 256;
    static constexpr unsigned kOptions = 16;
    uint32_t opened = 0; // open render services
    uint32_t key = 0;    // the connection that opened them
    uint32_t last_id = 0;
    uint32_t last_image = 0;
    RenderArea areas[kAreas] = {};
    uint32_t option_keys[kOptions] = {};
    uint32_t option_values[kOptions] = {};
    uint32_t options = 0;
};

} // namespace kx::board
