/* SPDX-License-Identifier: MIT */
/* Options and queries, video mode, sync and transport commands. */
#ifndef ZAQOEM_OPTIONS_H
#define ZAQOEM_OPTIONS_H

#include "types.h"

/* Option codes: numbered 32-bit values the driver keeps per card. */
enum kx_option_code {
#define KX_OPTION_ROW(code, name) name = (code),
#include "options.def"
#undef KX_OPTION_ROW
};

/* Query codes: read-only device values. */
enum kx_query_code {
#define KX_QUERY_ROW(code, name) name = (code),
#include "queries.def"
#undef KX_QUERY_ROW
};

/* The video mode word as kx_videomode takes it: the audio selection is
 * split off, every other bit is the raster and storage mode. */
#define KX_MODE_AUDIOCHANNELS_MASK 0x00e00000
#define KX_MODE_AUDIOCHANNELS_6    0x00200000
#define KX_MODE_AUDIOCHANNELS_1    0x00400000
#define KX_MODE_AUDIOCHANNELS_8    0x00600000
#define KX_MODE_AUDIOCHANNELS_2    0x00800000
#define KX_MODE_AUDIOCHANNELS_4    0x00c00000
#define KX_MODE_AUDIO16BITS        0x04000000
#define KX_MODE_RASTER_MASK        0x00001fff

/* kx_pulldown commands: the option each one sets. */
#define KX_PULLDOWN_STARTPHASE 0
#define KX_PULLDOWN_STARTLTC   1
#define KX_PULLDOWN_STARTVTRTC 2

/* Bytes of the label kx_option_menu can return, the NUL included. */
#define KX_OPTION_MENU_LABELSIZE 64

KX_BEGIN_DECLS

KX_API int kx_option_set(kx_handle handle, int option, int value);
/* `value`, when not NULL, receives the driver's answer whatever the result. */
KX_API int kx_option_get(kx_handle handle, int option, int *value);
/* Sets the option when the board's tick reaches `when`. */
KX_API int kx_option_setat(kx_handle handle, int option, int value, int when);
/* Stores a value in the card's saved set. */
KX_API int kx_option_save(kx_handle handle, int option, int value);
/* Loads the option from the card's saved set; `value` (when not NULL) is
 * written only on success. */
KX_API int kx_option_load(kx_handle handle, int option, int *value);
/* KX_OPTION_VIDEOMODE goes through kx_videomode, any other option through
 * kx_option_set. */
KX_API int kx_option(kx_handle handle, int option, int value);
/* One entry of the board's option menus: the label (at most `labelsize`
 * bytes, NUL included), its value and its mask; the out-values are written
 * on success, each only when its pointer is not NULL. A negative
 * `labelsize` returns KX_ERROR_PARAMETER. */
KX_API int kx_option_menu(kx_handle handle, int menu, int submenu, int menulabel, char *plabel,
                          int labelsize, int *pvalue, int *pmask, int spare);
/* Option files are not supported: both return KX_ERROR_NOTIMPLEMENTED. */
KX_API int kx_option_file_read(kx_handle handle, const char *filename);
KX_API int kx_option_file_write(kx_handle handle, const char *filename);
/* Reads query `cmd` with parameter `par`; `presult` (when not NULL)
 * receives the value. */
KX_API int kx_query(kx_handle handle, int cmd, int par, int *presult);

/* Constant texts naming some option and query values ("?" when there is
 * none); the handle is not used and may be NULL. */
KX_API const char *kx_option_value2string(kx_handle handle, int option, int value);
KX_API const char *kx_query_value2string(kx_handle handle, int query, int value);

/* Sets the video mode, the audio channels and the audio sample width from
 * one video mode word. */
KX_API int kx_videomode(kx_handle handle, int mode);
KX_API int kx_sync(kx_handle handle, int sync);
KX_API int kx_sync_output(kx_handle handle, int sync);

/* Transport commands. */
KX_API int kx_preset(kx_handle handle, int preset);
KX_API int kx_inpoint(kx_handle handle, int inpoint);
KX_API int kx_outpoint(kx_handle handle, int outpoint);
/* `cmd` is one of the KX_PULLDOWN_* commands. */
KX_API int kx_pulldown(kx_handle handle, int cmd, int param);
/* Goes to `frame` with `flags`, then sets the repeat mode; `field` is only
 * traced. */
KX_API int kx_position(kx_handle handle, int frame, int field, int repeat, int flags);
KX_API int kx_goto(kx_handle handle, int frame);

KX_END_DECLS

#endif
