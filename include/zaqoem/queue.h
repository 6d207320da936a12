/* SPDX-License-Identifier: MIT */
/** \file
 * Queues: video and audio frames handed to the board, or taken from it.
 * \ingroup queue */
#ifndef ZAQOEM_QUEUE_H
#define ZAQOEM_QUEUE_H

#include "types.h"

/** \addtogroup queue
 *
 * Frames are handed to the board, or taken from it, one queued item at a
 * time, each named by a cookie the application chooses. An application
 * opens one queue per direction and kind, allocates transfer memory through
 * it (board memory, reached through the mapping the queue holds while it is
 * open), describes each frame it queues and collects the items the board
 * has finished with kx_queue_ready, pacing itself with kx_queue_vsyncwait.
 *
 * The library places most values without reading them: their meaning is the
 * driver's. The names below give the meaning the virtual board uses. The
 * functions of a queue return KX_ERROR_PARAMETER for a NULL queue or one
 * that is not open on the handle, and KX_ERROR_KXMAGIC on a handle of the
 * second backend.
 * @{ */

/** \name Queue kinds: the `type` of kx_queue_open
 * @{ */
#define KX_QUEUE_VIDEOOUTPUT 0 /**< video to the board */
#define KX_QUEUE_VIDEOINPUT  1 /**< video from the board */
#define KX_QUEUE_AUDIOOUTPUT 2 /**< audio to the board */
#define KX_QUEUE_AUDIOINPUT  3 /**< audio from the board */
/** @} */

/** `flags` of kx_queue_open: the queue may allocate transfer memory. */
#define KX_QUEUE_FLAG_MALLOC 0x1

/** Video ports of a queue: four on a video output, port 0 on a video input. */
#define KX_QUEUE_PORTS 4

/** A queue, owned by the library from kx_queue_open to kx_queue_close. */
typedef struct kx_queue kx_queue;

/* ---- Video format of a port (kx_queue_videoformat) -------------------- */

/** Values of a video format. */
#define KX_QUEUE_FORMAT_VALUES 11

/** \name Values of a format the virtual board reads
 * The others are passed on untouched.
 * @{ */
#define KX_QUEUE_FORMAT_XSIZE   0 /**< pixels per line */
#define KX_QUEUE_FORMAT_YSIZE   1 /**< lines */
#define KX_QUEUE_FORMAT_STORAGE 2 /**< KX_QUEUE_STORAGE_* */
#define KX_QUEUE_FORMAT_PITCH   3 /**< bytes per line, 0 for tightly packed */
/** @} */

/** \name Pixel packings of the virtual board
 * @{ */
#define KX_QUEUE_STORAGE_YUV422_8  0 /**< Cb Y Cr Y, one byte each */
#define KX_QUEUE_STORAGE_YUV422_10 1 /**< three 10-bit components per 32-bit word */
/** @} */

/** The video format of a port (kx_queue_videoformat). */
typedef struct kx_queue_format {
    uint32_t value[KX_QUEUE_FORMAT_VALUES]; /**< the values, KX_QUEUE_FORMAT_* */
} kx_queue_format;

/* ---- Per-port flags of kx_queue_video ---------------------------------- */

/** \name Per-port flags of kx_queue_video
 * Set by the library when the port's format or cropping travels with the
 * frame; an application leaves them clear.
 * @{ */
#define KX_QUEUE_PORT_FORMAT   0x8    /**< the port's format travels with the frame */
#define KX_QUEUE_PORT_CROPPING 0x4000 /**< the port's cropping travels with the frame */
/** @} */

/** `flags` of kx_queue_video: the frame plays (or is captured) no earlier than
 * the tick given in `tick`. */
#define KX_QUEUE_VIDEO_AT_TICK 0x1

/* ---- Ready record (kx_queue_ready) ------------------------------------- */

/** \name How an item ended (`status` of kx_queue_readyinfo)
 * @{ */
#define KX_QUEUE_DONE      0 /**< played, or captured */
#define KX_QUEUE_DROPPED   1 /**< skipped by the board: a dropped output frame */
#define KX_QUEUE_CANCELLED 2 /**< removed by kx_queue_cancel */
#define KX_QUEUE_FLUSHED   3 /**< removed by kx_queue_flush */
#define KX_QUEUE_NOSIGNAL  4 /**< captured from an input without signal: the test pattern */
/** @} */

/** An item the board has finished with (kx_queue_ready). */
typedef struct kx_queue_readyinfo {
    uint64_t userdata;  /**< the item's user data, as queued */
    uint64_t tick;      /**< the tick the item began playing or was captured */
    uint32_t cookie;    /**< the item's cookie */
    uint32_t status;    /**< KX_QUEUE_DONE ... */
    uint32_t timecode;  /**< played or captured timecode word */
    uint32_t size;      /**< bytes of video, or samples per channel of audio */
    uint32_t dropped;   /**< frames the queue had dropped when the item ended */
    uint32_t underruns; /**< frame ticks that had found nothing queued by then */
} kx_queue_readyinfo;

/* ---- Vertical-sync record (kx_queue_vsyncwait) -------------------------- */

#define KX_QUEUE_VSYNC_PORTS                                                                       \
    12 /**< entries per array of kx_queue_vsyncinfo; the first four are filled */

/** \name Per-port state flags (`portstate`)
 * @{ */
#define KX_QUEUE_PORT_ACTIVE   0x1 /**< an item is showing (or was captured) at this tick */
#define KX_QUEUE_PORT_NOSIGNAL 0x2 /**< the input has no signal */
/** @} */

/** The queue's state at a vertical sync (kx_queue_vsyncwait). */
typedef struct kx_queue_vsyncinfo {
    uint64_t tick;                            /**< the vertical sync reached */
    uint32_t field;                           /**< field of that tick in its frame */
    uint32_t cookie[KX_QUEUE_VSYNC_PORTS];    /**< item showing per port, 0 none */
    uint32_t timecode[KX_QUEUE_VSYNC_PORTS];  /**< timecode showing per port */
    uint32_t portstate[KX_QUEUE_VSYNC_PORTS]; /**< KX_QUEUE_PORT_* */
    uint32_t clock_high;                      /**< the tick's clock in microseconds, high word */
    uint32_t clock_low;                       /**< the tick's clock, low word */
    uint32_t dropped;                         /**< frames dropped */
    uint32_t underruns;                       /**< frame ticks that found nothing queued */
} kx_queue_vsyncinfo;

KX_BEGIN_DECLS

/** Opens a queue.
 * \param handle the board
 * \param ppqueue receives the queue, or NULL
 * \param type KX_QUEUE_VIDEOOUTPUT ... KX_QUEUE_AUDIOINPUT
 * \param flags KX_QUEUE_FLAG_MALLOC, or 0
 * \retval KX_OK open
 * \retval KX_ERROR_PARAMETER no out-pointer
 * \retval KX_ERROR_MALLOC out of memory
 * \retval KX_ERROR_DRIVER_MISMATCH a driver of another version
 * \return else the driver's error
 * \see queue_playout.c */
KX_API int kx_queue_open(kx_handle handle, kx_queue **ppqueue, int type, int flags);
/** Closes a queue and frees its transfer memory; a failed close keeps it,
 * so the call may be repeated.
 * \param handle the board
 * \param queue the queue
 * \return KX_OK or an error code
 * \see queue_playout.c */
KX_API int kx_queue_close(kx_handle handle, kx_queue *queue);
/** Removes every item not yet played or captured (reported as flushed).
 * \param handle the board
 * \param queue the queue
 * \return KX_OK or an error code */
KX_API int kx_queue_flush(kx_handle handle, kx_queue *queue);
/** Removes a queued item (reported as cancelled).
 * \param handle the board
 * \param queue the queue
 * \param cookie the item's cookie
 * \return KX_OK or an error code */
KX_API int kx_queue_cancel(kx_handle handle, kx_queue *queue, unsigned cookie);
/** Allocates transfer memory for a queue opened with KX_QUEUE_FLAG_MALLOC.
 * \param handle the board
 * \param queue the queue
 * \param size the bytes wanted
 * \param a4 not used
 * \param a5 passed on
 * \param psize (may be NULL) receives the size allocated
 * \param poffset (may be NULL) receives the memory's offset in the data
 *        area of kx_queue_memoryinfo (selector 16)
 * \param paddress receives its board address: the value kx_queue_free and
 *        the items take
 * \retval KX_OK allocated
 * \retval KX_ERROR_DISABLED a queue opened without KX_QUEUE_FLAG_MALLOC
 * \retval KX_ERROR_PARAMETER no `paddress` or a negative size
 * \return else the driver's error
 * \see queue_playout.c */
KX_API int kx_queue_malloc(kx_handle handle, kx_queue *queue, int size, int a4, int a5, int *psize,
                           int *poffset, uint64_t *paddress);
/** Frees memory allocated by kx_queue_malloc on the same queue.
 * \param handle the board
 * \param queue the queue
 * \param address the memory's board address
 * \retval KX_OK freed
 * \retval KX_ERROR_DISABLED a queue opened without KX_QUEUE_FLAG_MALLOC
 * \return else the driver's error */
KX_API int kx_queue_free(kx_handle handle, kx_queue *queue, uint64_t address);
/** Reads the queue's free item slots and items not yet ready.
 * \param handle the board
 * \param queue the queue
 * \param value passed on
 * \param pfree (may be NULL) receives the free item slots
 * \param pqueued (may be NULL) receives the items not yet ready
 * \return KX_OK or an error code */
KX_API int kx_queue_available(kx_handle handle, kx_queue *queue, int value, int *pfree,
                              int *pqueued);
/** Describes a shared memory region; no request is sent.
 * \param handle the board
 * \param queue the queue
 * \param selector 1, 2 or 3: the first region; 4, 8 or 12: the second; 16,
 *        32 or 48: the third, which the queues map
 * \param addr (may be NULL) receives the region's data address
 * \param size (may be NULL) receives its data size
 * \param info0 (may be NULL) receives the driver's third value for it
 * \param info1 (may be NULL) receives its start offset
 * \param info2 (may be NULL) receives its end offset
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER an unknown selector
 * \see queue_playout.c */
KX_API int kx_queue_memoryinfo(kx_handle handle, kx_queue *queue, unsigned selector, void **addr,
                               int *size, int *info0, int *info1, int *info2);
/** Sets the video format of a port; it travels with the next kx_queue_video.
 * \param handle the board
 * \param queue the queue
 * \param port 0 to 3 on a video output, 0 on a video input
 * \param pformat the format
 * \retval KX_OK set
 * \retval KX_ERROR_PARAMETER another port or kind of queue */
KX_API int kx_queue_videoformat(kx_handle handle, kx_queue *queue, int port,
                                const kx_queue_format *pformat);
/** Sets the cropping of a port; it travels with the next kx_queue_video.
 * \param handle the board
 * \param queue the queue
 * \param port 0 to 3 on a video output, 0 on a video input
 * \param c0 the first cropping value, passed on
 * \param c1 the second
 * \param c2 the third
 * \param c3 the fourth
 * \retval KX_OK set
 * \retval KX_ERROR_PARAMETER another port or kind of queue */
KX_API int kx_queue_videocropping(kx_handle handle, kx_queue *queue, int port, int c0, int c1,
                                  int c2, int c3);
/** Sets a render step; it travels with the next kx_queue_video that has at
 * least one port. On a video output the virtual board renders port 0's
 * frame, as it plays, into a copy at `addr`; a step it cannot render, or a
 * copy outside the output's own memory or over the item's frames, makes
 * kx_queue_video return KX_ERROR_PARAMETER. A video input applies none.
 * \param handle the board
 * \param queue the queue
 * \param addr the copy's board address (from kx_queue_malloc)
 * \param size only traced
 * \param storage the copy's packing, KX_QUEUE_STORAGE_*
 * \param xsize its pixels per line (even, at most 4096)
 * \param ysize its lines (at most 4096)
 * \param renderparam the scaler: 0 bilinear
 * \param matrixtype 0 for the frame's own matrix, else the KX_MATRIXTYPE_
 *        Y'CbCr type to convert into
 * \return KX_OK for an open queue */
KX_API int kx_queue_videorender(kx_handle handle, kx_queue *queue, unsigned addr, int size,
                                unsigned storage, int xsize, int ysize, int renderparam,
                                int matrixtype);
/** Queues one video frame.
 * \param handle the board
 * \param queue the queue
 * \param cookie the item's name, unique among the items the queue holds
 * \param flags KX_QUEUE_VIDEO_AT_TICK, or 0
 * \param userdata given back in the ready record
 * \param count ports, at most 4
 * \param addr port e's memory at board address addr[e] (from kx_queue_malloc)
 * \param size size[e] bytes of port e
 * \param portflags portflags[e] of port e, 0 from the application
 * \param timecode the frame's timecode word
 * \param a11 passed on
 * \param pqueued (may be NULL) receives the items now queued, also after a failure
 * \param ptick (may be NULL) receives the board's tick, also after a failure
 * \param psequence (may be NULL) receives the item's number on the queue
 * \param a15 passed on
 * \param a16 passed on
 * \param tick with KX_QUEUE_VIDEO_AT_TICK: the tick it plays (or is captured) at the earliest
 * \retval KX_OK queued
 * \retval KX_ERROR_PARAMETER a count out of range, or ports without their arrays
 * \return else the driver's error (a full queue, a cookie it holds)
 * \see queue_playout.c */
KX_API int kx_queue_video(kx_handle handle, kx_queue *queue, unsigned cookie, int flags,
                          uint64_t userdata, int count, const uint32_t *addr, const uint32_t *size,
                          const uint32_t *portflags, unsigned timecode, int a11, int *pqueued,
                          uint64_t *ptick, uint64_t *psequence, int a15, int a16, uint64_t tick);
/** Queues one frame of audio: `channels` planes of 32-bit samples, one
 * after the other.
 * \param handle the board
 * \param queue the queue
 * \param cookie the item's name
 * \param addr the samples' board address
 * \param userdata given back in the ready record
 * \param size the bytes of all planes
 * \param channels the planes
 * \param a8 not carried to the driver
 * \param a9 passed on
 * \param pqueued as for kx_queue_video
 * \param ptick as for kx_queue_video
 * \param psequence as for kx_queue_video
 * \retval KX_OK queued
 * \retval KX_ERROR_PARAMETER a negative size
 * \return else the driver's error
 * \see queue_playout.c */
KX_API int kx_queue_audio(kx_handle handle, kx_queue *queue, unsigned cookie, unsigned addr,
                          uint64_t userdata, int size, int channels, int a8, int a9, int *pqueued,
                          uint64_t *ptick, uint64_t *psequence);
/** Collects the oldest item the board has finished with.
 * \param handle the board
 * \param queue the queue
 * \param pbufferinfo receives the item
 * \retval KX_OK an item
 * \retval KX_ERROR_NOTREADY there is none
 * \retval KX_ERROR_PARAMETER no record
 * \see queue_playout.c */
KX_API int kx_queue_ready(kx_handle handle, kx_queue *queue, kx_queue_readyinfo *pbufferinfo);
/** Waits for a vertical sync and reports the queue's state at it.
 * \param handle the board
 * \param queue the queue
 * \param value the n-th next sync (at most 1000); 0 reports the current one
 * \param pbufferinfo receives the state
 * \retval KX_OK reached
 * \retval KX_ERROR_PARAMETER no record
 * \return else the driver's error
 * \see queue_playout.c */
KX_API int kx_queue_vsyncwait(kx_handle handle, kx_queue *queue, int value,
                              kx_queue_vsyncinfo *pbufferinfo);

KX_END_DECLS

/** @} */

#endif
