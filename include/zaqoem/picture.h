/* SPDX-License-Identifier: MIT */
/* Picture processing (LUT, mixer, zoom, overlay, colour matrix) and key loading. */
#ifndef ZAQOEM_PICTURE_H
#define ZAQOEM_PICTURE_H

#include "types.h"

/* The LUT command word of kx_lut: a table selector in bits 0-7, the source
 * value format in bits 16-19; other bits go to the driver unchanged. */
#define KX_LUT_SELECTOR_MASK   0xffu
#define KX_LUT_ALL             0u       /* the three component tables 1, 2, 3 */
#define KX_LUT_LARGE           5u       /* a table with a 4096-entry source */
#define KX_LUT_ACTIVATE        6u       /* activate only, no table data */
#define KX_LUT_FORMAT_MASK     0xf0000u
#define KX_LUT_FORMAT_10BIT    0x00000u /* 10-bit source values */
#define KX_LUT_FORMAT_BOARD    0x10000u /* values already in the board's width */
/* The source lengths of the selectors. */
#define KX_LUT_ENTRIES         1024
#define KX_LUT_LARGE_ENTRIES   4096
/* `lutid` of kx_lut: how the tables reach the board. */
#define KX_LUT_BY_DMA          0
#define KX_LUT_IN_REQUEST      1

/* The mixer status record of kx_mixer_status. The caller sets `size` to
 * the record's size in bytes, at least 64; the zoom words are filled only
 * as far as the size reaches beyond 67 bytes. */
typedef struct kx_mixer_info {
    int32_t size;
    int32_t mode;
    int32_t param;
    int32_t status;
    int32_t start;
    int32_t end;
    int32_t nframes;
    int32_t edge;
    int32_t edgeparam;
    int32_t width;
    int32_t porta;
    int32_t portb;
    int32_t portc;
    int32_t xzoom;
    int32_t yzoom;
    int32_t xpanning;
    int32_t ypanning;
    int32_t zoomflags;
} kx_mixer_info;
#define KX_MIXER_INFO_MIN_SIZE 64

/* The colour matrix modes (low byte of `matrixmode`). */
enum kx_matrix_mode {
#define KX_MATRIX_ROW(value, name) name = (value),
#include "matrixmodes.def"
#undef KX_MATRIX_ROW
};
/* Set in `matrixmode`: an obsolete form, refused. */
#define KX_MATRIX_OBSOLETE_BIT 0x200u

/* The colour matrix record of kx_matrix. */
typedef struct kx_colormatrix {
    int32_t mode;        /* filled by a query */
    int32_t values[20];
    int32_t extra;       /* sent with a custom matrix, filled by a query */
    int32_t exchange[2]; /* sent and read back on every call */
} kx_colormatrix;

/* The word counts of kx_matrixex's `pmatrix` and `pquery`. */
#define KX_MATRIXEX_WORDS 38

/* Key encodings: `flags & KX_KEY_ENCODING_MASK` of kx_kdmkey_load. */
#define KX_KEY_ENCODING_MASK  0xf
#define KX_KEY_RAW            1 /* `size` bytes */
#define KX_KEY_BASE64         2 /* Base64 text of `size` characters */
#define KX_KEY_RAW_REVERSED   3 /* `size` bytes, last byte first */
#define KX_KEY_HEX            4 /* `size` hexadecimal digits, two per byte */
#define KX_KEY_HEX_REVERSED   5 /* the same, bytes last first */
#define KX_KEY_MAX_BYTES      256
/* The most kx_kdmkey_readback, kx_random and kx_publickey deliver. */
#define KX_KEY_READBACK_BYTES 138
#define KX_RANDOM_MAX_BYTES   128
#define KX_PUBLICKEY_BYTES    512

KX_BEGIN_DECLS

/* Loads a gamma or colour table (`lutid` KX_LUT_BY_DMA or KX_LUT_IN_REQUEST)
 * and activates it. `ptable` holds the selector's source length of values
 * (KX_LUT_ENTRIES, KX_LUT_LARGE_ENTRIES for KX_LUT_LARGE); it may be NULL
 * for KX_LUT_ACTIVATE. */
KX_API int kx_lut(kx_handle handle, unsigned command, const int32_t *ptable, unsigned lutid);

KX_API int kx_mixer_input(kx_handle handle, int porta, int portb, int portc, int spare);
KX_API int kx_mixer_mode(kx_handle handle, int mode, int param, int start, int end, int nframes,
                         int spare);
KX_API int kx_mixer_edge(kx_handle handle, int edge, int edgeparam, int width, int spare);
KX_API int kx_mixer_status(kx_handle handle, kx_mixer_info *pinfo);
KX_API int kx_zoom(kx_handle handle, int xzoom, int yzoom, int xpanning, int ypanning, int flags);
/* Sets overlay `entry`; `pbuffer` is at most 255 characters (longer texts
 * are cut), NULL an empty text. */
KX_API int kx_overlay(kx_handle handle, int entry, int xoffset, int yoffset, int xsize, int ysize,
                      unsigned textcolor, unsigned backcolor, int flags, const char *pbuffer);
KX_API int kx_matrix(kx_handle handle, unsigned matrixmode, kx_colormatrix *pmatrix);
/* `pmatrix` and `pquery` hold KX_MATRIXEX_WORDS words; either may be NULL. */
KX_API int kx_matrixex(kx_handle handle, unsigned mode, const int32_t *pmatrix, int32_t *pquery);

/* Loads a content key into key slot `keyid`. A Base64 `value` is compacted
 * in place: its blanks and line breaks are removed. The library keeps no
 * copy of the key. */
KX_API int kx_kdmkey_load(kx_handle handle, unsigned keyid, char *value, int size, int flags);
/* The identity and stored data of the key slot: at most
 * KX_KEY_READBACK_BYTES bytes; a board never hands back a key itself. */
KX_API int kx_kdmkey_readback(kx_handle handle, int *keyid, void *data, int size);
/* `count` (at most KX_RANDOM_MAX_BYTES) random bytes from the board. */
KX_API int kx_random(kx_handle handle, void *buffer, int count);
/* The board's public key: `size` bytes, at most KX_PUBLICKEY_BYTES are
 * filled (a larger buffer is cleared first). */
KX_API int kx_publickey(kx_handle handle, void *buffer, int size);

KX_END_DECLS

#endif
