/* SPDX-License-Identifier: MIT */
/** \file
 * Picture processing (LUT, mixer, zoom, overlay, colour matrix) and key loading.
 * \ingroup picture */
#ifndef ZAQOEM_PICTURE_H
#define ZAQOEM_PICTURE_H

#include "types.h"

/** \addtogroup picture
 * @{ */

/** \name The LUT command word of kx_lut
 * A table selector in bits 0-7, the source value format in bits 16-19;
 * other bits go to the driver unchanged.
 * @{ */
#define KX_LUT_SELECTOR_MASK 0xffu    /**< the table selector */
#define KX_LUT_ALL           0u       /**< the three component tables 1, 2, 3 */
#define KX_LUT_LARGE         5u       /**< a table with a 4096-entry source */
#define KX_LUT_ACTIVATE      6u       /**< activate only, no table data */
#define KX_LUT_FORMAT_MASK   0xf0000u /**< the source value format */
#define KX_LUT_FORMAT_10BIT  0x00000u /**< 10-bit source values */
#define KX_LUT_FORMAT_BOARD  0x10000u /**< values already in the board's width */
/** @} */
#define KX_LUT_ENTRIES       1024 /**< the source length of a table */
#define KX_LUT_LARGE_ENTRIES 4096 /**< the source length of KX_LUT_LARGE */
/** \name `lutid` of kx_lut: how the tables reach the board
 * @{ */
#define KX_LUT_BY_DMA     0 /**< by DMA into board memory */
#define KX_LUT_IN_REQUEST 1 /**< in the requests themselves */
/** @} */

/** The mixer status record of kx_mixer_status. The caller sets `size`; the
 * zoom words are filled only as far as the size reaches beyond 67 bytes. */
typedef struct kx_mixer_info {
    int32_t size;      /**< in: the record's size in bytes, at least KX_MIXER_INFO_MIN_SIZE */
    int32_t mode;      /**< the mixer mode (kx_mixer_mode) */
    int32_t param;     /**< its parameter */
    int32_t status;    /**< the mixer's state */
    int32_t start;     /**< the mix's start */
    int32_t end;       /**< the mix's end */
    int32_t nframes;   /**< the mix's length in frames */
    int32_t edge;      /**< the edge (kx_mixer_edge) */
    int32_t edgeparam; /**< its parameter */
    int32_t width;     /**< its width */
    int32_t porta;     /**< input A (kx_mixer_input) */
    int32_t portb;     /**< input B */
    int32_t portc;     /**< input C */
    int32_t xzoom;     /**< the zoom (kx_zoom): horizontal */
    int32_t yzoom;     /**< vertical */
    int32_t xpanning;  /**< horizontal panning */
    int32_t ypanning;  /**< vertical panning */
    int32_t zoomflags; /**< the zoom's flags */
} kx_mixer_info;
/** The least `size` of a kx_mixer_info. */
#define KX_MIXER_INFO_MIN_SIZE 64

/** The colour matrix modes (low byte of `matrixmode`), the rows of
 * matrixmodes.def (value, name):
 * \include matrixmodes.def */
enum kx_matrix_mode {
#define KX_MATRIX_ROW(value, name) name = (value),
#include "matrixmodes.def"
#undef KX_MATRIX_ROW
};
/** Set in `matrixmode`: an obsolete form, refused. */
#define KX_MATRIX_OBSOLETE_BIT 0x200u

/** The colour matrix record of kx_matrix. */
typedef struct kx_colormatrix {
    int32_t mode;        /**< filled by a query */
    int32_t values[20];  /**< the matrix values of a custom matrix */
    int32_t extra;       /**< sent with a custom matrix, filled by a query */
    int32_t exchange[2]; /**< sent and read back on every call */
} kx_colormatrix;

/** The word counts of kx_matrixex's `pmatrix` and `pquery`. */
#define KX_MATRIXEX_WORDS 38

/** \name Key encodings: `flags & KX_KEY_ENCODING_MASK` of kx_kdmkey_load
 * @{ */
#define KX_KEY_ENCODING_MASK 0xf /**< the encoding */
#define KX_KEY_RAW           1   /**< `size` bytes */
#define KX_KEY_BASE64        2   /**< Base64 text of `size` characters */
#define KX_KEY_RAW_REVERSED  3   /**< `size` bytes, last byte first */
#define KX_KEY_HEX           4   /**< `size` hexadecimal digits, two per byte */
#define KX_KEY_HEX_REVERSED  5   /**< the same, bytes last first */
/** @} */
#define KX_KEY_MAX_BYTES      256 /**< the longest key */
#define KX_KEY_READBACK_BYTES 138 /**< the most kx_kdmkey_readback delivers */
#define KX_RANDOM_MAX_BYTES   128 /**< the most kx_random delivers */
#define KX_PUBLICKEY_BYTES    512 /**< the most kx_publickey delivers */

KX_BEGIN_DECLS

/** Loads a gamma or colour table and activates it.
 * \param handle the board
 * \param command the LUT command word (KX_LUT_*)
 * \param ptable the selector's source length of values (KX_LUT_ENTRIES,
 *        KX_LUT_LARGE_ENTRIES for KX_LUT_LARGE); may be NULL for KX_LUT_ACTIVATE
 * \param lutid KX_LUT_BY_DMA or KX_LUT_IN_REQUEST
 * \retval KX_OK loaded and activated
 * \retval KX_ERROR_PARAMETER an unknown format, or no table where one is needed
 * \retval KX_ERROR_MALLOC out of memory
 * \return else the driver's error */
KX_API int kx_lut(kx_handle handle, unsigned command, const int32_t *ptable, unsigned lutid);

/** Chooses the mixer's inputs.
 * \param handle the board
 * \param porta input A
 * \param portb input B
 * \param portc input C
 * \param spare not used
 * \return KX_OK or the driver's error */
KX_API int kx_mixer_input(kx_handle handle, int porta, int portb, int portc, int spare);
/** Sets the mixer's mode and the mix's range.
 * \param handle the board
 * \param mode the mixer mode
 * \param param its parameter
 * \param start the mix's start
 * \param end the mix's end
 * \param nframes the mix's length in frames
 * \param spare not used
 * \return KX_OK or the driver's error */
KX_API int kx_mixer_mode(kx_handle handle, int mode, int param, int start, int end, int nframes,
                         int spare);
/** Sets the mixer's edge.
 * \param handle the board
 * \param edge the edge
 * \param edgeparam its parameter
 * \param width its width
 * \param spare not used
 * \return KX_OK or the driver's error */
KX_API int kx_mixer_edge(kx_handle handle, int edge, int edgeparam, int width, int spare);
/** Reads the mixer's status.
 * \param handle the board
 * \param pinfo the record, its `size` set by the caller
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER a NULL record or a size below KX_MIXER_INFO_MIN_SIZE
 * \return else the driver's error */
KX_API int kx_mixer_status(kx_handle handle, kx_mixer_info *pinfo);
/** Sets the zoom and panning.
 * \param handle the board
 * \param xzoom horizontal zoom
 * \param yzoom vertical zoom
 * \param xpanning horizontal panning
 * \param ypanning vertical panning
 * \param flags the zoom's flags
 * \return KX_OK or the driver's error */
KX_API int kx_zoom(kx_handle handle, int xzoom, int yzoom, int xpanning, int ypanning, int flags);
/** Sets an overlay entry: a text in a box.
 * \param handle the board
 * \param entry the entry
 * \param xoffset the box's left edge
 * \param yoffset the box's top edge
 * \param xsize the box's width
 * \param ysize the box's height
 * \param textcolor the text's colour
 * \param backcolor the background's colour
 * \param flags the entry's flags
 * \param pbuffer the text, at most 255 characters (longer texts are cut);
 *        NULL an empty text
 * \return KX_OK or the driver's error */
KX_API int kx_overlay(kx_handle handle, int entry, int xoffset, int yoffset, int xsize, int ysize,
                      unsigned textcolor, unsigned backcolor, int flags, const char *pbuffer);
/** Sets or reads the colour matrix.
 * \param handle the board
 * \param matrixmode the mode (kx_matrix_mode in the low byte)
 * \param pmatrix the record; needed for KX_MATRIX_CUSTOM
 * \retval KX_OK done
 * \retval KX_ERROR_OBSOLETE `matrixmode` has KX_MATRIX_OBSOLETE_BIT
 * \retval KX_ERROR_PARAMETER a custom matrix without a record
 * \return else the driver's error */
KX_API int kx_matrix(kx_handle handle, unsigned matrixmode, kx_colormatrix *pmatrix);
/** Sets and reads the extended colour matrix.
 * \param handle the board
 * \param mode the matrix mode
 * \param pmatrix (may be NULL) KX_MATRIXEX_WORDS words sent
 * \param pquery (may be NULL) receives KX_MATRIXEX_WORDS words
 * \return KX_OK or the driver's error */
KX_API int kx_matrixex(kx_handle handle, unsigned mode, const int32_t *pmatrix, int32_t *pquery);

/** Loads a content key into a key slot. The library keeps no copy of the key.
 * \param handle the board
 * \param keyid the key slot
 * \param value the key in the encoding of `flags`; a Base64 text is
 *        compacted in place: its blanks and line breaks are removed
 * \param size bytes, characters or digits of `value`
 * \param flags the encoding (KX_KEY_*) and flags passed on
 * \retval KX_OK loaded
 * \retval KX_ERROR_PARAMETER a key that cannot be read in its encoding
 * \return else the driver's error */
KX_API int kx_kdmkey_load(kx_handle handle, unsigned keyid, char *value, int size, int flags);
/** Reads the identity and stored data of the key slot; a board never hands
 * back a key itself.
 * \param handle the board
 * \param keyid (if not NULL) receives the slot's identity
 * \param data (if not NULL) receives up to `size` bytes, at most KX_KEY_READBACK_BYTES
 * \param size the bytes `data` holds
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER a negative size
 * \return else the driver's error */
KX_API int kx_kdmkey_readback(kx_handle handle, int *keyid, void *data, int size);
/** Random bytes from the board.
 * \param handle the board
 * \param buffer receives them
 * \param count how many, at most KX_RANDOM_MAX_BYTES
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER a NULL buffer or a count out of range
 * \return else the driver's error */
KX_API int kx_random(kx_handle handle, void *buffer, int count);
/** The board's public key.
 * \param handle the board
 * \param buffer receives it: at most KX_PUBLICKEY_BYTES are filled, a larger
 *        buffer is cleared first
 * \param size the bytes `buffer` holds
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER a NULL buffer or a negative size
 * \return else the driver's error */
KX_API int kx_publickey(kx_handle handle, void *buffer, int size);

KX_END_DECLS

/** @} */

#endif
