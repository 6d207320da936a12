/* SPDX-License-Identifier: MIT */
/** \file
 * Error codes and their texts.
 * \ingroup errors */
#ifndef ZAQOEM_ERRORS_H
#define ZAQOEM_ERRORS_H

#include "types.h"

/** \addtogroup errors
 * @{ */

/** The error codes. Every function returns one of them and the driver
 * answers with the same codes: 0 `KX_OK` is success, -1 `KX_ACTIVE` an
 * operation still running, the others errors. The constants are the rows
 * of errors.def (code, name, sentence):
 * \include errors.def */
enum kx_error_code {
#define KX_ERROR_ROW(code, name, sentence) name = (code),
#define KX_ERROR_ROW_ALIAS(code, name, sentence)
#include "errors.def"
#undef KX_ERROR_ROW
#undef KX_ERROR_ROW_ALIAS
    KX_ERROR_JPEG2K_RATECONTROL = 249 /**< the second code named KX_ERROR_JPEG2K_DECODE */
};

KX_BEGIN_DECLS

/** The constant text of an error code ("KX_OK", "KX_ERROR_PARAMETER.
 * Parameter error.", ...).
 * \param code any code
 * \return the text, "Sorry, no error text available." for an unknown code;
 *         it lives as long as the library and is never freed
 * \see fifo_capture.c, fifo_play.c, queue_playout.c, render_job.c, vtr_insert_edit.c */
KX_API const char *kx_geterrortext(int code);
/** The text of an error code, as kx_geterrortext.
 * \param handle not used; may be NULL
 * \param code any code
 * \return the constant text */
KX_API const char *kx_errorstring(kx_handle handle, int code);
/** The text of a code of the VTR functions, as kx_geterrortext.
 * \param handle not used; may be NULL
 * \param code any code
 * \return the constant text */
KX_API const char *kx_vtrerror(kx_handle handle, int code);
/** Writes the text of a code and a line feed to standard error.
 * \param handle not used; may be NULL
 * \param code any code
 * \return the number of characters written */
KX_API int kx_errorprint(kx_handle handle, int code);

KX_END_DECLS

/** @} */

#endif
