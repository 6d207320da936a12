/* SPDX-License-Identifier: MIT */
/** \file
 * Device control: what the outputs show.
 * \ingroup control */
#ifndef ZAQOEM_CONTROL_H
#define ZAQOEM_CONTROL_H

#include "types.h"

/** \addtogroup control
 * @{ */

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
