/* SPDX-License-Identifier: MIT */
/** \file
 * The driver interface.
 * \ingroup driver */
#ifndef ZAQOEM_DRIVER_H
#define ZAQOEM_DRIVER_H

#include "types.h"

/** \addtogroup driver
 *
 * The library never touches a board: every call becomes a request block
 * that it hands to a driver. The built-in virtual board is the driver until
 * an application installs its own with kx_driver_install.
 *
 * A request block is an array of 32-bit words: word 0 its size in bytes,
 * word 1 the connection key while the request runs, word 2 the command,
 * word 3 the result the driver writes (0, an error code, or -1 still
 * running), then the command's payload. The driver reads and writes the
 * block in place.
 * @{ */

/** One request in flight; opaque. */
typedef struct kx_driver_io kx_driver_io;

/** \name Results of the driver's ioctl, read and write
 * @{ */
#define KX_DRIVER_DONE    0   /**< completed at once: the block holds the answer */
#define KX_DRIVER_PENDING 1   /**< completes later through kx_driver_complete */
#define KX_DRIVER_FAILED  2   /**< failed outright; *perror holds a system error number */
/** @} */

/** \name I/O-control codes of ioctl
 * @{ */
#define KX_DRIVER_IOCTL_CALL 259u /**< a synchronous request */
#define KX_DRIVER_IOCTL_POST 256u /**< a posted request */
/** @} */

/** Word 1 of every block the library builds, and of the open request. */
#define KX_BLOCK_MARKER 0x7a716f65u
/** The command number of the open request a handle sends at open. */
#define KX_DRIVER_COMMAND_OPEN 15u

/** \name System error numbers an open may return
 * @{ */
#define KX_DRIVER_ERROR_NOT_FOUND     2u  /**< no such device: the open fails with KX_ERROR_DEVICENOTFOUND */
#define KX_DRIVER_ERROR_ACCESS_DENIED 5u  /**< the device is held: the open fails with KX_ERROR_DEVICEINUSE */
/** @} */

/** The operations of a driver. */
typedef struct kx_driver_ops {
    unsigned size;   /**< sizeof(kx_driver_ops) as the driver was built */
    /** Opens the device `name` (the board's device name) for `context`;
     * 0, or a system error number. */
    int  (*open)(void *context, const char *name, void **pdevice);
    /** Ends a device. */
    void (*close)(void *device);
    /** Answers a request block in place: KX_DRIVER_DONE, KX_DRIVER_PENDING
     * (finished later by kx_driver_complete) or KX_DRIVER_FAILED. */
    int  (*ioctl)(void *device, unsigned code, void *block, unsigned size,
                  kx_driver_io *io, unsigned *perror);
    /** Reads board memory at the 64-bit offset; results as ioctl. */
    int  (*read)(void *device, void *buffer, unsigned count,
                 unsigned offset_low, unsigned offset_high,
                 kx_driver_io *io, unsigned *pdone, unsigned *perror);
    /** Writes board memory at the 64-bit offset; results as ioctl. */
    int  (*write)(void *device, const void *buffer, unsigned count,
                  unsigned offset_low, unsigned offset_high,
                  kx_driver_io *io, unsigned *pdone, unsigned *perror);
    /** Completes every pending request of the device. */
    void (*cancel)(void *device);
} kx_driver_ops;

/** The name of the entry point a driver built as a shared library exports
 * (loaded by kx-compliance --driver, or by any application that plugs
 * drivers in), of C linkage and type kx_driver_entry_fn. It returns the
 * driver's operations (or NULL when the driver cannot serve) and sets
 * *pcontext to the context that kx_driver_install passes to ops->open. The
 * loader installs them with kx_driver_install(ops, context). The library
 * itself exports no such function; the driver library does:
 *
 *     const kx_driver_ops *kx_driver_entry(void **pcontext)
 *     {
 *         *pcontext = &my_state;
 *         return &my_ops;
 *     }
 */
#define KX_DRIVER_ENTRY_NAME "kx_driver_entry"
/** The type of a driver library's entry point (KX_DRIVER_ENTRY_NAME). */
typedef const kx_driver_ops *(*kx_driver_entry_fn)(void **pcontext);

KX_BEGIN_DECLS

/** Serves every device opened after this call with `ops`; handles already
 * open keep their driver.
 * \param ops the driver's operations, or NULL to restore the virtual board
 * \param context what ops->open receives
 * \retval KX_OK installed
 * \retval KX_ERROR_PARAMETER ops->size is smaller than the library knows */
KX_API int  kx_driver_install(const kx_driver_ops *ops, void *context);
/** Completes a request the driver answered KX_DRIVER_PENDING; any thread may
 * call it, also before ioctl has returned.
 * \param io the request's record, as ioctl, read or write received it
 * \param bytes the bytes transferred */
KX_API void kx_driver_complete(kx_driver_io *io, unsigned bytes);

/** \name Kinds of reports
 * @{ */
#define KX_REPORT_DEBUG  0   /**< a line for the debugger output */
#define KX_REPORT_ERROR  1   /**< an error report, title "Error:ZAQOEM" */
#define KX_REPORT_ASSERT 2   /**< an assertion report, title "Assert:ZAQOEM" */
/** @} */
/** A report handler: receives debugger lines, error reports and assertion
 * reports (`kind` KX_REPORT_*) with their title and text. */
typedef void (*kx_report_fn)(void *context, int kind, const char *title, const char *text);
/** Installs the report handler.
 * \param fn the handler, or NULL for the default one: debug lines go where
 *        ZAQ_DEBUG_OUTPUT says ("stderr" or a file to append to; dropped when
 *        unset), error and assertion reports to standard error as one line
 *        "title: text"
 * \param context what `fn` receives */
KX_API void kx_report_install(kx_report_fn fn, void *context);

KX_END_DECLS

/** @} */

#endif
