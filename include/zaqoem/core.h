/* SPDX-License-Identifier: MIT */
/** \file
 * Core access: opening and closing a board, the driver transport.
 * \ingroup core */
#ifndef ZAQOEM_CORE_H
#define ZAQOEM_CORE_H

#include "types.h"

/** \addtogroup core
 * @{ */

/** \name Open programs and open types
 * Passed on to the driver at open.
 * @{ */
#define KX_OPENPROGRAM_DEFAULT 1       /**< the default open program */
#define KX_OPENTYPE_DEFAULT    0       /**< the default open type */
#define KX_OPENTYPE_OUTPUT     3       /**< open for output (setup `type=output`) */
#define KX_OPENTYPE_INPUT      0xc     /**< open for input (setup `type=input`) */
#define KX_OPENTYPE_CAPTURE    0x10000 /**< open for capture (setup `type=capture`) */
#define KX_OPENTYPE_WAITFORCLOSE                                                                   \
    0x20000 /**< wait while another holds the card (setup `type=waitforclose`) */
#define KX_OPENTYPE_NOIO 0xa0000000u /**< open without I/O (setup `type=noio`) */
/** An open program with this bit set is passed on unchecked. */
#define KX_OPENPROGRAM_ANY 0x1000000
/** @} */
/** `spare` of kx_openex that suppresses its trace lines. */
#define KX_OPEN_NOTRACE 99999

KX_BEGIN_DECLS

/** Opens a board.
 * \param out receives the handle, or NULL on failure
 * \param setup "PCI" or "TLX" followed by options ",card=N", ",channel=N",
 *        ",type=input|output|noio|default|capture|waitforclose",
 *        ",openprogram=N"; NULL or "" takes the environment variables
 *        TARVEX, then QUORBEX_CMD
 * \param openprogram the open program (KX_OPENPROGRAM_DEFAULT), passed to the driver
 * \param opentype the open type (KX_OPENTYPE_*), passed to the driver
 * \param timeout passed to the driver
 * \param spare KX_OPEN_NOTRACE suppresses the open's trace lines, else 0
 * \retval KX_OK the handle is open
 * \retval KX_ERROR_KXOPENSTRING the setup string cannot be read
 * \retval KX_ERROR_DEVICEINUSE another process holds the card
 * \retval KX_ERROR_DEVICENOTFOUND the card does not exist
 * \retval KX_ERROR_MALLOC out of memory
 * \see fifo_capture.c, fifo_play.c, queue_playout.c, render_job.c, vtr_insert_edit.c */
KX_API int kx_openex(kx_handle *out, const char *setup, int openprogram, int opentype, int timeout,
                     int spare);
/** kx_openex with the default program and type.
 * \param setup the setup string, as for kx_openex
 * \return the handle, or NULL on failure */
KX_API kx_handle kx_open(const char *setup);
/** Cancels the handle's pending I/O, closes the device and frees the handle.
 * \param handle the board; not to be used afterwards
 * \retval KX_OK closed
 * \retval KX_ERROR_KXNULL, KX_ERROR_KXMAGIC not an open handle
 * \see fifo_capture.c, fifo_play.c, queue_playout.c, render_job.c, vtr_insert_edit.c */
KX_API int kx_close(kx_handle handle);

/** Sends one request block to the driver and waits for its answer.
 * \param handle the board
 * \param command the command number, written into word 2
 * \param block a request block whose word 1 holds KX_BLOCK_MARKER
 * \return the result the driver wrote into word 3 */
KX_API int tq_driver_call(kx_handle handle, int command, void *block);
/** Starts a request and returns without waiting. With a NULL overlapped the
 * handle's general one is used and its lock held until the matching
 * tq_driver_ready, which the same thread must call exactly once, whatever
 * tq_driver_post returned.
 * \param handle the board
 * \param command the command number
 * \param block the request block; left alone until tq_driver_ready
 * \param overlapped the caller's record, or NULL
 * \retval KX_ACTIVE the request runs
 * \return else the request's result */
KX_API int tq_driver_post(kx_handle handle, int command, void *block, kx_overlapped *overlapped);
/** Completes a posted request.
 * \param handle the board
 * \param block the block given to tq_driver_post
 * \param overlapped the record given to tq_driver_post
 * \param result what tq_driver_post returned
 * \return the request's result */
KX_API int tq_driver_ready(kx_handle handle, void *block, kx_overlapped *overlapped, int result);
/** Cancels nothing.
 * \param handle the board
 * \param overlapped not used
 * \return 0 for any handle but NULL, KX_ERROR_KXNULL for NULL */
KX_API int tq_driver_cancel(kx_handle handle, kx_overlapped *overlapped);
/** There is no audio driver.
 * \param handle the board
 * \param command not used
 * \param block not used
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int tq_audiodriver_call(kx_handle handle, int command, void *block);

/** Describes the board's memory regions (once per handle) and, with `c`
 * non-zero, takes a use of region 2, mapping it on the first use.
 * \param handle the board
 * \param a must be 0
 * \param b must be 0
 * \param c non-zero: take a use of region 2
 * \retval KX_OK done
 * \retval KX_ERROR_PROGRAM `a` or `b` is not 0
 * \return else the driver's answer to the region or mapping request */
KX_API int kx_mapmem_init(kx_handle handle, int a, int b, int c);
/** Releases a use of region 2 taken by kx_mapmem_init; the last one unmaps.
 * \param handle the board
 * \param a not used (0)
 * \param b not used (0)
 * \param c non-zero: release a use of region 2
 * \retval KX_OK done
 * \return else the driver's answer to the unmapping request */
KX_API int kx_mapmem_exit(kx_handle handle, int a, int b, int c);
/** The address of a byte offset in the mapping of board memory.
 * \param handle the board
 * \param offset the offset, at least 4096 (below lies the driver's header)
 * \param pointer receives the address
 * \retval KX_OK done
 * \retval KX_ERROR_PROGRAM region 2 is not mapped
 * \retval KX_ERROR_PARAMETER an offset below 4096 or beyond the mapping */
KX_API int kx_mapmem_headeroffset(kx_handle handle, int offset, void **pointer);

KX_END_DECLS

/** @} */

#endif
