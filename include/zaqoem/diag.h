/* SPDX-License-Identifier: MIT */
/* Diagnostics: trace categories, debug options, the driver's debug log. */
#ifndef ZAQOEM_DIAG_H
#define ZAQOEM_DIAG_H

#include "types.h"

/* Trace flags the driver reports at open: which families trace their
 * successful calls. Failed calls trace whenever any flag is set. */
#define KX_TRACE_VERSION   0x01
#define KX_TRACE_SETUP     0x02
#define KX_TRACE_TRANSPORT 0x04
#define KX_TRACE_FIFO      0x08
#define KX_TRACE_CAPTURE   0x10
#define KX_TRACE_VTR       0x20
#define KX_TRACE_RENDER    0x80
#define KX_TRACE_DIRECT    0x100

KX_BEGIN_DECLS

/* Passes a debug option to the driver (below 256 characters). Texts with
 * "?" or "proxy" are accepted and not sent. */
KX_API int kx_debugoption(kx_handle handle, const char *text);
KX_API int kx_debugoption_clear(kx_handle handle);
/* Reads up to `size` bytes of the driver's debug log into `buffer`;
 * *count (if not NULL) receives the number delivered. */
KX_API int kx_debugprint(kx_handle handle, char *buffer, int size, int *count);
/* Does nothing; 0. */
KX_API int kx_debugdump(kx_handle handle);
/* Sleeps microseconds / 1000 milliseconds; 0. */
KX_API int kx_usleep(kx_handle handle, int microseconds);

KX_END_DECLS

#endif
