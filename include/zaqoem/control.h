/* SPDX-License-Identifier: MIT */
/* Device control: video mode, sync, transport and display commands,
 * options, queries, status, jacks and picture processing. */
#ifndef ZAQOEM_CONTROL_H
#define ZAQOEM_CONTROL_H

#include "types.h"

KX_BEGIN_DECLS

/* What the outputs show. */
KX_API int kx_stop(kx_handle handle);
KX_API int kx_black(kx_handle handle);
KX_API int kx_colorbar(kx_handle handle);
KX_API int kx_live(kx_handle handle);
/* `which` (low 8 bits): 0 or 1 the live input, 2 the second form. */
KX_API int kx_showinput(kx_handle handle, int which, int spare);

KX_END_DECLS

#endif
