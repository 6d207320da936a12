/* SPDX-License-Identifier: MIT */
/* Versions: version status, checks and firmware certification. */
#ifndef ZAQOEM_VERSION_H
#define ZAQOEM_VERSION_H

#include "types.h"

/* A version a.b.c.d packed as the driver and certification files pack it:
 * a in bits 16-23, b in bits 8-15, c in bits 0-7, d in bits 24-31. */
#define KX_VERSION_PACK(a, b, c, d)                                                          \
    ((((uint32_t)(a) & 0xff) << 16) | (((uint32_t)(b) & 0xff) << 8) | ((uint32_t)(c) & 0xff) | \
     (((uint32_t)(d) & 0xff) << 24))
#define KX_VERSION_MAJOR_OF(v) (((uint32_t)(v) >> 16) & 0xff)
#define KX_VERSION_MINOR_OF(v) (((uint32_t)(v) >> 8) & 0xff)
#define KX_VERSION_PATCH_OF(v) ((uint32_t)(v) & 0xff)
#define KX_VERSION_FIX_OF(v)   (((uint32_t)(v) >> 24) & 0xff)

/* The same version as the version record packs it: a in bits 16-23, b in
 * bits 24-31, c in bits 0-7, d in bits 8-15. */
#define KX_VERSION_RECORD_PACK(a, b, c, d)                                                   \
    ((((uint32_t)(a) & 0xff) << 16) | (((uint32_t)(b) & 0xff) << 24) | ((uint32_t)(c) & 0xff) | \
     (((uint32_t)(d) & 0xff) << 8))

/* kx_version_status modules: 0 the library itself, 1 the driver, 2 the
 * firmware, 3 the card. */
#define KX_MODULE_LIBRARY  0
#define KX_MODULE_DRIVER   1
#define KX_MODULE_FIRMWARE 2
#define KX_MODULE_CARD     3

/* The version record of one module (144 bytes). */
typedef struct kx_version_info {
    uint32_t version;        /* record packing (KX_VERSION_RECORD_PACK) */
    uint32_t flags;          /* KX_VERSION_FLAG_* */
    uint32_t reserved;       /* always 0 */
    uint32_t date;           /* BCD: day in bits 24-31, month 16-23, year 0-15 */
    uint32_t time;           /* BCD: minutes in bits 16-23, hours 8-15 */
    uint32_t device;         /* the device the record is for */
    uint32_t module;         /* the module the driver answered for (KX_MODULE_*);
                                the driver's for the library's own record */
    char second_name[64];    /* NUL-terminated */
    char first_name[52];     /* NUL-terminated */
} kx_version_info;

#define KX_VERSION_INFO_SIZE 144

/* Bits of kx_version_info.flags. */
#define KX_VERSION_FLAG_DEBUG 0x1 /* a debug build */

/* The firmware texts of kx_version_check_firmware never need more bytes
 * than this, the NUL included. */
#define KX_FIRMWARE_TEXT_SIZE 128

/* tq_dll_version writes at most this many bytes, the NUL included, into
 * its version and its date buffer. */
#define KX_DLL_VERSION_SIZE 16
#define KX_DLL_DATE_SIZE    32

/* The value that callers of kx_version_certify_csy and
 * kx_version_certify_csu pass as `guard`. */
#define KX_CERTIFY_GUARD 0x43455254

KX_BEGIN_DECLS

/* Fills the version record of module `moduleid` (KX_MODULE_*) of device
 * `deviceid`. The record is cleared first; `versionsize` is its size in
 * bytes and must be at least KX_VERSION_INFO_SIZE. */
KX_API int kx_version_status(kx_handle handle, void *pversion, int versionsize, int deviceid,
                             int moduleid, int spare);
/* Compares a.b.c.d with the library's and the driver's version: 0 when
 * both are that version, 1 when either differs, else the error. */
KX_API int kx_version_check(kx_handle handle, int major, int minor, int patch, int fix);
/* Writes the current and the recommended firmware version as text (either
 * buffer may be NULL; at most `size` - 1 characters and a NUL, at most
 * KX_FIRMWARE_TEXT_SIZE bytes). 0 when they agree, 1 when they differ. */
KX_API int kx_version_check_firmware(kx_handle handle, char *current, int currentsize,
                                     char *recommended, int recommendedsize);
/* One verdict over the driver and the firmware: 0, or the error with its
 * reason in `text` (at most `textsize` - 1 characters and a NUL).
 * `features` has no effect. */
KX_API int kx_version_verify(kx_handle handle, int features, char *text, int textsize);

/* Reads the certification file `path` and evaluates it for the open board.
 * Returns the error of reading and checking the file. On success
 * *bcertified is 0 (certified), KX_ERROR_DRIVER_MISMATCH (the driver is
 * older than required) or KX_ERROR_FIRMWARE (the firmware is not
 * certified); *required_sw and *required_fw receive the required driver
 * and the recommended firmware version (KX_VERSION_PACK). Each out-pointer
 * may be NULL and is written only on success. `spare` is only traced. */
KX_API int kx_version_certify(kx_handle handle, const char *path, int *required_sw,
                              int *required_fw, int *bcertified, int spare);
/* Checks the syntax of a certification file image of `size` bytes: 0, or
 * KX_ERROR_NOTSUPPORTED at the first bad line. */
KX_API int kx_version_certify_csy(kx_handle handle, const char *buffer, int size, int guard);
/* The checksum of a certification file image, or -1 when `guard` is
 * wrong. The handle is not used. */
KX_API int kx_version_certify_csu(kx_handle handle, const char *buffer, int size, int guard);

/* Writes the library's version "a.b.c.d" into `version` and its build date
 * and time ("Mmm dd yyyy  hh:mm:ss") into `date`; buffers of
 * KX_DLL_VERSION_SIZE and KX_DLL_DATE_SIZE bytes always suffice, and
 * either may be NULL. Returns 0; the handle is not used. */
KX_API int tq_dll_version(kx_handle handle, char *version, char *date);

KX_END_DECLS

#endif
