/* SPDX-License-Identifier: MIT */
/* Queues: video and audio frames handed to the board, or taken from it, one
 * queued item at a time, each named by a cookie the application chooses.
 *
 * An application opens one queue per direction and kind, allocates transfer
 * memory through it (board memory, reached through the mapping the queue
 * holds while it is open), describes each frame it queues and collects the
 * items the board has finished with kx_queue_ready, pacing itself with
 * kx_queue_vsyncwait.
 *
 * The library places most values without reading them: their meaning is the
 * driver's. The names below give the meaning the virtual board uses. */
#ifndef ZAQOEM_QUEUE_H
#define ZAQOEM_QUEUE_H

#include "types.h"

/* Queue kinds: the `type` of kx_queue_open. */
#define KX_QUEUE_VIDEOOUTPUT 0
#define KX_QUEUE_VIDEOINPUT  1
#define KX_QUEUE_AUDIOOUTPUT 2
#define KX_QUEUE_AUDIOINPUT  3

/* `flags` of kx_queue_open: the queue may allocate transfer memory. */
#define KX_QUEUE_FLAG_MALLOC 0x1

/* Video ports of a queue: four on a video output, port 0 on a video input. */
#define KX_QUEUE_PORTS 4

/* A queue, owned by the library from kx_queue_open to kx_queue_close. */
typedef struct kx_queue kx_queue;

/* ---- Video format of a port (kx_queue_videoformat) -------------------- */

#define KX_QUEUE_FORMAT_VALUES 11

/* Values the virtual board reads; the others are passed on untouched. */
#define KX_QUEUE_FORMAT_XSIZE   0 /* pixels per line */
#define KX_QUEUE_FORMAT_YSIZE   1 /* lines */
#define KX_QUEUE_FORMAT_STORAGE 2 /* KX_QUEUE_STORAGE_* */
#define KX_QUEUE_FORMAT_PITCH   3 /* bytes per line, 0 for tightly packed */

/* Pixel packings of the virtual board. */
#define KX_QUEUE_STORAGE_YUV422_8  0 /* Cb Y Cr Y, one byte each */
#define KX_QUEUE_STORAGE_YUV422_10 1 /* three 10-bit components per 32-bit word */

typedef struct kx_queue_format {
    uint32_t value[KX_QUEUE_FORMAT_VALUES];
} kx_queue_format;

/* ---- Per-port flags of kx_queue_video ---------------------------------- */

/* Set by the library when the port's format or cropping travels with the
 * frame; an application leaves them clear. */
#define KX_QUEUE_PORT_FORMAT   0x8
#define KX_QUEUE_PORT_CROPPING 0x4000

/* `flags` of kx_queue_video: the frame plays (or is captured) no earlier than
 * the tick given in `tick`. */
#define KX_QUEUE_VIDEO_AT_TICK 0x1

/* ---- Ready record (kx_queue_ready) ------------------------------------- */

/* How an item ended (`status`). */
#define KX_QUEUE_DONE      0 /* played, or captured */
#define KX_QUEUE_DROPPED   1 /* skipped by the board: a dropped output frame */
#define KX_QUEUE_CANCELLED 2 /* removed by kx_queue_cancel */
#define KX_QUEUE_FLUSHED   3 /* removed by kx_queue_flush */
#define KX_QUEUE_NOSIGNAL  4 /* captured from an input without signal: the test pattern */

typedef struct kx_queue_readyinfo {
    uint64_t userdata;  /* the item's user data, as queued */
    uint64_t tick;      /* the tick the item began playing or was captured */
    uint32_t cookie;    /* the item's cookie */
    uint32_t status;    /* KX_QUEUE_DONE ... */
    uint32_t timecode;  /* played or captured timecode word */
    uint32_t size;      /* bytes of video, or samples per channel of audio */
    uint32_t dropped;   /* frames the queue had dropped when the item ended */
    uint32_t underruns; /* frame ticks that had found nothing queued by then */
} kx_queue_readyinfo;

/* ---- Vertical-sync record (kx_queue_vsyncwait) -------------------------- */

#define KX_QUEUE_VSYNC_PORTS 12 /* entries per array; the first four are filled */

/* Per-port state flags (`portstate`). */
#define KX_QUEUE_PORT_ACTIVE   0x1 /* an item is showing (or was captured) at this tick */
#define KX_QUEUE_PORT_NOSIGNAL 0x2 /* the input has no signal */

typedef struct kx_queue_vsyncinfo {
    uint64_t tick;                               /* the vertical sync reached */
    uint32_t field;                              /* field of that tick in its frame */
    uint32_t cookie[KX_QUEUE_VSYNC_PORTS];       /* item showing per port, 0 none */
    uint32_t timecode[KX_QUEUE_VSYNC_PORTS];     /* timecode showing per port */
    uint32_t portstate[KX_QUEUE_VSYNC_PORTS];    /* KX_QUEUE_PORT_* */
    uint32_t clock_high;                         /* the tick's clock, microseconds */
    uint32_t clock_low;
    uint32_t dropped;                            /* frames dropped */
    uint32_t underruns;                          /* frame ticks that found nothing queued */
} kx_queue_vsyncinfo;

KX_BEGIN_DECLS

/* Opens a queue of `type` (KX_QUEUE_*); *ppqueue receives it, or NULL. */
KX_API int kx_queue_open(kx_handle handle, kx_queue **ppqueue, int type, int flags);
/* Closes a queue; a failed close keeps it, so the call may be repeated. */
KX_API int kx_queue_close(kx_handle handle, kx_queue *queue);
/* Removes every item not yet played or captured (reported as flushed). */
KX_API int kx_queue_flush(kx_handle handle, kx_queue *queue);
/* Removes the queued item named `cookie` (reported as cancelled). */
KX_API int kx_queue_cancel(kx_handle handle, kx_queue *queue, unsigned cookie);

/* Allocates `size` bytes of transfer memory for a queue opened with
 * KX_QUEUE_FLAG_MALLOC. *psize receives the size allocated, *poffset the
 * memory's offset in the data area of kx_queue_memoryinfo (selector 16),
 * *paddress its board address: the value kx_queue_free and the items take.
 * `a4` is not used; `a5` is passed on. */
KX_API int kx_queue_malloc(kx_handle handle, kx_queue *queue, int size, int a4, int a5,
                           int *psize, int *poffset, uint64_t *paddress);
/* Frees memory allocated by kx_queue_malloc on the same queue. */
KX_API int kx_queue_free(kx_handle handle, kx_queue *queue, uint64_t address);
/* *pfree receives the free item slots, *pqueued the items not yet ready.
 * `value` is passed on. */
KX_API int kx_queue_available(kx_handle handle, kx_queue *queue, int value, int *pfree,
                              int *pqueued);
/* The shared memory region `selector` names (1, 2 or 3: the first; 4, 8 or
 * 12: the second; 16, 32 or 48: the third, which the queues map): its data
 * address and size and the three values the driver reported for it (the
 * third value, the start offset and the end offset). No request is sent. */
KX_API int kx_queue_memoryinfo(kx_handle handle, kx_queue *queue, unsigned selector,
                               void **addr, int *size, int *info0, int *info1, int *info2);

/* Sets the video format of `port`; it travels with the next kx_queue_video. */
KX_API int kx_queue_videoformat(kx_handle handle, kx_queue *queue, int port,
                                const kx_queue_format *pformat);
/* Sets the cropping of `port`; it travels with the next kx_queue_video. */
KX_API int kx_queue_videocropping(kx_handle handle, kx_queue *queue, int port, int c0, int c1,
                                  int c2, int c3);
/* Sets a render step; it travels with the next kx_queue_video that has at
 * least one port. `size` is traced only. */
KX_API int kx_queue_videorender(kx_handle handle, kx_queue *queue, unsigned addr, int size,
                                unsigned storage, int xsize, int ysize, int renderparam,
                                int matrixtype);

/* Queues one video frame of `count` ports (at most 4): port e's memory is
 * at board address addr[e] (from kx_queue_malloc), `size[e]` bytes, with
 * `portflags[e]`. *pqueued receives the items now queued, *ptick the board's
 * tick, *psequence the item's number on the queue (each when not NULL, also
 * after a failure). a11, a15 and a16 are passed on. */
KX_API int kx_queue_video(kx_handle handle, kx_queue *queue, unsigned cookie, int flags,
                          uint64_t userdata, int count, const uint32_t *addr,
                          const uint32_t *size, const uint32_t *portflags, unsigned timecode,
                          int a11, int *pqueued, uint64_t *ptick, uint64_t *psequence, int a15,
                          int a16, uint64_t tick);
/* Queues one frame of audio: `channels` planes of 32-bit samples, one after
 * the other, in `size` bytes at board address `addr`. The out-values are
 * those of kx_queue_video. `a9` is passed on; `a8` is not carried to the
 * driver. */
KX_API int kx_queue_audio(kx_handle handle, kx_queue *queue, unsigned cookie, unsigned addr,
                          uint64_t userdata, int size, int channels, int a8, int a9,
                          int *pqueued, uint64_t *ptick, uint64_t *psequence);

/* Collects the oldest item the board has finished with; KX_ERROR_NOTREADY
 * when there is none. */
KX_API int kx_queue_ready(kx_handle handle, kx_queue *queue, kx_queue_readyinfo *pbufferinfo);
/* Waits for the `value`-th next vertical sync (0: reports the current one)
 * and reports the queue's state at it. */
KX_API int kx_queue_vsyncwait(kx_handle handle, kx_queue *queue, int value,
                              kx_queue_vsyncinfo *pbufferinfo);

KX_END_DECLS

#endif
