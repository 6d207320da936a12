/*
 * Puts a parameter check and a FIFO trace around the two HDCAM sample re-orderings. Both entry
 * points hand their function and name to one helper, which runs it only for a positive size.
 */
#include "fifo/hdcam.h"

#include "diag/trace.h"
#include "fifo/hdcam_order.h"

namespace {

using Reorder = void (*)(void *, const void *, size_t);

int reorder(kx_handle kx, Reorder fn, int32_t *dst, const int32_t *src, int size, const char *name)
{
    int result = KX_OK;
    // Missing buffers are an error only when there is something to move: size 0 with null pointers
    // gives KX_OK.
    if (size > 0 && (!dst || !src))
        result = KX_ERROR_PARAMETER;
    else if (size > 0)
        fn(dst, src, static_cast<size_t>(size));
    // The re-ordering traces under the FIFO category alone, failed or not;
    // it runs without a handle too.
    if (kx)
        KX_TRACE_DETAIL(kx, KX_TRACE_FIFO, "%s(kx,size=%d) = %s\n", name, size,
                        kx::diag::text(result));
    return result;
}

} // namespace

int kx_audio_hdcam_mux(kx_handle kx, int32_t *dst, const int32_t *src, int size)
{
    return reorder(kx, kx::fifo::hdcam_mux, dst, src, size, "kx_audio_hdcam_mux");
}

int kx_audio_hdcam_demux(kx_handle kx, int32_t *dst, const int32_t *src, int size)
{
    return reorder(kx, kx::fifo::hdcam_demux, dst, src, size, "kx_audio_hdcam_demux");
}
