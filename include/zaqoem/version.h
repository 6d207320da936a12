/* SPDX-License-Identifier: MIT */
/** \file
 * Versions: version status, checks and firmware certification.
 * \ingroup version */
#ifndef ZAQOEM_VERSION_H
#define ZAQOEM_VERSION_H

#include "types.h"

/** \addtogroup version
 * @{ */

/** A version a.b.c.d packed as the driver and certification files pack it:
 * a in bits 16-23, b in bits 8-15, c in bits 0-7, d in bits 24-31. */
#define KX_VERSION_PACK(a, b, c, d)                                                                \
    ((((uint32_t)(a)&0xff) << 16) | (((uint32_t)(b)&0xff) << 8) | ((uint32_t)(c)&0xff) |           \
     (((uint32_t)(d)&0xff) << 24))
/** a of a version packed by KX_VERSION_PACK. */
#define KX_VERSION_MAJOR_OF(v) (((uint32_t)(v) >> 16) & 0xff)
/** b of a version packed by KX_VERSION_PACK. */
#define KX_VERSION_MINOR_OF(v) (((uint32_t)(v) >> 8) & 0xff)
/** c of a version packed by KX_VERSION_PACK. */
#define KX_VERSION_PATCH_OF(v) ((uint32_t)(v)&0xff)
/** d of a version packed by KX_VERSION_PACK. */
#define KX_VERSION_FIX_OF(v) (((uint32_t)(v) >> 24) & 0xff)

/** The same version as the version record packs it: a in bits 16-23, b in
 * bits 24-31, c in bits 0-7, d in bits 8-15. */
#define KX_VERSION_RECORD_PACK(a, b, c, d)                                                         \
    ((((uint32_t)(a)&0xff) << 16) | (((uint32_t)(b)&0xff) << 24) | ((uint32_t)(c)&0xff) |          \
     (((uint32_t)(d)&0xff) << 8))

/** \name kx_version_status modules
 * @{ */
#define KX_MODULE_LIBRARY  0 /**< the library itself */
#define KX_MODULE_DRIVER   1 /**< the driver */
#define KX_MODULE_FIRMWARE 2 /**< the firmware */
#define KX_MODULE_CARD     3 /**< the card */
/** @} */

/** The version record of one module (144 bytes). */
typedef struct kx_version_info {
    uint32_t version;     /**< record packing (KX_VERSION_RECORD_PACK) */
    uint32_t flags;       /**< KX_VERSION_FLAG_* */
    uint32_t reserved;    /**< always 0 */
    uint32_t date;        /**< BCD: day in bits 24-31, month 16-23, year 0-15 */
    uint32_t time;        /**< BCD: minutes in bits 16-23, hours 8-15 */
    uint32_t device;      /**< the device the record is for */
    uint32_t module;      /**< the module the driver answered for (KX_MODULE_*);
                             the driver's for the library's own record */
    char second_name[64]; /**< the module's second name, NUL-terminated */
    char first_name[52];  /**< the module's first name, NUL-terminated */
} kx_version_info;

/** Bytes of a kx_version_info. */
#define KX_VERSION_INFO_SIZE 144

/** Bit of kx_version_info.flags: a debug build. */
#define KX_VERSION_FLAG_DEBUG 0x1

/** The firmware texts of kx_version_check_firmware never need more bytes
 * than this, the NUL included. */
#define KX_FIRMWARE_TEXT_SIZE 128

/** The most bytes tq_dll_version writes into its version buffer, the NUL included. */
#define KX_DLL_VERSION_SIZE 16
/** The most bytes tq_dll_version writes into its date buffer, the NUL included. */
#define KX_DLL_DATE_SIZE 32

/** The value that callers of kx_version_certify_csy and
 * kx_version_certify_csu pass as `guard`. */
#define KX_CERTIFY_GUARD 0x43455254

KX_BEGIN_DECLS

/** Fills the version record of one module of a device.
 * \param handle the board
 * \param pversion the kx_version_info to fill; cleared first
 * \param versionsize its bytes, at least KX_VERSION_INFO_SIZE
 * \param deviceid the device
 * \param moduleid the module, KX_MODULE_*
 * \param spare not used
 * \retval KX_OK filled
 * \retval KX_ERROR_PARAMETER no record, or one too small
 * \return else the driver's error */
KX_API int kx_version_status(kx_handle handle, void *pversion, int versionsize, int deviceid,
                             int moduleid, int spare);
/** Compares a version with the library's and the driver's.
 * \param handle the board
 * \param major a of a.b.c.d
 * \param minor b
 * \param patch c
 * \param fix d
 * \retval 0 both are that version
 * \retval 1 either differs
 * \return else the error of reading the driver's version */
KX_API int kx_version_check(kx_handle handle, int major, int minor, int patch, int fix);
/** Writes the current and the recommended firmware version as text.
 * \param handle the board
 * \param current (may be NULL) receives at most `currentsize` - 1 characters
 *        and a NUL, at most KX_FIRMWARE_TEXT_SIZE bytes
 * \param currentsize the bytes `current` holds
 * \param recommended (may be NULL) receives the recommended version likewise
 * \param recommendedsize the bytes `recommended` holds
 * \retval 0 they agree
 * \retval 1 they differ
 * \return else the error of reading them */
KX_API int kx_version_check_firmware(kx_handle handle, char *current, int currentsize,
                                     char *recommended, int recommendedsize);
/** One verdict over the driver and the firmware.
 * \param handle the board
 * \param features has no effect
 * \param text (may be NULL) receives the reason of a failure, at most
 *        `textsize` - 1 characters and a NUL
 * \param textsize the bytes `text` holds
 * \retval KX_OK both fit the library
 * \return else the error, its reason in `text` */
KX_API int kx_version_verify(kx_handle handle, int features, char *text, int textsize);

/** Reads a certification file and evaluates it for the open board. Each
 * out-pointer may be NULL and is written only on success.
 * \param handle the board
 * \param path the file
 * \param required_sw receives the required driver version (KX_VERSION_PACK)
 * \param required_fw receives the recommended firmware version (KX_VERSION_PACK)
 * \param bcertified receives 0 (certified), KX_ERROR_DRIVER_MISMATCH (the
 *        driver is older than required) or KX_ERROR_FIRMWARE (the firmware
 *        is not certified)
 * \param spare only traced
 * \retval KX_OK the file was read and evaluated
 * \retval KX_ERROR_PARAMETER a NULL handle or path
 * \retval KX_ERROR_FILEOPEN, KX_ERROR_FILEREAD the file cannot be read
 * \retval KX_ERROR_CHECKWORD the file's checksum is missing or wrong
 * \retval KX_ERROR_NOTSUPPORTED a line of bad syntax
 * \return else the error of checking the file */
KX_API int kx_version_certify(kx_handle handle, const char *path, int *required_sw,
                              int *required_fw, int *bcertified, int spare);
/** Checks the syntax of a certification file image.
 * \param handle decides only whether the steps are traced; may be NULL
 * \param buffer the image
 * \param size its bytes
 * \param guard KX_CERTIFY_GUARD
 * \retval KX_OK good syntax
 * \retval KX_ERROR_NOTSUPPORTED at the first bad line
 * \retval KX_ERROR_PARAMETER no image, a negative size or a wrong guard */
KX_API int kx_version_certify_csy(kx_handle handle, const char *buffer, int size, int guard);
/** The checksum of a certification file image.
 * \param handle not used
 * \param buffer the image
 * \param size its bytes
 * \param guard KX_CERTIFY_GUARD
 * \return the checksum, or -1 for a wrong guard, a negative size or no
 *         image with a positive size */
KX_API int kx_version_certify_csu(kx_handle handle, const char *buffer, int size, int guard);

/** Writes the library's version and build date.
 * \param handle not used
 * \param version (may be NULL) receives "a.b.c.d"; KX_DLL_VERSION_SIZE bytes suffice
 * \param date (may be NULL) receives "Mmm dd yyyy  hh:mm:ss"; KX_DLL_DATE_SIZE bytes suffice
 * \retval 0 always */
KX_API int tq_dll_version(kx_handle handle, char *version, char *date);

KX_END_DECLS

/** @} */

#endif
