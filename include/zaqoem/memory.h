/* SPDX-License-Identifier: MIT */
/* Frame storage and memory transfer: host/card frame transfer with pixel
 * packing, DMA between host and board memory, frame timing, capture and
 * the storage geometry of a video mode. */
#ifndef ZAQOEM_MEMORY_H
#define ZAQOEM_MEMORY_H

#include "types.h"

/* A caller's overlapped record for an asynchronous request: the overlapped
 * record followed by a scratch area in which the library builds the
 * request. Zero it before use and leave it untouched until the matching
 * ready call has returned. */
#define KX_OVERLAPPED_TEMP_BYTES 256
typedef struct kx_overlapped_record {
    kx_overlapped overlapped;
    uint32_t temp[KX_OVERLAPPED_TEMP_BYTES / 4];
} kx_overlapped_record;

/* Directions of a transfer (`btomemory`). */
#define KX_DMA_TO_HOST  0
#define KX_DMA_TO_BOARD 1

/* The DMA request (driver command 77), as it lies in a record's `temp`. */
typedef struct tarvex_dma {
    uint32_t size;         /* 80 */
    uint32_t marker;
    uint32_t command;
    int32_t result;
    uint32_t hostaddr_low; /* host address, low word first */
    uint32_t hostaddr_high;
    uint32_t memorysize;   /* bytes */
    uint32_t tohost;       /* 1: from the board into host memory */
    uint32_t form;         /* 0 linear, 1 rectangle, 2 extended */
    uint32_t offset;       /* linear and rectangle: board byte offset */
    uint32_t arg[5];       /* rectangle: lineoffset, xoffset, yoffset, xsize, ysize */
    uint32_t reserved15;
    uint32_t engine;       /* engine code << 16, or the high word of the offset */
    uint32_t reserved[3];
} tarvex_dma;

/* The forms of a DMA request (`form`). */
#define KX_DMA_LINEAR    0
#define KX_DMA_RECTANGLE 1
#define KX_DMA_EXTENDED  2

/* The capture request (driver command 95), as it lies in a record's `temp`. */
typedef struct tarvex_capture {
    uint32_t size;         /* 192 */
    uint32_t marker;
    uint32_t command;
    int32_t result;
    uint32_t buffer_low;   /* host buffer address, low word first */
    uint32_t buffer_high;
    uint32_t buffersize;
    uint32_t flags;
    uint32_t reserved8;
    uint32_t tick;         /* of the captured frame */
    uint32_t clockhigh;
    uint32_t clocklow;
    uint32_t xsize;
    uint32_t ysize;
    uint32_t info14;
    uint32_t reserved15[3];
    uint32_t info18;       /* kx_capture's fourth argument going in */
    uint32_t info19;
    uint32_t matrix_from;  /* matrix type of the captured data */
    uint32_t matrix_to;    /* matrix type wanted */
    uint32_t timecode;
    uint32_t frame;
    uint32_t info24;
    uint32_t info25[6];    /* words 25-30 */
    uint32_t info31;
    uint32_t region_kind;  /* a sub-region of the buffer: its data kind, */
    uint32_t region_offset; /* byte offset */
    uint32_t region_count; /* and byte count */
    uint32_t info35[2];
    uint32_t region_clear; /* mask of the 16 words of each 64 bytes to clear */
    uint32_t reserved38[10];
} tarvex_capture;

/* Capture flags. */
#define KX_CAPTURE_FLAG_PREPARE  0x02 /* synchronous: prepare the capture first */
#define KX_CAPTURE_FLAG_NOMATRIX 0x08 /* leave the captured matrix as it is */
#define KX_CAPTURE_FLAG_CLEAR    0x10 /* kx_captureex: clear the marked sub-region words */
/* The matrix type wanted (KX_MATRIXTYPE_*) in bits 8-11; 0 keeps the
 * board's. */
#define KX_CAPTURE_FLAG_MATRIX(type) (((type) & 0xf) << 8)

/* Matrix types of captured data. */
#define KX_MATRIXTYPE_DEFAULT 0
#define KX_MATRIXTYPE_RGBFULL 1
#define KX_MATRIXTYPE_RGBHEAD 2
#define KX_MATRIXTYPE_601FULL 3
#define KX_MATRIXTYPE_601HEAD 4
#define KX_MATRIXTYPE_274FULL 5
#define KX_MATRIXTYPE_274HEAD 6

/* What kx_captureex reports; `version` says how much of it the caller's
 * record holds: words 0-8 always, 9-17 from version 2, 18 from 3, 19-21
 * from 4, 22-23 from 5 (or any negative version). */
typedef struct kx_capture_info {
    uint32_t info19;
    uint32_t tick;
    uint32_t clockhigh;
    uint32_t clocklow;
    uint32_t xsize;
    uint32_t ysize;
    uint32_t info18;
    uint32_t info14;
    uint32_t matrixtype;   /* the matrix type now in the buffer */
    uint32_t info24;       /* version 2 */
    uint32_t timecode;
    uint32_t frame;
    uint32_t info25[6];
    uint32_t info31;       /* version 3 */
    uint32_t region_kind;  /* version 4 */
    uint32_t region_offset;
    uint32_t region_count;
    uint32_t info35[2];    /* version 5 */
} kx_capture_info;

/* The capture unit's state (kx_capture_status). */
typedef struct kx_capture_status_info {
    uint32_t state;
    uint32_t storagemode;
    uint32_t buffersize;
    uint32_t xsizemax;
    uint32_t ysizemax;
    uint32_t xsize;
    uint32_t ysize;
    uint32_t lineoffset;
} kx_capture_status_info;

/* What kx_vsyncwait reports (size 64, version 10). */
typedef struct kx_vsync_info {
    uint32_t size;
    uint32_t version;
    uint32_t tick;
    uint32_t info[9];
    uint32_t reserved[4];
} kx_vsync_info;

/* Vertical-sync kinds of kx_vsyncwait. */
#define KX_VSYNC_OUTPUT 0 /* the next output vertical sync */
#define KX_VSYNC_INPUT  1 /* the next input vertical sync */
#define KX_VSYNC_FRAME  2 /* the start of the next frame */
#define KX_VSYNC_NOW    3 /* no wait: the tick now */

/* Parts of a stored frame (kx_memory_frameinfo `what`). */
#define KX_FRAMEINFO_VIDEO 1
#define KX_FRAMEINFO_AUX0  64 /* 64, 128, ... 2048: auxiliary parts */

/* The data-size field of a host transfer mode: the caller's packing. */
#define KX_DATASIZE_8BIT           0 /* one byte per component */
#define KX_DATASIZE_16BIT_BIG      1 /* left-aligned, big-endian */
#define KX_DATASIZE_16BIT_LITTLE   2 /* left-aligned, little-endian */
#define KX_DATASIZE_32BIT_BIG      3
#define KX_DATASIZE_32BIT_LITTLE   4
#define KX_DATASIZE_10BIT_LE_LOW   5 /* 3 components per 32-bit LE word from bit 0 */
#define KX_DATASIZE_10BIT_BYTES    6 /* 3 high bytes, then a byte of the low bits */
#define KX_DATASIZE_10BIT_BE_HIGH  7 /* 3 components per 32-bit BE word from bit 31 */
#define KX_DATASIZE_12BIT_BE       8 /* 2 components in 3 bytes */
#define KX_DATASIZE_10BIT_BE_LOW   9
#define KX_DATASIZE_10BIT_LE_HIGH 10
#define KX_DATASIZE_12BIT_WORDS   11 /* 8 components in 3 BE 32-bit words */
#define KX_DATASIZE_MASK 0xff
/* The type field: what part of a stored frame is transferred. */
#define KX_TYPE_FRAME      0x00000
#define KX_TYPE_AUX_ALL    0xa000000 /* every auxiliary part of the frame */
#define KX_TYPE_MASK       0xffff0000u

/* The storage record of a video mode (kx_storage_status). */
#define KX_STORAGE_INFO_BYTES 348
typedef struct kx_storage_info {
    uint32_t size;             /* 348 */
    uint32_t version;          /* 0 */
    int32_t value;             /* the value argument */
    uint32_t reserved3[5];
    uint32_t dmaalignment;     /* bytes; 0 offline */
    uint32_t reserved9;
    uint32_t buffersize;       /* field 1 size + field 2 size */
    uint32_t components;       /* 1, 3 or 4 */
    uint32_t fieldorder;       /* 1: frame storage starts with field 2 */
    uint32_t dropframe;        /* rate x 1000/1001 */
    uint32_t framerate;
    uint32_t reserved15;
    uint32_t storagefields;    /* 1 frame storage, 2 field storage */
    uint32_t bitspercomponent; /* 8, 10, 12 or 16 */
    uint32_t rgbformat;        /* 1 for the RGB colour modes */
    uint32_t layout;           /* 1, 111, 422, 4224, 1111, 444 or 4444 */
    uint32_t xsize;
    uint32_t ysize;
    uint32_t matrixclass;      /* 3 RGB; else 1 above 960 pixels, 0 */
    uint32_t colormode;
    uint32_t mode;             /* the video mode word */
    uint32_t vinterlace;       /* 1 progressive, 2 interlaced */
    uint32_t vfps;
    uint32_t rasterclass;
    uint32_t packingvariant;
    uint32_t bottomup;
    uint32_t sampleformat;     /* bits per component, packing number << 8 */
    uint32_t groupbytes;       /* one pixel group: bytes */
    uint32_t grouppixels;      /* and pixels */
    uint32_t increment[4];     /* component increments */
    uint32_t reserved37[4];
    uint32_t offset[4];        /* component byte offsets in a group */
    uint32_t reserved45[4];
    uint32_t linesize;         /* bytes of one stored line */
    int32_t pitch[2];          /* per field; negative bottom-up */
    int32_t fieldoffset[2];    /* of each field's first line */
    uint32_t fieldsize[2];     /* rounded up to the DMA alignment */
    uint32_t storagexsize;
    uint32_t storageysize;
    uint32_t pixelalignment;
    uint32_t reserved59[13];
    uint32_t audiobits;        /* online only */
    uint32_t reserved73[2];
    uint32_t audiofreq;
    uint32_t audiochannels;
    uint32_t reserved77[10];
} kx_storage_info;

/* kx_storage_status flags. */
#define KX_STORAGE_OFFLINE 0x01 /* no board: value is the video mode word */
#define KX_STORAGE_XSIZE   0x02 /* xsize and storagexsize from pin */
#define KX_STORAGE_YSIZE   0x04 /* ysize and storageysize from pin */
#define KX_STORAGE_BITS    0x08 /* bits per component from pin */
#define KX_STORAGE_JACK    0x10 /* value is the jack */

KX_BEGIN_DECLS

/* Moves `memorysize` bytes between `memoryaddr` and the board at byte
 * offset (offseth << 32 | offsetl); btomemory 1 writes to the board.
 * Without a record (NULL) the transfer is synchronous; with one it is
 * posted and completed by kx_memory_dma_ready. */
KX_API int kx_memory_dmax(kx_handle handle, int btomemory, void *memoryaddr, unsigned offseth,
                          unsigned offsetl, int memorysize, kx_overlapped_record *poverlapped);
/* kx_memory_dmax at a 32-bit board offset. */
KX_API int kx_memory_dma(kx_handle handle, int btomemory, void *memoryaddr, unsigned offset,
                         int memorysize, kx_overlapped_record *poverlapped);
/* Completes the asynchronous transfer of the record; `result` is what the
 * starting call returned. The transfer's final result. */
KX_API int kx_memory_dma_ready(kx_handle handle, kx_overlapped_record *poverlapped, int result);
/* A rectangle of xsize x ysize bytes at (xoffset, yoffset) of a board
 * image of `lineoffset` bytes per line at `offset`; `spare` is not used. */
KX_API int kx_memory_dmarect(kx_handle handle, int btomemory, void *memoryaddr, int memorysize,
                             unsigned offset, int xoffset, int yoffset, int xsize, int ysize,
                             int lineoffset, int spare, kx_overlapped_record *poverlapped);
/* The extended transfer: arg5 to arg10 go to the board as they are. */
KX_API int kx_memory_dmaex(kx_handle handle, int btomemory, void *memoryaddr, int memorysize,
                           int arg5, int arg6, int arg7, int arg8, int arg9, int arg10,
                           int spare, kx_overlapped_record *poverlapped);
/* List transfers are not available: KX_ERROR_NOTIMPLEMENTED. */
KX_API int kx_memory_dmalist(kx_handle handle, int btomemory, void *list, int count, int flags,
                             kx_overlapped_record *poverlapped);

/* Waits for the next vertical sync of `mode` (KX_VSYNC_*); pinfo may be NULL. */
KX_API int kx_vsyncwait(kx_handle handle, int mode, kx_vsync_info *pinfo);
/* The board clock: its tick and the 64-bit clock of `type`. */
KX_API int kx_currenttime(kx_handle handle, int type, int *ptick, uint32_t *pclockhigh,
                          uint32_t *pclocklow);
/* Board addresses and sizes of the two parts of a stored frame's part
 * `what`; a negative frame names a stream's buffer. Outputs may be NULL. */
KX_API int kx_memory_frameinfo(kx_handle handle, int frame, int what, uint32_t *paddr1,
                               uint32_t *psize1, uint32_t *paddr2, uint32_t *psize2);

/* Writes one stored frame (or part of it) from `buffer`; mode is the type
 * field | data size. The samples are repacked when the caller's packing is
 * not the board's. `nframes` is not used. */
KX_API int kx_host2kx(kx_handle handle, void *buffer, int buffersize, int xsize, int ysize,
                      int frame, int nframes, int mode);
/* Reads one stored frame (or part of it) into `buffer`. */
KX_API int kx_kx2host(kx_handle handle, void *buffer, int buffersize, int xsize, int ysize,
                      int frame, int nframes, int mode);

/* Grabs one frame of the running video into `buffer` (8-bit 4:2:2),
 * synchronously (outputs filled, matrix converted) or on a record. */
KX_API int kx_capture(kx_handle handle, void *buffer, int buffersize, int arg4, int *pxsize,
                      int *pysize, int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow,
                      int flags, kx_overlapped_record *poverlapped);
KX_API int kx_captureex(kx_handle handle, void *buffer, int buffersize, kx_capture_info *pinfo,
                        int version, int flags, kx_overlapped_record *poverlapped);
/* The results of a completed asynchronous capture, read from the record. */
KX_API int kx_capture_ready(kx_handle handle, kx_overlapped_record *poverlapped, int *pxsize,
                            int *pysize, int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow);
KX_API int kx_capture_status(kx_handle handle, kx_capture_status_info *pinfo);

/* How one frame of a video mode lies in memory: online from a jack's
 * current mode, offline (KX_STORAGE_OFFLINE) from the mode word `value`. */
KX_API int kx_storage_status(kx_handle handle, int value, const kx_storage_info *pin,
                             kx_storage_info *pout, int size, int flags);

KX_END_DECLS

#endif
