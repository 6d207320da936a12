// The rasters the virtual board knows, indexed by the raster index bits of a
// video mode word.
#pragma once

#include "board/state.h"

#include <cstdint>
#include <optional>

namespace kx::board {

struct RasterInfo {
    uint32_t index;
    uint32_t xsize, ysize;
    uint32_t fps;    // nominal whole frames per second
    bool fractional; // rate x 1000/1001
    bool interlace;
    bool segmented;
    uint32_t bit_depth;
    const char *name;
};

// The raster of a video mode word; nullptr for an unknown raster index.
const RasterInfo *raster_of_mode(uint32_t videomode);
// The raster of the current KX_OPTION_VIDEOMODE; PAL when unset or unknown.
const RasterInfo &current_raster(const CardState &card);

// The answer to a raster query (KX_QUERY_RASTER_*, KX_QUERY_STORAGE_*,
// KX_QUERY_RASTERID) about `raster`; nothing for any other query.
std::optional<uint32_t> raster_query(uint32_t query, const RasterInfo &raster);

// The raster at `position` of the board's table (PAL first); nullptr past
// its end.
const RasterInfo *raster_at(unsigned position);

} // namespace kx::board
