/* SPDX-License-Identifier: MIT */
/** \file
 * Device control: what the outputs show.
 * \ingroup control */
#ifndef ZAQOEM_CONTROL_H
#define ZAQOEM_CONTROL_H

#include "types.h"

/** \addtogroup control
 * @{ */

/** The 75 % colour bars the virtual board shows (kx_colorbar, and the test
 * pattern of an input with nothing cabled to it), left to right: white,
 * yellow, cyan, green, magenta, red, blue, black, each as 10-bit BT.709
 * limited-range Y, Cb, Cr. An initializer of a [KX_COLORBARS][3] array. */
/* clang-format off */
#define KX_COLORBARS_10BIT                                                                   \
    {{721, 512, 512}, {674, 176, 543}, {581, 589, 176}, {534, 253, 207},                     \
     {251, 771, 817}, {204, 435, 848}, {111, 848, 481}, {64, 512, 512}}
/* clang-format on */
#define KX_COLORBARS 8 /**< bars in KX_COLORBARS_10BIT */

KX_BEGIN_DECLS

/** Stops what the outputs play.
 * \param handle the board
 * \return KX_OK or the driver's error */
KX_API int kx_stop(kx_handle handle);
/** Shows black on the outputs.
 * \param handle the board
 * \return KX_OK or the driver's error */
KX_API int kx_black(kx_handle handle);
/** Shows colour bars on the outputs.
 * \param handle the board
 * \return KX_OK or the driver's error */
KX_API int kx_colorbar(kx_handle handle);
/** Shows the live input on the outputs.
 * \param handle the board
 * \return KX_OK or the driver's error */
KX_API int kx_live(kx_handle handle);
/** Shows an input on the outputs.
 * \param handle the board
 * \param which (low 8 bits) 0 or 1 the live input, 2 the second form
 * \param spare not used
 * \return KX_OK or the driver's error */
KX_API int kx_showinput(kx_handle handle, int which, int spare);

KX_END_DECLS

/** @} */

#endif
