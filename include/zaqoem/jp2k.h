/* SPDX-License-Identifier: MIT */
/* JPEG2000 encoder parameters of a jack. */
#ifndef ZAQOEM_JP2K_H
#define ZAQOEM_JP2K_H

#include "types.h"

#define KX_JP2K_ENCODEPARAMETERS_VERSION 1
#define KX_JP2K_ENCODEPARAMETERS_SIZE    1136
#define KX_JP2K_COMPONENTS               3

/* The parameters of one component: three value lists, each with the count
 * of its values in use (those beyond the count are sent as 0). */
typedef struct kx_jp2k_component_parameters {
    int32_t word;            /* +0 */
    int32_t values16[16];    /* +4 */
    int32_t count16;         /* +68 */
    int32_t values19a[19];   /* +72 */
    int32_t count19a;        /* +148 */
    int32_t values19b[19];   /* +152 */
    int32_t count19b;        /* +228 */
    int32_t reserved[32];    /* +232, not sent */
} kx_jp2k_component_parameters;

/* The record of kx_jp2k_encodeparameters, 1136 bytes. */
typedef struct kx_jp2k_encode_parameters {
    int32_t words[13];       /* 0 */
    int32_t reserved;        /* 52, not sent */
    kx_jp2k_component_parameters component[KX_JP2K_COMPONENTS]; /* 56 */
} kx_jp2k_encode_parameters;

KX_BEGIN_DECLS

/* Hands the encoder parameters of `jack` to the board. `version` must be
 * KX_JP2K_ENCODEPARAMETERS_VERSION and `size` KX_JP2K_ENCODEPARAMETERS_SIZE,
 * else KX_ERROR_PARAMETER. */
KX_API int kx_jp2k_encodeparameters(kx_handle handle, int jack, int version, int size,
                                    const kx_jp2k_encode_parameters *parameters);

KX_END_DECLS

#endif
