/* SPDX-License-Identifier: MIT */
/* Direct API: frame-by-frame recording into, and display from, host buffers
 * bound to one video jack. */
#ifndef ZAQOEM_DIRECT_H
#define ZAQOEM_DIRECT_H

#include "memory.h"
#include "types.h"

/* A Direct API instance on a jack, owned by the library from kx_direct_init
 * to kx_direct_free. */
typedef struct kx_direct_instance *kx_direct_handle;

/* Buffer indexes of an instance. */
#define KX_DIRECT_BUFFERS 4

/* kx_direct_init flags. */
#define KX_DIRECT_FLAG_FIELD 0x2 /* frames are single fields: half the height */

/* kx_direct_record / kx_direct_display flags. */
#define KX_DIRECT_FRAME_WAIT   0x1  /* wait for the frame's vertical sync */
#define KX_DIRECT_FRAME_FIELD1 0x8  /* field instances: this is field 1 */
#define KX_DIRECT_FRAME_FIELD2 0x10 /* field instances: this is field 2 */

/* kx_direct_sync flags. */
#define KX_DIRECT_SYNC_WAIT 0x4

/* What record, display and status report. The caller sets `size` to the
 * record's size in bytes: status needs KX_DIRECT_INFO_MIN_SIZE; record and
 * display pass `when` to the board when the size reaches past 131 bytes. */
typedef struct kx_direct_info {
    int32_t size;
    int32_t dropped;   /* status: frames dropped; record/display: the frame's tick */
    int32_t available; /* status: buffers available; record/display: clock high */
    int32_t tick;      /* status: the current tick; record/display: clock low */
    int32_t frames;    /* status: frames recorded or displayed */
    int32_t reserved5;
    int32_t reserved[11];
    int32_t when;      /* record/display: the tick the frame is for, 0 the next */
    int32_t spare[18];
} kx_direct_info;
#define KX_DIRECT_INFO_MIN_SIZE 88

/* The timecode record bound to a buffer index: bound only when `size` is
 * above 191 bytes; record fills it with the frame's timecodes. */
typedef struct kx_direct_timecode {
    int32_t size;
    uint32_t ltc;
    uint32_t vitc[2];
    uint32_t reserved[44];
} kx_direct_timecode;
#define KX_DIRECT_TIMECODE_MIN_SIZE 192

/* Called for each frame of a buffer index: the frame's tick. */
typedef void (*kx_direct_anc_callback)(kx_direct_handle direct, int bufferindex, int tick);

KX_BEGIN_DECLS

/* `mode` is "ZAQ" or "ZAQ/VIDEO" (audio instances are not available). Odd
 * jacks record, even jacks display. */
KX_API int kx_direct_init(kx_handle handle, kx_direct_handle *pdirect, const char *mode, int jack,
                          int buffercount, int flags);
KX_API int kx_direct_initex(kx_handle handle, kx_direct_handle *pdirect, const char *mode,
                            int jack, int buffercount, int flags, int data);
KX_API int kx_direct_free(kx_handle handle, kx_direct_handle direct);

/* Binds host memory to a buffer index; address and size must be multiples
 * of the DMA alignment. */
KX_API int kx_direct_bind_buffer(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                 void *addr, int size);
KX_API int kx_direct_bind_timecode(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                   kx_direct_timecode *ptc);
KX_API int kx_direct_bind_anc_callback(kx_handle handle, kx_direct_handle direct,
                                       int bufferindex, kx_direct_anc_callback cb);
KX_API int kx_direct_bind_audio(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                void *addr, int size);
KX_API int kx_direct_unbind(kx_handle handle, kx_direct_handle direct, int bufferindex);

/* One frame into (record) or out of (display) a bound buffer index. */
KX_API int kx_direct_record(kx_handle handle, kx_direct_handle direct, int bufferindex, int flags,
                            kx_direct_info *pinfo);
KX_API int kx_direct_display(kx_handle handle, kx_direct_handle direct, int bufferindex,
                             int flags, kx_direct_info *pinfo);
KX_API int kx_direct_sync(kx_handle handle, kx_direct_handle direct, int bufferindex, int flags);
KX_API int kx_direct_status(kx_handle handle, kx_direct_handle direct, kx_direct_info *pinfo);

/* Moves a frame part between host memory and board offset `offsetl` in at
 * most 8 chunks; with an array of 8 records the chunks are posted and not
 * waited for. Each chunk's result goes to presults[i], their number to
 * *pchunks (both may be NULL). */
KX_API int kx_direct_dma(kx_handle handle, kx_direct_handle direct, int bcard2host,
                         void *memoryaddr, unsigned offsetl, int memorysize,
                         kx_overlapped_record *poverlapped, int *presults, int *pchunks);

/* GPU and physical-memory bindings and the marker: KX_ERROR_NOTSUPPORTED. */
KX_API int kx_direct_bind_opengl(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                 unsigned texture);
KX_API int kx_direct_bind_cuda_devptr(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                      uint64_t devptr, int size);
KX_API int kx_direct_bind_cuda_array(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                     void *array);
KX_API int kx_direct_bind_d3d9surface(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                      void *surface);
KX_API int kx_direct_bind_d3d10resource(kx_handle handle, kx_direct_handle direct,
                                        int bufferindex, void *resource);
KX_API int kx_direct_bind_d3d11resource(kx_handle handle, kx_direct_handle direct,
                                        int bufferindex, void *resource);
KX_API int kx_direct_bind_physical(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                   uint64_t address, int size);
KX_API int kx_direct_write_marker(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                  int marker);

KX_END_DECLS

#endif
