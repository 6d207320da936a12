/* SPDX-License-Identifier: MIT */
/* Error codes and their texts.
 *
 * Every function returns one of these codes; the driver answers with the
 * same codes. 0 is success, -1 an operation still running. */
#ifndef ZAQOEM_ERRORS_H
#define ZAQOEM_ERRORS_H

#include "types.h"

enum kx_error_code {
#define KX_ERROR_ROW(code, name, sentence) name = (code),
#define KX_ERROR_ROW_ALIAS(code, name, sentence)
#include "errors.def"
#undef KX_ERROR_ROW
#undef KX_ERROR_ROW_ALIAS
    KX_ERROR_JPEG2K_RATECONTROL = 249 /* the second code named KX_ERROR_JPEG2K_DECODE */
};

KX_BEGIN_DECLS

/* The constant text of an error code ("KX_OK", "KX_ERROR_PARAMETER.
 * Parameter error.", ...). Unknown codes give "Sorry, no error text
 * available.". The texts live as long as the library and are never freed. */
KX_API const char *kx_geterrortext(int code);
/* The same text; the handle is not used and may be NULL. */
KX_API const char *kx_errorstring(kx_handle handle, int code);
/* The same text, for the codes of the VTR functions. */
KX_API const char *kx_vtrerror(kx_handle handle, int code);
/* Writes the text and a line feed to standard error; returns the number of
 * characters written. */
KX_API int kx_errorprint(kx_handle handle, int code);

KX_END_DECLS

#endif
