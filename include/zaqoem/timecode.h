/* SPDX-License-Identifier: MIT */
/* Timecode text.
 *
 * A timecode word is packed BCD read as HHMMSSFF in hexadecimal: hours in
 * the top byte, frames in the bottom one. Bit 6 marks drop-frame, bit 31 is
 * a mark. Neither conversion uses the handle, which may be NULL. */
#ifndef ZAQOEM_TIMECODE_H
#define ZAQOEM_TIMECODE_H

#include "types.h"

/* Bytes the text of a timecode word needs, the NUL included. */
#define KX_TIMECODE_TEXTSIZE 13

#define KX_TIMECODE_DROPFRAME 0x00000040u
#define KX_TIMECODE_MARK      0x80000000u

KX_BEGIN_DECLS

/* Writes the text of `tc` ("10:00:00:00", "." before the frames for
 * drop-frame, a trailing "*" for the mark) into `buffer` of `size` bytes,
 * cut to fit. Returns KX_OK. */
KX_API int kx_tc2asc(kx_handle handle, uint32_t tc, char *buffer, int size);
/* Reads the timecode word of `text` ("10:00:00:00" from the hours side, or
 * plain digits "10000000" from the frames side) into `ptc` when it is not
 * NULL. Returns KX_OK: text that is no timecode gives some word, usually 0. */
KX_API int kx_asc2tc(kx_handle handle, const char *text, uint32_t *ptc);

KX_END_DECLS

#endif
