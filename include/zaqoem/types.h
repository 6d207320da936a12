/* SPDX-License-Identifier: MIT */
/* Types and conventions shared by every family of the interface. */
#ifndef ZAQOEM_TYPES_H
#define ZAQOEM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KX_EXTERN_C extern "C"
#define KX_BEGIN_DECLS extern "C" {
#define KX_END_DECLS }
#else
#define KX_EXTERN_C
#define KX_BEGIN_DECLS
#define KX_END_DECLS
#endif

#if defined(ZAQOEM_BUILDING)
#define KX_API __attribute__((visibility("default")))
#else
#define KX_API
#endif

/* The per-open state of one board connection; opaque to applications. */
typedef struct kx_handle_record *kx_handle;

/* An overlapped I/O record: one request in flight at a time. Zero it before
 * its first use and leave it untouched while its request runs; it needs no
 * other set-up or clean-up. */
typedef struct kx_overlapped {
    uintptr_t internal;      /* request status while in flight */
    uintptr_t internal_high; /* bytes transferred */
    uint32_t offset;         /* parameters of device reads and writes */
    uint32_t offset_high;
    uint32_t event;          /* completion state; owned by the library */
    uint32_t reserved;
} kx_overlapped;

/* The library's version, a.b.c.d. */
#define KX_VERSION_MAJOR 4
#define KX_VERSION_MINOR 3
#define KX_VERSION_PATCH 5
#define KX_VERSION_BUILD 17

#endif
