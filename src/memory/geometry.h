// Storage geometry: how one frame of a video mode lies in memory. A pure
// function over the raster table and the layout tables; the caller gathers
// what the board reports (online) or passes nothing (offline).
#pragma once

#include "zaqoem/memory.h"

#include <cstdint>

namespace kx::memory {

// What the board answered about a jack's raster online: the values of the
// raster queries in their order (xsize, ysize, fps, interlace, dropframe,
// storage xsize, storage ysize); `answered` of them before the first
// failure, whose code is `result`.
struct BoardRaster {
    static constexpr unsigned kQueries = 7;
    uint32_t value[kQueries] = {};
    unsigned answered = 0;
    int result = 0;
};

struct StorageRequest {
    uint32_t mode = 0; // the video mode word
    int32_t value = 0; // the caller's value argument, as given
    int flags = 0;     // KX_STORAGE_*
    const kx_storage_info *pin = nullptr;
    const BoardRaster *board = nullptr; // nullptr: offline
    uint32_t alignment = 0;             // DMA alignment in bytes (0 offline)
    uint32_t audio_bits = 0, audio_freq = 0, audio_channels = 0;
};

// Fills `out` (cleared first) and returns 0, KX_ERROR_WRONGMODE for an
// unknown raster offline (or an online query's failure), KX_ERROR_PARAMETER
// for a colour field without a colour mode, or KX_ERROR_PROGRAM for the
// colour mode without a layout of its own (the record is still complete).
// The argument checks of kx_storage_status are the caller's.
int storage_geometry(const StorageRequest &request, kx_storage_info &out);

// The bits per component of a video mode word's sample format: 8, 10, 12
// or 16.
uint32_t mode_bit_depth(uint32_t mode);

} // namespace kx::memory
