/* SPDX-License-Identifier: MIT */
/* Render API: batches of processing steps (matrix, LUTs, debayer, scaler,
 * wipe, JPEG2000 coding) run by the board on board-resident images. */
#ifndef ZAQOEM_RENDER_H
#define ZAQOEM_RENDER_H

#include "memory.h"
#include "types.h"

/* A render context, a job and an image buffer: records the library owns
 * from their open/begin/malloc call to the matching close/end/free. */
typedef struct kx_render_record *kx_render_handle;
typedef struct kx_render_job_record *kx_render_job;
typedef struct kx_render_buffer_record *kx_render_buffer;

/* Job states. */
#define KX_RENDER_STATE_UNLINKED  0
#define KX_RENDER_STATE_RECORDING 1
#define KX_RENDER_STATE_ISSUED    2
#define KX_RENDER_STATE_FINISHED  4

/* The option kept in the context and sent with every issued job; other
 * options go to the board. */
#define KX_RENDER_OPTION_CONTEXT 0x10000

/* Buffer descriptions of kx_render_malloc and kx_render_realloc, by
 * version. Sizes are in bytes; `storagemode` is a video mode word of the
 * image's layout. Version 2 is the short form of an image buffer. */
typedef struct kx_render_buffer_desc_v2 {
    uint32_t xsize;
    uint32_t ysize;
    uint32_t size;
    uint32_t dataoffset;  /* where the image starts inside the buffer */
    uint32_t storagemode;
    uint32_t format;      /* further layout word, passed on */
} kx_render_buffer_desc_v2;

/* Version 1: the whole allocation request, in the board's order. */
typedef struct kx_render_buffer_desc_v1 {
    uint32_t kind;        /* 0 an image buffer, 1 a job list */
    uint32_t flags;
    uint32_t reserved;
    uint32_t size;
    uint32_t xsize;
    uint32_t ysize;
    uint32_t lineoffset;  /* bytes from one line to the next, 0: packed */
    uint32_t storagemode;
    uint32_t format;
    uint32_t dataoffset;
} kx_render_buffer_desc_v1;

/* Version 3: the same request with the image geometry first. */
typedef struct kx_render_buffer_desc_v3 {
    uint32_t kind;
    uint32_t xsize;
    uint32_t ysize;
    uint32_t lineoffset;
    uint32_t storagemode;
    uint32_t format;
    uint32_t dataoffset;
    uint32_t size;
    uint32_t flags;
    uint32_t reserved;
} kx_render_buffer_desc_v3;

/* The table of kx_render_push_1dlut and kx_render_push_3dlut. */
typedef struct kx_render_lut {
    const void *data;
    uint32_t size;   /* bytes */
    uint32_t unit;   /* the unit that applies the table */
    uint32_t flags;  /* 1D: KX_RENDER_LUT_NORMALIZED; 3D: must be 0 */
} kx_render_lut;
#define KX_RENDER_LUT_NORMALIZED 1u

/* Scaler types of kx_render_push_scaler and its parameter words. */
#define KX_RENDER_SCALER_SIZE      1 /* p0 x p1 pixels */
#define KX_RENDER_SCALER_SIZE_EDGE 2 /* p0 x p1 pixels, p4 the sharpness -65535..65535 */
#define KX_RENDER_SCALER_ZOOM      3 /* p0, p1 zoom factors (16.16), p4, p5 passed on */
typedef struct kx_render_scaler {
    int32_t p[6];
} kx_render_scaler;

/* The wipe of kx_render_push_wipe: a kind and three parameters. */
typedef struct kx_render_wipe {
    uint32_t kind;
    uint32_t param[3];
} kx_render_wipe;

/* The debayer of kx_render_push_debayer. */
typedef struct kx_render_debayer {
    uint32_t enable;  /* non-zero: debayer; the image width is limited then */
    uint32_t pattern; /* colour filter arrangement */
    uint32_t flags;
} kx_render_debayer;

/* Matrix parameter blocks of kx_render_push_matrix by version: 1 the ten
 * coefficients and four offsets, 2 four more values and the unit, 3 a
 * matrix preset. */
typedef struct kx_render_matrix_v2 {
    double value[18];
    int32_t unit;
    int32_t reserved;
} kx_render_matrix_v2;
typedef struct kx_render_matrix_v3 {
    uint32_t mode;
    uint32_t param;
    uint32_t unit;
} kx_render_matrix_v3;

/* JPEG2000 decode (kx_render_push_jpeg2000_decode, version 1): the frame
 * (a codestream, a JP2 file or a slice container) is copied to board
 * memory with its compacted headers and decoded onto the image stack.
 * With KX_RENDER_JPEG2000_TWOPARTS the frame is a pair of codestreams at
 * the part offsets; KX_RENDER_JPEG2000_SWAPPED exchanges them. */
typedef struct kx_render_jpeg2000_decode {
    const void *frame;
    uint32_t size;
    uint32_t flags;
    uint32_t part_offset[2];
    uint32_t part_size[2];
    uint32_t reserved[2];
} kx_render_jpeg2000_decode;
#define KX_RENDER_JPEG2000_TWOPARTS 0x10000u
#define KX_RENDER_JPEG2000_SWAPPED  0x20000u

/* JPEG2000 encode (kx_render_push_jpeg2000_encode, version 1): the image
 * pushed last is coded into board memory the library allocates for the
 * job, at most `capacity` bytes; kx_render_reply_jpeg2000_encoded reads the
 * codestream back once the job has finished. */
typedef struct kx_render_jpeg2000_encode {
    uint32_t capacity;
    uint32_t bitrate;     /* kbit/s, 0: the board's default */
    uint32_t levels;      /* wavelet levels */
    uint32_t profile;
    uint32_t flags;
    uint32_t reserved[3];
} kx_render_jpeg2000_encode;

KX_BEGIN_DECLS

KX_API int kx_render_open(kx_handle handle, kx_render_handle *prender);
KX_API int kx_render_close(kx_handle handle, kx_render_handle render);

/* Jobs: begin records a new job; issue sends it (synchronously without a
 * record, else on the caller's record, completed by kx_render_ready); reuse
 * clears a finished or issued job for recording again; end releases it. */
KX_API int kx_render_begin(kx_handle handle, kx_render_handle render, kx_render_job *pjob);
KX_API int kx_render_reuse(kx_handle handle, kx_render_handle render, kx_render_job job);
KX_API int kx_render_issue(kx_handle handle, kx_render_handle render, kx_render_job job,
                           kx_overlapped_record *poverlapped);
KX_API int kx_render_issue_imageid(kx_handle handle, kx_render_handle render, kx_render_job job,
                                   kx_overlapped_record *poverlapped, uint32_t *pimageid);
KX_API int kx_render_ready(kx_handle handle, kx_render_handle render, kx_render_job job, int spare,
                           kx_overlapped_record *poverlapped);
KX_API int kx_render_end(kx_handle handle, kx_render_handle render, kx_render_job job);

/* Board image buffers. `pdesc` is a description of `version` 1, 2 or 3. */
KX_API int kx_render_malloc(kx_handle handle, kx_render_handle render, kx_render_buffer *pbuffer,
                            int version, int spare, const void *pdesc);
KX_API int kx_render_realloc(kx_handle handle, kx_render_handle render, kx_render_buffer buffer,
                             int version, int spare, const void *pdesc);
KX_API int kx_render_free(kx_handle handle, kx_render_handle render, kx_render_buffer buffer);
/* Render memory in MiB; each out-value may be NULL. */
KX_API int kx_render_memory_info(kx_handle handle, kx_render_handle render, int *ptotal,
                                 int *pfree, int *plargest);
/* Moves `size` bytes between host memory and a buffer at byte `offset`. */
KX_API int kx_render_dma(kx_handle handle, kx_render_handle render, int btomemory,
                         kx_render_buffer buffer, void *memoryaddr, unsigned offset, int size,
                         kx_overlapped_record *poverlapped);
/* The extended transfer of kx_memory_dmaex into a buffer: arg7 is the
 * offset inside the buffer; size + arg5 must stay inside it. */
KX_API int kx_render_dmaex(kx_handle handle, kx_render_handle render, int btomemory,
                           kx_render_buffer buffer, void *memoryaddr, int size, int arg5, int arg6,
                           int arg7, int arg8, int arg9, int arg10,
                           kx_overlapped_record *poverlapped);

KX_API int kx_render_option_set(kx_handle handle, kx_render_handle render, int option, int value);
KX_API int kx_render_option_get(kx_handle handle, kx_render_handle render, int option, int *pvalue);

/* Steps appended to a recording job. */
KX_API int kx_render_push_matrix(kx_handle handle, kx_render_handle render, kx_render_job job,
                                 int version, int spare, const void *pmatrix);
KX_API int kx_render_push_1dlut(kx_handle handle, kx_render_handle render, kx_render_job job,
                                int version, int spare, const kx_render_lut *param);
KX_API int kx_render_push_3dlut(kx_handle handle, kx_render_handle render, kx_render_job job,
                                int version, int spare, const kx_render_lut *param);
KX_API int kx_render_push_debayer(kx_handle handle, kx_render_handle render, kx_render_job job,
                                  int version, int spare, const kx_render_debayer *param);
/* Four values within 0..1. */
KX_API int kx_render_push_drx(kx_handle handle, kx_render_handle render, kx_render_job job,
                              int version, int spare, const double *param);
KX_API int kx_render_push_scaler(kx_handle handle, kx_render_handle render, kx_render_job job,
                                 kx_render_buffer target, int type, int spare,
                                 const kx_render_scaler *param);
KX_API int kx_render_push_wipe(kx_handle handle, kx_render_handle render, kx_render_job job,
                               int version, int spare, const kx_render_wipe *param);
KX_API int kx_render_push_image(kx_handle handle, kx_render_handle render, kx_render_job job,
                                kx_render_buffer buffer);
KX_API int kx_render_push_mask(kx_handle handle, kx_render_handle render, kx_render_job job,
                               kx_render_buffer buffer);
/* Writes the image the steps produced into `buffer`; kx_render_push_render
 * is the same operation. */
KX_API int kx_render_pop_image(kx_handle handle, kx_render_handle render, kx_render_job job,
                               kx_render_buffer buffer);
KX_API int kx_render_push_render(kx_handle handle, kx_render_handle render, kx_render_job job,
                                 kx_render_buffer buffer);
KX_API int kx_render_push_jpeg2000_decode(kx_handle handle, kx_render_handle render,
                                          kx_render_job job, int version, int spare,
                                          const kx_render_jpeg2000_decode *param);
KX_API int kx_render_push_jpeg2000_encode(kx_handle handle, kx_render_handle render,
                                          kx_render_job job, int version, int spare,
                                          const kx_render_jpeg2000_encode *param);
/* After an encode job has finished: copies its codestream into `buffer`
 * (at most `size` bytes); *pencoded receives its length. */
KX_API int kx_render_reply_jpeg2000_encoded(kx_handle handle, kx_render_handle render,
                                            kx_render_job job, void *buffer, int size,
                                            int *pencoded);

KX_END_DECLS

#endif
