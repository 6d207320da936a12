/* SPDX-License-Identifier: MIT */
/* The audio API, for boards with an audio channel of their own. This
 * library has no audio channel: after their argument checks every function
 * answers KX_ERROR_NOTIMPLEMENTED. Audio is streamed through the FIFO. */
#ifndef ZAQOEM_AUDIO_H
#define ZAQOEM_AUDIO_H

#include "types.h"

/* The most words kx_audio_syncpattern takes. */
#define KX_AUDIO_SYNCPATTERN_MAX 10

KX_BEGIN_DECLS

KX_API int kx_audio_option_set(kx_handle handle, int option, int value);
KX_API int kx_audio_option_get(kx_handle handle, int option, int *value);
KX_API int kx_audio_wait(kx_handle handle, int input);
KX_API int kx_audio_cancelwait(kx_handle handle, int input);
/* `addr`, `size`, `spc` (samples per channel) and `mc` (channels) must all
 * be non-zero, else KX_ERROR_PARAMETER. */
KX_API int kx_audio_get_samples(kx_handle handle, uint64_t addr, int size, int spc, int mc);
KX_API int kx_audio_put_samples(kx_handle handle, uint64_t addr, int size, int spc, int mc);
/* `addr` and `size` must not be NULL, `spc` and `mc` not 0. */
KX_API int kx_audio_get_dma_addr(kx_handle handle, uint64_t *addr, int *size, int spc, int mc,
                                 int value, int *info);
KX_API int kx_audio_release_dma_addr(kx_handle handle, int binput);
/* 1 to KX_AUDIO_SYNCPATTERN_MAX words of `pattern`. */
KX_API int kx_audio_syncpattern(kx_handle handle, int count, const int32_t *pattern);

KX_END_DECLS

#endif
