/* Options and queries, video mode, sync and transport commands. */
#ifndef ZAQOEM_OPTIONS_H
#define ZAQOEM_OPTIONS_H

#include "types.h"

KX_BEGIN_DECLS

KX_API int kx_option_set(kx_handle handle, int option, int value);
KX_API int kx_option_get(kx_handle handle, int option, int *value);
KX_API int kx_option_setat(kx_handle handle, int option, int value, int when);
KX_API int kx_option_save(kx_handle handle, int option, int value);
KX_API int kx_option_load(kx_handle handle, int option, int *value);
KX_API int kx_option(kx_handle handle, int option, int value);
KX_API int kx_query(kx_handle handle, int cmd, int par, int *presult);

KX_END_DECLS

#endif
