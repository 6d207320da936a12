/* SPDX-License-Identifier: MIT */
/** \file
 * JPEG2000 encoder parameters of a jack.
 * \ingroup jp2k */
#ifndef ZAQOEM_JP2K_H
#define ZAQOEM_JP2K_H

#include "types.h"

/** \addtogroup jp2k
 * @{ */

#define KX_JP2K_ENCODEPARAMETERS_VERSION 1    /**< the record's version */
#define KX_JP2K_ENCODEPARAMETERS_SIZE    1136 /**< the record's bytes */
#define KX_JP2K_COMPONENTS               3    /**< the components of the record */

/** The parameters of one component: three value lists, each with the count
 * of its values in use (those beyond the count are sent as 0). */
typedef struct kx_jp2k_component_parameters {
    int32_t word;          /**< +0: the component's word */
    int32_t values16[16];  /**< +4: the first list */
    int32_t count16;       /**< +68: its values in use */
    int32_t values19a[19]; /**< +72: the second list */
    int32_t count19a;      /**< +148: its values in use */
    int32_t values19b[19]; /**< +152: the third list */
    int32_t count19b;      /**< +228: its values in use */
    int32_t reserved[32];  /**< +232, not sent */
} kx_jp2k_component_parameters;

/** The record of kx_jp2k_encodeparameters, 1136 bytes. */
typedef struct kx_jp2k_encode_parameters {
    int32_t words[13];                                          /**< +0: the encoder's words */
    int32_t reserved;                                           /**< +52, not sent */
    kx_jp2k_component_parameters component[KX_JP2K_COMPONENTS]; /**< +56: per component */
} kx_jp2k_encode_parameters;

KX_BEGIN_DECLS

/** Hands the encoder parameters of a jack to the board; it keeps the ones
 * it was last given.
 * \param handle the board
 * \param jack the jack, 0 to 15
 * \param version KX_JP2K_ENCODEPARAMETERS_VERSION
 * \param size KX_JP2K_ENCODEPARAMETERS_SIZE
 * \param parameters the record
 * \retval KX_OK handed over
 * \retval KX_ERROR_PARAMETER another version or size, or no record
 * \return else the driver's error */
KX_API int kx_jp2k_encodeparameters(kx_handle handle, int jack, int version, int size,
                                    const kx_jp2k_encode_parameters *parameters);

KX_END_DECLS

/** @} */

#endif
