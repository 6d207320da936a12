// The raster table: what the raster index of a video mode word stands for.
// Pure data, shared by the library's storage geometry and the virtual board.
#pragma once

#include <cstdint>

namespace kx::memory {

constexpr uint32_t kRasterIndexMask = 0x00001fff;

struct Raster {
    uint32_t index;
    uint32_t xsize, ysize;
    uint32_t fps;    // nominal whole frames per second
    bool fractional; // rate x 1000/1001
    bool interlace;
    bool segmented;
    bool field2_first; // frame storage starts with a line of field 2
    uint32_t bit_depth;
    const char *name;
};

// The raster of raster index `index`; nullptr when the table has none.
const Raster *raster_by_index(uint32_t index);
// The raster at `position` of the table (PAL first); nullptr past its end.
const Raster *raster_at(unsigned position);

} // namespace kx::memory
