// The rasters of the virtual board.
#include "board/control/raster.h"

#include "board/control/options.h"
#include "zaqoem/options.h"

#include <iterator>

namespace kx::board {

namespace {

constexpr uint32_t kRasterIndexMask = 0x00001fff;
constexpr unsigned kOptionVideomode = 68;

// Indices follow the board family's raster numbering; 4096 and above are
// the 1000/1001-rate variants.
constexpr RasterInfo kRasters[] = {
    {0, 720, 576, 25, false, true, false, 10, "PAL"},
    {1, 720, 486, 30, true, true, false, 10, "NTSC"},
    {16, 720, 576, 25, false, false, false, 10, "PAL/25p"},
    {17, 720, 576, 50, false, false, false, 10, "PAL/50p"},
    {29, 1920, 1080, 25, false, true, false, 10, "SMPTE274/25I"},
    {30, 1920, 1080, 30, true, true, false, 10, "SMPTE274/29.97I"},
    {31, 1920, 1080, 30, false, true, false, 10, "SMPTE274/30I"},
    {35, 1280, 720, 60, false, false, false, 10, "SMPTE296/60P"},
    {38, 1280, 720, 60, true, false, false, 10, "SMPTE296/59.94P"},
    {41, 1920, 1080, 24, false, true, true, 10, "SMPTE274/24sF"},
    {42, 1920, 1080, 24, true, true, true, 10, "SMPTE274/23.98sF"},
    {43, 1920, 1080, 24, false, false, false, 10, "SMPTE274/24P"},
    {44, 1920, 1080, 24, true, false, false, 10, "SMPTE274/23.98P"},
    {45, 1920, 1080, 25, false, false, false, 10, "SMPTE274/25P"},
    {46, 1920, 1080, 30, true, false, false, 10, "SMPTE274/29.97P"},
    {47, 1920, 1080, 30, false, false, false, 10, "SMPTE274/30P"},
    {55, 1920, 1080, 48, true, false, false, 10, "SMPTE274/47.95P"},
    {56, 1920, 1080, 48, false, false, false, 10, "SMPTE274/48P"},
    {57, 1920, 1080, 60, true, false, false, 10, "SMPTE274/59.94P"},
    {58, 1920, 1080, 60, false, false, false, 10, "SMPTE274/60P"},
    {62, 1280, 720, 24, false, false, false, 10, "SMPTE296/24P"},
    {72, 2048, 1556, 24, false, false, false, 10, "FILM2K/1556/24P"},
    {100, 1280, 720, 25, false, false, false, 10, "SMPTE296/25P"},
    {101, 1280, 720, 30, false, false, false, 10, "SMPTE296/30P"},
    {102, 1280, 720, 50, false, false, false, 10, "SMPTE296/50P"},
    {106, 2048, 1080, 24, false, false, false, 10, "FILM2K/1080/24P"},
    {109, 1920, 1080, 50, false, false, false, 10, "SMPTE274/50P"},
    {137, 3840, 2160, 60, false, false, false, 10, "UHD/60P"},
    {138, 3840, 2160, 30, false, false, false, 10, "UHD/30P"},
    {139, 3840, 2160, 24, false, false, false, 10, "UHD/24P"},
    {140, 4096, 2160, 24, false, false, false, 10, "FILM4K/2160/24P"},
    {141, 2048, 1080, 25, false, false, false, 10, "FILM2K/1080/25P"},
    {156, 2048, 1080, 30, false, false, false, 10, "FILM2K/1080/30P"},
    {157, 2048, 1080, 50, false, false, false, 10, "FILM2K/1080/50P"},
    {158, 2048, 1080, 60, false, false, false, 10, "FILM2K/1080/60P"},
    {178, 4096, 2160, 25, false, false, false, 10, "FILM4K/2160/25P"},
    {179, 3840, 2160, 25, false, false, false, 10, "UHD/25P"},
    {196, 4096, 2160, 30, false, false, false, 10, "FILM4K/2160/30P"},
    {199, 3840, 2160, 50, false, false, false, 10, "UHD/50P"},
    {200, 4096, 2160, 48, false, false, false, 10, "FILM4K/2160/48P"},
    {201, 4096, 2160, 50, false, false, false, 10, "FILM4K/2160/50P"},
    {202, 4096, 2160, 60, false, false, false, 10, "FILM4K/2160/60P"},
    {4159, 1280, 720, 24, true, false, false, 10, "SMPTE296/23.98P"},
    {4202, 2048, 1080, 24, true, false, false, 10, "FILM2K/1080/23.98P"},
    {4235, 3840, 2160, 24, true, false, false, 10, "UHD/23.98P"},
    {4236, 4096, 2160, 24, true, false, false, 10, "FILM4K/2160/23.98P"},
    {4286, 3840, 2160, 30, true, false, false, 10, "UHD/29.97P"},
    {4292, 4096, 2160, 30, true, false, false, 10, "FILM4K/2160/29.97P"},
};

} // namespace

const RasterInfo *raster_of_mode(uint32_t videomode)
{
    uint32_t index = videomode & kRasterIndexMask;
    for (const RasterInfo &raster : kRasters)
        if (raster.index == index)
            return &raster;
    return nullptr;
}

const RasterInfo &current_raster(const CardState &card)
{
    const RasterInfo *raster = raster_of_mode(option_value(card, kOptionVideomode));
    return raster ? *raster : kRasters[0];
}

const RasterInfo *raster_at(unsigned position)
{
    return position < std::size(kRasters) ? &kRasters[position] : nullptr;
}

std::optional<uint32_t> raster_query(uint32_t query, const RasterInfo &raster)
{
    switch (query) {
    case KX_QUERY_RASTERID: return raster.index;
    case KX_QUERY_RASTER_XSIZE:
    case KX_QUERY_STORAGE_XSIZE: return raster.xsize;
    case KX_QUERY_RASTER_YSIZE:
    case KX_QUERY_STORAGE_YSIZE: return raster.ysize;
    case KX_QUERY_RASTER_FPS: return raster.fps;
    case KX_QUERY_RASTER_INTERLACE: return raster.interlace ? 2 : 1;
    case KX_QUERY_RASTER_SEGMENTED: return raster.segmented ? 1 : 0;
    case KX_QUERY_RASTER_DROPFRAME: return raster.fractional ? 1 : 0;
    case KX_QUERY_ANC_MAXVANCLINENR: return raster.interlace ? raster.ysize / 2 : raster.ysize;
    }
    return std::nullopt;
}

} // namespace kx::board
