// The HDCAM audio re-ordering as the buffer exchange calls it: internal to
// the library, traced under the FIFO category.
#pragma once

#include "zaqoem/types.h"

#include <cstdint>

// Interleaved groups in `src` to the two halves of `dst` (mux), and back
// (demux); `size` in bytes, see fifo/hdcam_order.h for a size that is not a
// whole number of groups. The buffers must not overlap. Returns KX_OK, or
// KX_ERROR_PARAMETER when a buffer is missing; a size of 0 or below moves nothing.
__attribute__((visibility("hidden"))) int kx_audio_hdcam_mux(kx_handle kx, int32_t *dst,
                                                             const int32_t *src, int size);
__attribute__((visibility("hidden"))) int kx_audio_hdcam_demux(kx_handle kx, int32_t *dst,
                                                               const int32_t *src, int size);
