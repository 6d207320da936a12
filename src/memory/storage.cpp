// kx_storage_status: the storage geometry of a jack's current mode (online)
// or of a mode word (offline). It sends no request of its own: online it
// reads the board through the query and status functions, which route a
// backend-mode handle themselves.
#include "core/frame.h"
#include "memory/geometry.h"
#include "zaqoem/options.h"
#include "zaqoem/status.h"

#include <cstring>

namespace kx::memory {

namespace {

// Stands in for the board's answer when the alignment query reports KX_ERROR_NOTIMPLEMENTED.
constexpr uint32_t kDefaultAlignment = 8;

// The jack's mode and audio, the status record and the DMA alignment; the
// first failure ends it.
int read_board(kx_handle kx, int jack, StorageRequest &request)
{
    int mode = 0, interlace = 0, channels = 0, bits = 0, freq = 0;
    int result;
    if ((result = kx_jack_query(kx, jack, KX_QUERY_MODE_CURRENT, 0, &mode)) != KX_OK ||
        (result = kx_jack_query(kx, jack, KX_QUERY_INTERLACEID_VIDEO, 0, &interlace)) != KX_OK ||
        (result = kx_jack_query(kx, jack, KX_QUERY_AUDIOCHANNELS, 0, &channels)) != KX_OK ||
        (result = kx_jack_query(kx, jack, KX_QUERY_AUDIOBITS, 0, &bits)) != KX_OK ||
        (result = kx_jack_query(kx, jack, KX_QUERY_AUDIOFREQ, 0, &freq)) != KX_OK)
        return result;
    kx_status_info status{};
    if ((result = kx_status(kx, &status)) != KX_OK)
        return result;
    int alignment = 0;
    result = kx_query(kx, KX_QUERY_DMAALIGNMENT, 0, &alignment);
    // Only this one error is replaced by the default; another failure of the alignment query still
    // ends the call.
    if (result == KX_ERROR_NOTIMPLEMENTED) {
        alignment = kDefaultAlignment;
        result = KX_OK;
    }
    if (result != KX_OK)
        return result;
    // The request is filled only after every query has succeeded, so a failure leaves it as the
    // caller set it up.
    request.mode = static_cast<uint32_t>(mode);
    request.audio_channels = static_cast<uint32_t>(channels);
    request.audio_bits = static_cast<uint32_t>(bits);
    request.audio_freq = static_cast<uint32_t>(freq);
    request.alignment = static_cast<uint32_t>(alignment);
    return KX_OK;
}

// Failure is reported through raster.result instead of a return value. `answered` advances only on
// success, so when the fourth query fails the first three values are kept and the later queries
// are not sent.
void read_raster(kx_handle kx, int jack, BoardRaster &raster)
{
    // The order here decides each answer's place in raster.value; reordering the queries moves the
    // values for whoever reads them.
    static constexpr int kQueries[BoardRaster::kQueries] = {
        KX_QUERY_RASTER_XSIZE,     KX_QUERY_RASTER_YSIZE,     KX_QUERY_RASTER_FPS,
        KX_QUERY_RASTER_INTERLACE, KX_QUERY_RASTER_DROPFRAME, KX_QUERY_STORAGE_XSIZE,
        KX_QUERY_STORAGE_YSIZE,
    };
    for (int query : kQueries) {
        int value = 0;
        raster.result = kx_jack_query(kx, jack, query, 0, &value);
        if (raster.result != KX_OK)
            return;
        raster.value[raster.answered++] = static_cast<uint32_t>(value);
    }
}

} // namespace

} // namespace kx::memory

using namespace kx::memory;

extern "C" KX_API int kx_storage_status(kx_handle kx, int value, const kx_storage_info *pin,
                                        kx_storage_info *pout, int size, int flags)
{
    const bool offline = flags & KX_STORAGE_OFFLINE;
    // Offline the use is built on nullptr and the handle checks are skipped, so a handle passed
    // along with KX_STORAGE_OFFLINE is ignored.
    const kx::core::HandleUse use(offline ? nullptr : kx);
    if (!offline) {
        if (!kx)
            return KX_ERROR_KXNULL;
        if (!use)
            return KX_ERROR_KXMAGIC;
    }
    // Each of these flags needs `pin`. `pin` must not be `pout`, because `pout` is cleared below
    // before the geometry gets to read `pin`.
    const int pin_flags = KX_STORAGE_XSIZE | KX_STORAGE_YSIZE | KX_STORAGE_BITS;
    if (size < KX_STORAGE_INFO_BYTES || !pout || (pin && pin == pout) ||
        ((flags & pin_flags) && !pin) || (offline && (flags & KX_STORAGE_JACK)))
        return KX_ERROR_PARAMETER;
    const int jack = flags & KX_STORAGE_JACK ? value : 0;
    // Clears the caller's whole `size`, so a failure of read_board returns with a zeroed record.
    std::memset(pout, 0, static_cast<size_t>(size));

    StorageRequest request;
    request.value = value;
    request.flags = flags;
    request.pin = pin;
    BoardRaster raster;
    if (offline) {
        request.mode = static_cast<uint32_t>(value);
    } else {
        int result = read_board(kx, jack, request);
        if (result != KX_OK)
            return result;
        // A raster query that fails does not end the call: storage_geometry receives the partial
        // answers together with their result.
        read_raster(kx, jack, raster);
        request.board = &raster;
    }
    kx_storage_info info;
    // The geometry is built in a local record and only sizeof info bytes are copied, so the tail
    // of a larger caller record stays zero.
    int result = storage_geometry(request, info);
    std::memcpy(pout, &info, sizeof info);
    return result;
}
