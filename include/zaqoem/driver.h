/* SPDX-License-Identifier: MIT */
/* The driver interface.
 *
 * The library never touches a board: every call becomes a request block
 * that it hands to a driver. The built-in virtual board is the driver until
 * an application installs its own with kx_driver_install.
 *
 * A request block is an array of 32-bit words: word 0 its size in bytes,
 * word 1 the connection key while the request runs, word 2 the command,
 * word 3 the result the driver writes (0, an error code, or -1 still
 * running), then the command's payload. The driver reads and writes the
 * block in place. */
#ifndef ZAQOEM_DRIVER_H
#define ZAQOEM_DRIVER_H

#include "types.h"

typedef struct kx_driver_io kx_driver_io;      /* one request in flight; opaque */

#define KX_DRIVER_DONE    0   /* completed at once: the block holds the answer */
#define KX_DRIVER_PENDING 1   /* completes later through kx_driver_complete */
#define KX_DRIVER_FAILED  2   /* failed outright; *perror holds a system error number */

/* I/O-control codes of ioctl: a synchronous request, a posted one. */
#define KX_DRIVER_IOCTL_CALL 259u
#define KX_DRIVER_IOCTL_POST 256u

/* Word 1 of every block the library builds, and of the open request. */
#define KX_BLOCK_MARKER 0x7a716f65u

/* The command number of the open request a handle sends at open. */
#define KX_DRIVER_COMMAND_OPEN 15u

/* System error numbers an open may return. */
#define KX_DRIVER_ERROR_NOT_FOUND     2u  /* no such device: the open fails with 162 */
#define KX_DRIVER_ERROR_ACCESS_DENIED 5u  /* the device is held: the open fails with 161 */

typedef struct kx_driver_ops {
    unsigned size;   /* sizeof(kx_driver_ops) as the driver was built */
    int  (*open)(void *context, const char *name, void **pdevice);
    void (*close)(void *device);
    int  (*ioctl)(void *device, unsigned code, void *block, unsigned size,
                  kx_driver_io *io, unsigned *perror);
    int  (*read)(void *device, void *buffer, unsigned count,
                 unsigned offset_low, unsigned offset_high,
                 kx_driver_io *io, unsigned *pdone, unsigned *perror);
    int  (*write)(void *device, const void *buffer, unsigned count,
                  unsigned offset_low, unsigned offset_high,
                  kx_driver_io *io, unsigned *pdone, unsigned *perror);
    void (*cancel)(void *device);
} kx_driver_ops;

/* A driver built as a shared library (loaded by kx-compliance --driver, or
 * by any application that plugs drivers in) exports one entry point of C
 * linkage, named KX_DRIVER_ENTRY_NAME, of type kx_driver_entry_fn: it returns
 * the driver's operations (or NULL when the driver cannot serve) and sets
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
typedef const kx_driver_ops *(*kx_driver_entry_fn)(void **pcontext);

KX_BEGIN_DECLS

/* Serve every device opened after this call with `ops`; handles already
 * open keep their driver. NULL restores the virtual board. Returns 0, or 1
 * (KX_ERROR_PARAMETER) when ops->size is smaller than the library knows. */
KX_API int  kx_driver_install(const kx_driver_ops *ops, void *context);
/* Completes a request the driver answered KX_DRIVER_PENDING; any thread may
 * call it, also before ioctl has returned. */
KX_API void kx_driver_complete(kx_driver_io *io, unsigned bytes);

/* Reports: debugger lines, error reports and assertion reports. */
#define KX_REPORT_DEBUG  0   /* a line for the debugger output */
#define KX_REPORT_ERROR  1   /* an error report, title "Error:ZAQOEM" */
#define KX_REPORT_ASSERT 2   /* an assertion report, title "Assert:ZAQOEM" */
typedef void (*kx_report_fn)(void *context, int kind, const char *title, const char *text);
/* NULL restores the default handler: debug lines go where ZAQ_DEBUG_OUTPUT
 * says ("stderr" or a file to append to; dropped when unset), error and
 * assertion reports to standard error as one line "title: text". */
KX_API void kx_report_install(kx_report_fn fn, void *context);

KX_END_DECLS

#endif
