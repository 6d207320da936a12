/* SPDX-License-Identifier: MIT */
/** \file
 * Diagnostics: trace categories, debug options, the driver's debug log.
 * \ingroup diag */
#ifndef ZAQOEM_DIAG_H
#define ZAQOEM_DIAG_H

#include "types.h"

/** \addtogroup diag
 * @{ */

/** \name Trace flags
 * The driver reports them at open: which families trace their successful
 * calls. Failed calls trace whenever any flag is set.
 * @{ */
#define KX_TRACE_VERSION   0x01  /**< versions and device information */
#define KX_TRACE_SETUP     0x02  /**< configuration and queries */
#define KX_TRACE_TRANSPORT 0x04  /**< transport commands, host transfers, picture processing */
#define KX_TRACE_FIFO      0x08  /**< FIFOs and queues */
#define KX_TRACE_CAPTURE   0x10  /**< capture */
#define KX_TRACE_VTR       0x20  /**< VTR and RS-422 */
#define KX_TRACE_RENDER    0x80  /**< render API */
#define KX_TRACE_DIRECT    0x100 /**< Direct API */
/** @} */

KX_BEGIN_DECLS

/** Passes a debug option to the driver ("drop_output=3" sets a fault of the
 * virtual board, "reset" resets its card, "trace=N" sets the trace flags of
 * the next open). Texts with "?" or "proxy" are accepted and not sent.
 * \param handle the board
 * \param text the option, below 256 characters
 * \retval KX_OK accepted
 * \retval KX_ERROR_PARAMETER a NULL or too long text
 * \return else the driver's answer: the virtual board refuses a name it
 *         does not know */
KX_API int kx_debugoption(kx_handle handle, const char *text);
/** Clears the driver's debug options (on the virtual board: every fault).
 * \param handle the board
 * \return KX_OK or the driver's error */
KX_API int kx_debugoption_clear(kx_handle handle);
/** Reads the driver's debug log.
 * \param handle the board
 * \param buffer receives up to `size` bytes of the log
 * \param size the bytes `buffer` holds
 * \param count (if not NULL) receives the number of bytes delivered
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER a NULL buffer with a positive size
 * \return else the driver's error */
KX_API int kx_debugprint(kx_handle handle, char *buffer, int size, int *count);
/** Does nothing.
 * \param handle the board
 * \retval KX_OK always */
KX_API int kx_debugdump(kx_handle handle);
/** Sleeps.
 * \param handle the board
 * \param microseconds the time to sleep; the sleep lasts microseconds / 1000 milliseconds
 * \retval KX_OK always */
KX_API int kx_usleep(kx_handle handle, int microseconds);

KX_END_DECLS

/** @} */

#endif
