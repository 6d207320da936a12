/*
 * Expands memory/rasters.def through a row macro into one constant table, then answers lookups by
 * raster index or table position with pointers into it, nullptr meaning no such row.
 */
#include "memory/rasters.h"

#include <iterator>

namespace kx::memory {

namespace {

constexpr Raster kRasters[] = {
#define KX_RASTER(index, xsize, ysize, fps, fractional, interlace, segmented, field2_first,        \
                  bit_depth, name)                                                                 \
    {index, xsize, ysize, fps, fractional, interlace, segmented, field2_first, bit_depth, name},
#include "memory/rasters.def"
#undef KX_RASTER
};

} // namespace

const Raster *raster_by_index(uint32_t index)
{
    // A linear scan, so the first row wins should an index repeat.
    for (const Raster &raster : kRasters)
        if (raster.index == index)
            return &raster;
    return nullptr;
}

const Raster *raster_at(unsigned position)
{
    return position < std::size(kRasters) ? &kRasters[position] : nullptr;
}

} // namespace kx::memory
