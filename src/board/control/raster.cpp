// The rasters of the virtual board.
#include "board/control/raster.h"

#include "board/control/options.h"
#include "memory/geometry.h"
#include "zaqoem/options.h"

namespace kx::board {

namespace {

// The stored width of a mode: the raster's width padded to the pixel
// alignment of its colour field and sample format.
uint32_t storage_xsize(const RasterInfo &raster, uint32_t videomode)
{
    memory::StorageRequest request;
    // The index bits come from `raster`, not from the mode word, so when an unknown index has
    // fallen back to PAL the width is still worked out for PAL.
    request.mode = (videomode & ~memory::kRasterIndexMask) | raster.index;
    kx_storage_info info;
    memory::storage_geometry(request, info);
    // A computed width of 0 gives way to the raster's unpadded width.
    return info.storagexsize ? info.storagexsize : raster.xsize;
}

} // namespace

const RasterInfo *raster_of_mode(uint32_t videomode)
{
    return memory::raster_by_index(videomode & memory::kRasterIndexMask);
}

const RasterInfo &raster_or_pal(uint32_t videomode)
{
    const RasterInfo *raster = raster_of_mode(videomode);
    // Position 0 is dereferenced unchecked, so the table must never be empty.
    return raster ? *raster : *raster_at(0);
}

const RasterInfo &current_raster(const CardState &card)
{
    return raster_or_pal(option_value(card, KX_OPTION_VIDEOMODE));
}

std::optional<uint32_t> raster_query(uint32_t query, const RasterInfo &raster, uint32_t videomode)
{
    switch (query) {
    case KX_QUERY_RASTERID: return raster.index;
    case KX_QUERY_RASTER_XSIZE: return raster.xsize;
    case KX_QUERY_STORAGE_XSIZE: return storage_xsize(raster, videomode);
    case KX_QUERY_RASTER_YSIZE:
    // Only the width is padded for storage; both heights are the same.
    case KX_QUERY_STORAGE_YSIZE: return raster.ysize;
    case KX_QUERY_RASTER_FPS: return raster.fps;
    case KX_QUERY_RASTER_INTERLACE: return raster.interlace ? 2 : 1;
    case KX_QUERY_RASTER_SEGMENTED: return raster.segmented ? 1 : 0;
    case KX_QUERY_RASTER_DROPFRAME: return raster.fractional ? 1 : 0;
    // Interlaced rasters answer with the lines of one field: 1080 gives 540, while a progressive
    // 1080 stays 1080.
    case KX_QUERY_ANC_MAXVANCLINENR: return raster.interlace ? raster.ysize / 2 : raster.ysize;
    }
    // Empty rather than 0, since 0 is a valid answer, as for a raster that isn't segmented.
    return std::nullopt;
}

} // namespace kx::board
