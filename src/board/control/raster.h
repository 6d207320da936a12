// The rasters the virtual board knows, indexed by the raster index bits of a
// video mode word: the library's raster table itself, so that the board's
// raster and storage answers agree with the storage geometry computed
// offline.
#pragma once

#include "board/state.h"
#include "memory/rasters.h"

#include <cstdint>
#include <optional>

namespace kx::board {

using RasterInfo = memory::Raster;
// The raster at `position` of the table (PAL first); nullptr past its end.
using memory::raster_at;

// The raster of a video mode word; nullptr for an unknown raster index.
const RasterInfo *raster_of_mode(uint32_t videomode);
// The raster of a video mode word; PAL for an unknown raster index.
const RasterInfo &raster_or_pal(uint32_t videomode);
// The raster of the current KX_OPTION_VIDEOMODE; PAL when unset or unknown.
const RasterInfo &current_raster(const CardState &card);

// The answer to a raster query (KX_QUERY_RASTER_*, KX_QUERY_STORAGE_*,
// KX_QUERY_RASTERID) about `raster`, the raster of `videomode`; nothing for
// any other query.
std::optional<uint32_t> raster_query(uint32_t query, const RasterInfo &raster, uint32_t videomode);

} // namespace kx::board
