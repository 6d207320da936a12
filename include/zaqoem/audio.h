/* SPDX-License-Identifier: MIT */
/** \file
 * The audio API, for boards with an audio channel of their own.
 * \ingroup audio */
#ifndef ZAQOEM_AUDIO_H
#define ZAQOEM_AUDIO_H

#include "types.h"

/** \addtogroup audio
 *
 * This library has no audio channel: after their argument checks every
 * function answers KX_ERROR_NOTIMPLEMENTED. Audio is streamed through the
 * FIFO.
 * @{ */

/** The most words kx_audio_syncpattern takes. */
#define KX_AUDIO_SYNCPATTERN_MAX 10

KX_BEGIN_DECLS

/** Sets an option of the audio channel.
 * \param handle the board
 * \param option the option
 * \param value its value
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_audio_option_set(kx_handle handle, int option, int value);
/** Reads an option of the audio channel.
 * \param handle the board
 * \param option the option
 * \param value receives its value
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_audio_option_get(kx_handle handle, int option, int *value);
/** Waits for the audio channel.
 * \param handle the board
 * \param input non-zero: the input side
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_audio_wait(kx_handle handle, int input);
/** Cancels a wait of kx_audio_wait.
 * \param handle the board
 * \param input non-zero: the input side
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_audio_cancelwait(kx_handle handle, int input);
/** Takes samples from the audio channel.
 * \param handle the board
 * \param addr the host address, not 0
 * \param size its bytes, above 0
 * \param spc samples per channel, not 0
 * \param mc channels, not 0
 * \retval KX_ERROR_PARAMETER one of them is 0 (or the size negative)
 * \retval KX_ERROR_NOTIMPLEMENTED else */
KX_API int kx_audio_get_samples(kx_handle handle, uint64_t addr, int size, int spc, int mc);
/** Hands samples to the audio channel.
 * \param handle the board
 * \param addr the host address, not 0
 * \param size its bytes, above 0
 * \param spc samples per channel, not 0
 * \param mc channels, not 0
 * \retval KX_ERROR_PARAMETER one of them is 0 (or the size negative)
 * \retval KX_ERROR_NOTIMPLEMENTED else */
KX_API int kx_audio_put_samples(kx_handle handle, uint64_t addr, int size, int spc, int mc);
/** Asks for the audio channel's DMA address.
 * \param handle the board
 * \param addr receives the address; not NULL
 * \param size receives its bytes; not NULL
 * \param spc samples per channel, not 0
 * \param mc channels, not 0
 * \param value passed on
 * \param info receives the board's word
 * \retval KX_ERROR_PARAMETER a NULL pointer or a 0 count
 * \retval KX_ERROR_NOTIMPLEMENTED else */
KX_API int kx_audio_get_dma_addr(kx_handle handle, uint64_t *addr, int *size, int spc, int mc,
                                 int value, int *info);
/** Releases the audio channel's DMA address.
 * \param handle the board
 * \param binput non-zero: the input side
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_audio_release_dma_addr(kx_handle handle, int binput);
/** Sets the audio sync pattern.
 * \param handle the board
 * \param count the words of `pattern`, 1 to KX_AUDIO_SYNCPATTERN_MAX
 * \param pattern the pattern
 * \retval KX_ERROR_PARAMETER a count out of range or no pattern
 * \retval KX_ERROR_NOTIMPLEMENTED else */
KX_API int kx_audio_syncpattern(kx_handle handle, int count, const int32_t *pattern);

KX_END_DECLS

/** @} */

#endif
