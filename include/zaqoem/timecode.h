/* SPDX-License-Identifier: MIT */
/** \file
 * Timecode text.
 * \ingroup timecode */
#ifndef ZAQOEM_TIMECODE_H
#define ZAQOEM_TIMECODE_H

#include "types.h"

/** \addtogroup timecode
 *
 * A timecode word is packed BCD read as HHMMSSFF in hexadecimal: hours in
 * the top byte, frames in the bottom one. Bit 6 marks drop-frame, bit 31 is
 * a mark. Above 30 frames a second the board counts one label per group of
 * frames (pairs at 50 and 60 Hz) and sets bit 7 on every frame of a group
 * but its first. No conversion uses the handle, which may be NULL.
 * @{ */

/** Bytes the text of a timecode word needs, the NUL included. */
#define KX_TIMECODE_TEXTSIZE 13

#define KX_TIMECODE_DROPFRAME  0x00000040u /**< the drop-frame bit of a timecode word */
#define KX_TIMECODE_MARK       0x80000000u /**< the mark bit of a timecode word */
#define KX_TIMECODE_GROUPFRAME 0x00000080u /**< a later frame of a group of frames */

KX_BEGIN_DECLS

/** Writes the text of a timecode word.
 * \param handle not used; may be NULL
 * \param tc the word
 * \param buffer receives "10:00:00:00" ("." before the frames for
 *        drop-frame, a trailing "*" for the mark), cut to fit
 * \param size the bytes `buffer` holds (KX_TIMECODE_TEXTSIZE for the whole text)
 * \retval KX_OK always
 * \see fifo_capture.c, vtr_insert_edit.c */
KX_API int kx_tc2asc(kx_handle handle, uint32_t tc, char *buffer, int size);
/** Reads the timecode word of a text.
 * \param handle not used; may be NULL
 * \param text "10:00:00:00" (read from the hours side) or plain digits
 *        "10000000" (read from the frames side)
 * \param ptc (when not NULL) receives the word
 * \retval KX_OK always: text that is no timecode gives some word, usually 0
 * \see vtr_insert_edit.c */
KX_API int kx_asc2tc(kx_handle handle, const char *text, uint32_t *ptc);
/** Counts frames into a timecode word as the board labels frames: from
 * 00:00:00:00, wrapping at a day (a negative count counts back from
 * midnight); drop-frame (bit 6 set) at 29.97 and 59.94 Hz, and one label
 * per group of frames above 30 frames a second (bit 7 on every frame of a
 * group but its first).
 * \param handle not used; may be NULL
 * \param frames the frame count
 * \param fps the raster's whole frames a second (KX_QUERY_RASTER_FPS)
 * \param fractional nonzero when the rate is fps x 1000/1001
 *        (KX_QUERY_RASTER_DROPFRAME)
 * \param ptc receives the word
 * \retval KX_OK the word is in `ptc`
 * \retval KX_ERROR_PARAMETER `fps` below 1, or no `ptc`
 * \see fifo_play.c */
KX_API int kx_frames2tc(kx_handle handle, int64_t frames, int fps, int fractional, uint32_t *ptc);

KX_END_DECLS

/** @} */

#endif
