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
 * that it hands to a driver through the operations of kx_driver_ops. The
 * built-in virtual board is the driver until an application installs its
 * own with kx_driver_install. What follows is the contract every driver
 * keeps: the blocks it answers, the open request it must accept, what each
 * operation returns and when, how a pending request completes, and which of
 * the library's locks are held when it is called.
 *
 * ### Request blocks
 *
 * A request block is an array of 32-bit words in host order that the
 * driver reads and answers in place (ioctl's `block`, `size` bytes):
 *
 * | word | written by | holds |
 * |------|------------|-------|
 * | 0 | library | the block's size in bytes, header included (`size`) |
 * | 1 | library | the connection key while the request runs (the open request: KX_BLOCK_MARKER) |
 * | 2 | library | the command number |
 * | 3 | driver | the result: 0, a KX_ERROR_* code, or -1 (KX_ACTIVE) for a request still running |
 * | 4 ... | both | the command's payload, words counted from the block's start |
 *
 * Every payload word the library does not name is sent as 0. A block whose
 * word 1 is not the connection's key is no block of this connection: the
 * driver answers it with KX_ERROR_INTERNALMAGIC in word 3 and serves
 * nothing.
 *
 * ### The open request
 *
 * Every driver must answer it. kx_openex sends it once on each device it
 * opened, before any other request, with code KX_DRIVER_IOCTL_CALL (a
 * setup string naming card -1 sends none, and its key is KX_BLOCK_MARKER):
 *
 * | word | request |
 * |------|---------|
 * | 0 | 64: the block has 16 words |
 * | 1 | KX_BLOCK_MARKER: there is no key yet |
 * | 2 | KX_DRIVER_COMMAND_OPEN |
 * | 4 | the open program (with KX_OPENPROGRAM_ANY set when the setup string gave it) |
 * | 5 | the open type (KX_OPENTYPE_*) |
 * | 13 | the setup string's channel plus one; 0 when it gave none |
 * | others | 0 |
 *
 * The driver accepts the connection by answering KX_DRIVER_PENDING with
 * its reply already in the block: the library reads it as ioctl returns,
 * without waiting.
 *
 * | word | reply |
 * |------|-------|
 * | 6 | the connection key: word 1 of every later request on the device |
 * | 8 | the trace flags (KX_TRACE_* bits) the handle traces with |
 * | 9 | the driver's version, packed as KX_VERSION_PACK packs it |
 * | 10 | the driver's status word, kept in the handle (the virtual board answers 0) |
 * | 11 | the device type: 6 serves the handle through the second backend |
 *
 * The open request then stays pending as long as the connection lives:
 * cancel completes it when the handle closes, nothing before. The driver
 * refuses the connection by answering KX_DRIVER_DONE with an error code in
 * word 3, which kx_openex returns (0 and -1 there are no reason and become
 * KX_ERROR_PROGRAM); KX_DRIVER_FAILED makes it return
 * KX_ERROR_IOCTL_FAILED. Either way the device is closed again.
 *
 * ### Answers and completion
 *
 * ioctl, read and write answer one of KX_DRIVER_DONE, KX_DRIVER_PENDING or
 * KX_DRIVER_FAILED (any other value counts as KX_DRIVER_FAILED with system
 * error 31):
 *
 * - KX_DRIVER_DONE: the request is over when the operation returns. A
 *   synchronous request (KX_DRIVER_IOCTL_CALL) returns word 3 as it
 *   stands, so -1 reaches the caller as KX_ACTIVE; a posted one
 *   (KX_DRIVER_IOCTL_POST) returns word 3 from tq_driver_post. A read or
 *   write has moved `*pdone` bytes.
 * - KX_DRIVER_PENDING: the driver completes the request later, exactly
 *   once, with kx_driver_complete(io, bytes). A synchronous request is
 *   waited for and then returns word 3, -1 read as 0; a posted one makes
 *   tq_driver_post return KX_ACTIVE, and tq_driver_ready waits and reads
 *   word 3 the same way. For a read or write, `bytes` is the count moved;
 *   for ioctl it is not used.
 * - KX_DRIVER_FAILED: nothing was done; `*perror` holds a system error
 *   number. A synchronous request shows the error report
 *   "KX_ERROR_IOCTL_FAILED:GetLastError:<number>" and returns
 *   KX_ERROR_IOCTL_FAILED; a posted one returns KX_ERROR_IOCTL_FAILED
 *   without the report; a read or write fails its transfer.
 *
 * For a pending request, everything it answers (the block's words, the
 * bytes read) is in place before kx_driver_complete is called. After that
 * call the driver touches neither the block, the buffer nor `io` again:
 * the caller may reuse or free them at once. kx_driver_complete may be
 * called from any thread, also before the operation has returned. A
 * request answered KX_DRIVER_DONE or KX_DRIVER_FAILED is never completed.
 * A synchronous request that the driver never completes holds its caller,
 * and kx_close, which waits for the calls in progress, for ever: only the
 * open request, and posted requests the caller has not waited for, are
 * left for cancel.
 *
 * ### Locks held and threads
 *
 * The library calls the operations from its callers' threads; it starts
 * none of its own. A device receives requests from several threads at
 * once, so ioctl, read and write must be safe to run concurrently on one
 * device and on different devices. The transport holds at most one of the
 * handle's lock slots for a request, and requests under one lock never
 * overlap:
 *
 * | request | lock held while ioctl runs and until a pending request completes |
 * |---------|-------------------------------------------------------------|
 * | the open request | none |
 * | command 16 with word 5 = 5 or 6 (the vertical-sync waits) | none |
 * | command 54 with word 5 = 17 | general (the jack's FIFO lock on the second backend) |
 * | command 54, other sub-codes | the FIFO lock of the jack in word 4 |
 * | command 89 with word 4 = 1 or 3 | wait-5; other values: wait-6 |
 * | commands 95 and 146 | capture (146: general on the second backend) |
 * | command 150 | the Direct lock of the jack in word 4 (general on the second backend) |
 * | command 152 | none (general on the second backend) |
 * | every other command | general |
 * | a posted request without a caller's record | general, from tq_driver_post to tq_driver_ready |
 * | a posted request with a caller's record | none of the transport's |
 * | read and write | the read or the write slot's, taken by the family moving the data |
 *
 * A command 54 or 150 request for a jack past 15, or for a jack without an
 * open FIFO or Direct instance, is refused before it reaches the driver.
 *
 * Around some requests a family holds a lock of its own as well: the
 * mapped-memory lock around the memory-map requests (command 79), the read
 * or write slot's lock around a DMA it posts and waits for, the capture
 * lock around a capture it posts and waits for, a render context's lock
 * while a job is posted. A request that waits inside the driver, or stays
 * pending, therefore delays the requests of its own slot (and those
 * behind the family's lock) and no others: the driver must not make its
 * answer to one request wait for another request of the same slot. From
 * inside an operation the driver calls no function of the library but
 * kx_driver_complete: any other may need a lock the library holds.
 *
 * open is called from kx_openex with no lock of the library held. cancel
 * and close are called from kx_close once every call on the handle has
 * returned, or from a kx_openex that fails after the device opened: cancel
 * first, which completes every request of the device still pending (the
 * open request among them) before it returns, then close. No operation of
 * the device is called after close.
 *
 * ### A driver library
 *
 * A table filled with named fields keeps each operation in its place:
 *
 *     static const kx_driver_ops my_ops = {
 *         .size = sizeof(kx_driver_ops),
 *         .open = my_open, .close = my_close, .ioctl = my_ioctl,
 *         .read = my_read, .write = my_write, .cancel = my_cancel,
 *     };
 *
 * An operation left NULL is not offered: without open no device opens
 * (kx_openex returns KX_ERROR_DEVICENOTFOUND); without ioctl, read or
 * write those requests fail as KX_DRIVER_FAILED with system error 50;
 * without close or cancel nothing is called in their place.
 * @{ */

/** One request in flight; opaque. */
typedef struct kx_driver_io kx_driver_io;

/** \name Results of the driver's ioctl, read and write
 * @{ */
#define KX_DRIVER_DONE    0 /**< completed at once: the block holds the answer */
#define KX_DRIVER_PENDING 1 /**< completes later through kx_driver_complete */
#define KX_DRIVER_FAILED  2 /**< failed outright; *perror holds a system error number */
/** @} */

/** \name I/O-control codes of ioctl
 * @{ */
/** A synchronous request: its caller waits for the answer. */
#define KX_DRIVER_IOCTL_CALL 259u
/** A posted request: completed later through tq_driver_ready. */
#define KX_DRIVER_IOCTL_POST 256u
/** @} */

/** Word 1 of every block the library builds, and of the open request. */
#define KX_BLOCK_MARKER 0x7a716f65u
/** The command number of the open request a handle sends at open. */
#define KX_DRIVER_COMMAND_OPEN 15u

/** \name System error numbers an open may return
 * @{ */
#define KX_DRIVER_ERROR_NOT_FOUND                                                                  \
    2u /**< no such device: the open fails with KX_ERROR_DEVICENOTFOUND */
#define KX_DRIVER_ERROR_ACCESS_DENIED                                                              \
    5u /**< the device is held: the open fails with KX_ERROR_DEVICEINUSE */
/** @} */

/** The operations of a driver. */
typedef struct kx_driver_ops {
    unsigned size; /**< sizeof(kx_driver_ops) as the driver was built */
    /** Opens the device `name` for `context` (what kx_driver_install
     * received): "\\.\ZAQDriver<card>", "\\.\TLXAccel<card>" for the second
     * family, without the number for card -1. Returns 0 with `*pdevice`
     * set (the value every other operation of the device receives), or a
     * system error number: KX_DRIVER_ERROR_ACCESS_DENIED makes kx_openex
     * return KX_ERROR_DEVICEINUSE, any other KX_ERROR_DEVICENOTFOUND. */
    int (*open)(void *context, const char *name, void **pdevice);
    /** Ends a device; called once, after cancel, and last. */
    void (*close)(void *device);
    /** Answers the request block `block` of `size` bytes in place, sent
     * with `code` KX_DRIVER_IOCTL_CALL or KX_DRIVER_IOCTL_POST:
     * KX_DRIVER_DONE, KX_DRIVER_PENDING (completed later through
     * kx_driver_complete with `io`) or KX_DRIVER_FAILED with `*perror`
     * set. */
    int (*ioctl)(void *device, unsigned code, void *block, unsigned size, kx_driver_io *io,
                 unsigned *perror);
    /** Reads `count` bytes into `buffer`. `offset_low` and `offset_high`
     * are the two parameter words of the request (the families' transfer
     * descriptions), not a position in a file. Results as ioctl; with
     * KX_DRIVER_DONE `*pdone` holds the bytes read. */
    int (*read)(void *device, void *buffer, unsigned count, unsigned offset_low,
                unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror);
    /** Writes `count` bytes from `buffer`; as read. */
    int (*write)(void *device, const void *buffer, unsigned count, unsigned offset_low,
                 unsigned offset_high, kx_driver_io *io, unsigned *pdone, unsigned *perror);
    /** Completes, through kx_driver_complete, every request of the device
     * still pending, the open request among them, before it returns. */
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
 * open keep their driver. The table is copied; its functions and `context`
 * stay valid while a device they opened is open. Any thread may call it.
 * \param ops the driver's operations, or NULL to restore the virtual board
 * \param context what ops->open receives
 * \retval KX_OK installed
 * \retval KX_ERROR_PARAMETER ops->size is smaller than the library knows */
KX_API int kx_driver_install(const kx_driver_ops *ops, void *context);
/** Completes a request the driver answered KX_DRIVER_PENDING, once; any
 * thread may call it, also before ioctl has returned. The request's answer
 * is in place before the call, and the driver touches neither its block,
 * its buffer nor `io` after it.
 * \param io the request's record, as ioctl, read or write received it
 * \param bytes the bytes transferred (read and write; ignored for ioctl) */
KX_API void kx_driver_complete(kx_driver_io *io, unsigned bytes);

/** \name Kinds of reports
 * @{ */
#define KX_REPORT_DEBUG  0 /**< a line for the debugger output */
#define KX_REPORT_ERROR  1 /**< an error report, title "Error:ZAQOEM" */
#define KX_REPORT_ASSERT 2 /**< an assertion report, title "Assert:ZAQOEM" */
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
