/* SPDX-License-Identifier: MIT */
/* Core access: opening and closing a board, the driver transport. */
#ifndef ZAQOEM_CORE_H
#define ZAQOEM_CORE_H

#include "types.h"

/* Open programs and open types passed on to the driver at open. */
#define KX_OPENPROGRAM_DEFAULT 1
#define KX_OPENTYPE_DEFAULT    0
#define KX_OPENTYPE_OUTPUT     3
#define KX_OPENTYPE_INPUT      0xc
#define KX_OPENTYPE_CAPTURE    0x10000
#define KX_OPENTYPE_WAITFORCLOSE 0x20000
#define KX_OPENTYPE_NOIO       0xa0000000u
/* An open program with this bit set is passed on unchecked. */
#define KX_OPENPROGRAM_ANY     0x1000000
/* `spare` of kx_openex that suppresses its trace lines. */
#define KX_OPEN_NOTRACE        99999

KX_BEGIN_DECLS

/* Opens a board. `setup` is "PCI" or "TLX" followed by options
 * ",card=N", ",channel=N", ",type=input|output|noio|default|capture|
 * waitforclose", ",openprogram=N"; NULL or "" takes the environment
 * variables TARVEX, then QUORBEX_CMD. *out receives the handle, or NULL on
 * failure. */
KX_API int kx_openex(kx_handle *out, const char *setup, int openprogram, int opentype,
                     int timeout, int spare);
/* kx_openex with the default program and type; NULL on failure. */
KX_API kx_handle kx_open(const char *setup);
/* Cancels the handle's pending I/O, closes the device, frees the handle. */
KX_API int kx_close(kx_handle handle);

/* The driver transport. `block` is a request block whose word 1 holds
 * KX_BLOCK_MARKER; the command goes into word 2, the result comes back in
 * word 3 and is returned. */
KX_API int tq_driver_call(kx_handle handle, int command, void *block);
/* Starts a request and returns without waiting: -1 while it runs. With a
 * NULL overlapped the handle's general one is used and its lock held until
 * the matching tq_driver_ready, which the same thread must call exactly
 * once, whatever tq_driver_post returned. */
KX_API int tq_driver_post(kx_handle handle, int command, void *block, kx_overlapped *overlapped);
/* Completes a posted request; `result` is what tq_driver_post returned. */
KX_API int tq_driver_ready(kx_handle handle, void *block, kx_overlapped *overlapped, int result);
/* Cancels nothing; 0 for any handle but NULL. */
KX_API int tq_driver_cancel(kx_handle handle, kx_overlapped *overlapped);
/* There is no audio driver: always KX_ERROR_NOTIMPLEMENTED. */
KX_API int tq_audiodriver_call(kx_handle handle, int command, void *block);

/* Mapped board memory. kx_mapmem_init describes the board's memory regions
 * (once per handle) and, with c non-zero, takes a use of region 2, mapping it
 * on the first use; a and b must be 0. kx_mapmem_exit with c non-zero
 * releases a use; the last one unmaps. kx_mapmem_headeroffset gives the
 * address of `offset` (at least 4096: below lies the driver's header) in the
 * mapping. */
KX_API int kx_mapmem_init(kx_handle handle, int a, int b, int c);
KX_API int kx_mapmem_exit(kx_handle handle, int a, int b, int c);
KX_API int kx_mapmem_headeroffset(kx_handle handle, int offset, void **pointer);

KX_END_DECLS

#endif
