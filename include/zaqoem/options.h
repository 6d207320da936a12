/* SPDX-License-Identifier: MIT */
/** \file
 * Options and queries, video mode, sync and transport commands.
 * \ingroup control */
#ifndef ZAQOEM_OPTIONS_H
#define ZAQOEM_OPTIONS_H

#include "types.h"

/** \addtogroup control
 * @{ */

/** Option codes: numbered 32-bit values the driver keeps per card. The
 * constants are the rows of options.def (code, name):
 * \include options.def */
enum kx_option_code {
#define KX_OPTION_ROW(code, name) name = (code),
#include "options.def"
#undef KX_OPTION_ROW
};

/** Query codes: read-only device values. The constants are the rows of
 * queries.def (code, name):
 * \include queries.def */
enum kx_query_code {
#define KX_QUERY_ROW(code, name) name = (code),
#include "queries.def"
#undef KX_QUERY_ROW
};

/** \name The video mode word
 * As kx_videomode takes it: the audio selection is split off, every other
 * bit is the raster and storage mode.
 * @{ */
#define KX_MODE_AUDIOCHANNELS_MASK 0x00e00000 /**< the audio channel selection */
#define KX_MODE_AUDIOCHANNELS_6    0x00200000 /**< 6 audio channels */
#define KX_MODE_AUDIOCHANNELS_1    0x00400000 /**< 1 audio channel */
#define KX_MODE_AUDIOCHANNELS_8    0x00600000 /**< 8 audio channels */
#define KX_MODE_AUDIOCHANNELS_2    0x00800000 /**< 2 audio channels */
#define KX_MODE_AUDIOCHANNELS_4    0x00c00000 /**< 4 audio channels */
#define KX_MODE_AUDIO16BITS        0x04000000 /**< 16-bit audio samples */
#define KX_MODE_RASTER_MASK        0x00001fff /**< the raster index */
/** @} */

/** \name kx_pulldown commands: the option each one sets
 * @{ */
#define KX_PULLDOWN_STARTPHASE 0 /**< the pulldown's start phase */
#define KX_PULLDOWN_STARTLTC   1 /**< the LTC at which the pulldown starts */
#define KX_PULLDOWN_STARTVTRTC 2 /**< the VTR timecode at which the pulldown starts */
/** @} */

/** Bytes of the label kx_option_menu can return, the NUL included. */
#define KX_OPTION_MENU_LABELSIZE 64

KX_BEGIN_DECLS

/** Sets an option.
 * \param handle the board
 * \param option the option (KX_OPTION_*)
 * \param value its new value
 * \retval KX_OK set
 * \retval KX_ERROR_VIDEOMODE, KX_ERROR_PARAMETER a value the board cannot
 *         take; the value in force stays
 * \return else the driver's error
 * \see vtr_insert_edit.c */
KX_API int kx_option_set(kx_handle handle, int option, int value);
/** Reads an option.
 * \param handle the board
 * \param option the option (KX_OPTION_*)
 * \param value (when not NULL) receives the driver's answer whatever the result
 * \return KX_OK or the driver's error */
KX_API int kx_option_get(kx_handle handle, int option, int *value);
/** Sets an option when the board's tick reaches `when`.
 * \param handle the board
 * \param option the option (KX_OPTION_*)
 * \param value its new value
 * \param when the tick at which it is set
 * \return KX_OK or the driver's error, as kx_option_set */
KX_API int kx_option_setat(kx_handle handle, int option, int value, int when);
/** Stores a value in the card's saved set.
 * \param handle the board
 * \param option the option (KX_OPTION_*)
 * \param value the value to keep
 * \return KX_OK or the driver's error, as kx_option_set */
KX_API int kx_option_save(kx_handle handle, int option, int value);
/** Loads an option from the card's saved set.
 * \param handle the board
 * \param option the option (KX_OPTION_*)
 * \param value (when not NULL) receives the value, only on success
 * \return KX_OK or the driver's error */
KX_API int kx_option_load(kx_handle handle, int option, int *value);
/** Sets an option: KX_OPTION_VIDEOMODE through kx_videomode, any other
 * through kx_option_set.
 * \param handle the board
 * \param option the option (KX_OPTION_*)
 * \param value its new value
 * \return the result of the call it makes */
KX_API int kx_option(kx_handle handle, int option, int value);
/** Reads one entry of the board's option menus.
 * \param handle the board
 * \param menu the menu
 * \param submenu the entry's submenu
 * \param menulabel the entry
 * \param plabel (when not NULL) receives the label, at most `labelsize`
 *        bytes with the NUL
 * \param labelsize the bytes `plabel` holds
 * \param pvalue (when not NULL) receives the entry's value
 * \param pmask (when not NULL) receives the entry's mask
 * \param spare not used
 * \retval KX_OK the out-values are written
 * \retval KX_ERROR_PARAMETER a negative `labelsize`
 * \return else the driver's error */
KX_API int kx_option_menu(kx_handle handle, int menu, int submenu, int menulabel, char *plabel,
                          int labelsize, int *pvalue, int *pmask, int spare);
/** Option files are not supported.
 * \param handle the board
 * \param filename not used
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_option_file_read(kx_handle handle, const char *filename);
/** Option files are not supported.
 * \param handle the board
 * \param filename not used
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_option_file_write(kx_handle handle, const char *filename);
/** Reads a query.
 * \param handle the board
 * \param cmd the query (KX_QUERY_*)
 * \param par its parameter
 * \param presult (when not NULL) receives the value
 * \retval KX_OK read
 * \retval KX_ERROR_NOTIMPLEMENTED the board has no such query
 * \return else the driver's error
 * \see queue_playout.c, vtr_insert_edit.c */
KX_API int kx_query(kx_handle handle, int cmd, int par, int *presult);
/** The constant text naming an option value.
 * \param handle not used; may be NULL
 * \param option the option (KX_OPTION_*)
 * \param value the value
 * \return the text, "?" when there is none */
KX_API const char *kx_option_value2string(kx_handle handle, int option, int value);
/** The constant text naming a query value.
 * \param handle not used; may be NULL
 * \param query the query (KX_QUERY_*)
 * \param value the value
 * \return the text, "?" when there is none */
KX_API const char *kx_query_value2string(kx_handle handle, int query, int value);
/** Sets the video mode, the audio channels and the audio sample width from
 * one video mode word.
 * \param handle the board
 * \param mode the video mode word (raster, storage and KX_MODE_AUDIO* bits)
 * \retval KX_OK set
 * \retval KX_ERROR_VIDEOMODE a mode the board cannot run
 * \return else the driver's error */
KX_API int kx_videomode(kx_handle handle, int mode);
/** Sets the sync mode.
 * \param handle the board
 * \param sync the sync mode
 * \return KX_OK or the driver's error */
KX_API int kx_sync(kx_handle handle, int sync);
/** Sets the sync output.
 * \param handle the board
 * \param sync the sync output mode
 * \return KX_OK or the driver's error */
KX_API int kx_sync_output(kx_handle handle, int sync);
/** Sets the transport's preset.
 * \param handle the board
 * \param preset the preset
 * \return KX_OK or the driver's error */
KX_API int kx_preset(kx_handle handle, int preset);
/** Sets the transport's in-point.
 * \param handle the board
 * \param inpoint the frame
 * \return KX_OK or the driver's error */
KX_API int kx_inpoint(kx_handle handle, int inpoint);
/** Sets the transport's out-point.
 * \param handle the board
 * \param outpoint the frame
 * \return KX_OK or the driver's error */
KX_API int kx_outpoint(kx_handle handle, int outpoint);
/** Sets one of the pulldown's options.
 * \param handle the board
 * \param cmd one of the KX_PULLDOWN_* commands
 * \param param its value
 * \return KX_OK or the driver's error */
KX_API int kx_pulldown(kx_handle handle, int cmd, int param);
/** Goes to a frame with `flags`, then sets the repeat mode.
 * \param handle the board
 * \param frame the frame
 * \param field only traced
 * \param repeat the repeat mode
 * \param flags the flags of the move
 * \return KX_OK or the first driver error */
KX_API int kx_position(kx_handle handle, int frame, int field, int repeat, int flags);
/** Goes to a frame.
 * \param handle the board
 * \param frame the frame
 * \return KX_OK or the driver's error */
KX_API int kx_goto(kx_handle handle, int frame);

KX_END_DECLS

/** @} */

#endif
