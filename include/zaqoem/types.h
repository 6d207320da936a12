/* SPDX-License-Identifier: MIT */
/** \file
 * Types and conventions shared by every family of the interface.
 * \ingroup core */
#ifndef ZAQOEM_TYPES_H
#define ZAQOEM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KX_EXTERN_C    extern "C"
#define KX_BEGIN_DECLS extern "C" {
#define KX_END_DECLS   }
#else
/** C linkage of one declaration when the header is read by C++. */
#define KX_EXTERN_C
/** Opens a block of declarations with C linkage when read by C++. */
#define KX_BEGIN_DECLS
/** Closes the block KX_BEGIN_DECLS opened. */
#define KX_END_DECLS
#endif

#if defined(ZAQOEM_BUILDING)
#define KX_API __attribute__((visibility("default")))
#else
/** Marks a function the shared library exports. */
#define KX_API
#endif

/** \addtogroup core
 * @{ */

/** The per-open state of one board connection, from kx_openex to kx_close;
 * opaque to applications. */
typedef struct kx_handle_record *kx_handle;

/** An overlapped I/O record: one request in flight at a time. Zero it before
 * its first use and leave it untouched while its request runs; it needs no
 * other set-up or clean-up. */
typedef struct kx_overlapped {
    uintptr_t internal;      /**< request status while in flight */
    uintptr_t internal_high; /**< bytes transferred */
    uint32_t offset;         /**< parameters of device reads and writes: low word */
    uint32_t offset_high;    /**< parameters of device reads and writes: high word */
    uint32_t event;          /**< completion state; owned by the library */
    uint32_t reserved;       /**< 0 */
} kx_overlapped;

#define KX_VERSION_MAJOR 4  /**< The library's version a.b.c.d: a */
#define KX_VERSION_MINOR 3  /**< The library's version a.b.c.d: b */
#define KX_VERSION_PATCH 5  /**< The library's version a.b.c.d: c */
#define KX_VERSION_BUILD 17 /**< The library's version a.b.c.d: d */

/** @} */

#endif
