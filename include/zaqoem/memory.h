/* SPDX-License-Identifier: MIT */
/** \file
 * Frame storage and memory transfer: host/card frame transfer with pixel
 * packing, DMA between host and board memory, frame timing, capture and
 * the storage geometry of a video mode.
 * \ingroup memory */
#ifndef ZAQOEM_MEMORY_H
#define ZAQOEM_MEMORY_H

#include "types.h"

/** \addtogroup memory
 * @{ */

/** Bytes of the scratch area of a kx_overlapped_record. */
#define KX_OVERLAPPED_TEMP_BYTES 256
/** A caller's overlapped record for an asynchronous request: the overlapped
 * record followed by a scratch area in which the library builds the
 * request. Zero it before use and leave it untouched until the matching
 * ready call has returned. */
typedef struct kx_overlapped_record {
    kx_overlapped overlapped;                    /**< the request in flight */
    uint32_t temp[KX_OVERLAPPED_TEMP_BYTES / 4]; /**< the request block, built by the library */
} kx_overlapped_record;

/** \name Directions of a transfer (`btomemory`)
 * @{ */
#define KX_DMA_TO_HOST  0 /**< from the board into host memory */
#define KX_DMA_TO_BOARD 1 /**< from host memory to the board */
/** @} */

/** The DMA request (driver command 77), as it lies in a record's `temp`. */
typedef struct tarvex_dma {
    uint32_t size;          /**< 80 */
    uint32_t marker;        /**< the block marker, the connection key while it runs */
    uint32_t command;       /**< 77 */
    int32_t result;         /**< the driver's result */
    uint32_t hostaddr_low;  /**< host address, low word */
    uint32_t hostaddr_high; /**< host address, high word */
    uint32_t memorysize;    /**< bytes */
    uint32_t tohost;        /**< 1: from the board into host memory */
    uint32_t form;          /**< KX_DMA_LINEAR, KX_DMA_RECTANGLE or KX_DMA_EXTENDED */
    uint32_t offset;        /**< linear and rectangle: board byte offset */
    uint32_t arg[5];        /**< rectangle: lineoffset, xoffset, yoffset, xsize, ysize */
    uint32_t reserved15;    /**< 0 */
    uint32_t engine;        /**< engine code << 16, or the high word of the offset */
    uint32_t reserved[3];   /**< 0 */
} tarvex_dma;

/** \name The forms of a DMA request (`form`)
 * @{ */
#define KX_DMA_LINEAR    0 /**< a run of bytes */
#define KX_DMA_RECTANGLE 1 /**< a rectangle of a board image */
#define KX_DMA_EXTENDED  2 /**< lines at strides of their own */
/** @} */

/** The capture request (driver command 95), as it lies in a record's `temp`. */
typedef struct tarvex_capture {
    uint32_t size;           /**< 192 */
    uint32_t marker;         /**< the block marker, the connection key while it runs */
    uint32_t command;        /**< 95 */
    int32_t result;          /**< the driver's result */
    uint32_t buffer_low;     /**< host buffer address, low word */
    uint32_t buffer_high;    /**< host buffer address, high word */
    uint32_t buffersize;     /**< bytes of the buffer */
    uint32_t flags;          /**< KX_CAPTURE_FLAG_* */
    uint32_t reserved8;      /**< 0 */
    uint32_t tick;           /**< the tick of the captured frame */
    uint32_t clockhigh;      /**< its clock, high word */
    uint32_t clocklow;       /**< its clock, low word */
    uint32_t xsize;          /**< pixels per line captured */
    uint32_t ysize;          /**< lines captured */
    uint32_t info14;         /**< the board's word 14 */
    uint32_t reserved15[3];  /**< 0 */
    uint32_t info18;         /**< kx_capture's fourth argument going in */
    uint32_t info19;         /**< the board's word 19 */
    uint32_t matrix_from;    /**< matrix type of the captured data */
    uint32_t matrix_to;      /**< matrix type wanted */
    uint32_t timecode;       /**< the frame's timecode word */
    uint32_t frame;          /**< the frame's number */
    uint32_t info24;         /**< the board's word 24 */
    uint32_t info25[6];      /**< the board's words 25-30 */
    uint32_t info31;         /**< the board's word 31 */
    uint32_t region_kind;    /**< a sub-region of the buffer: its data kind */
    uint32_t region_offset;  /**< the sub-region's byte offset */
    uint32_t region_count;   /**< the sub-region's byte count */
    uint32_t info35[2];      /**< the board's words 35 and 36 */
    uint32_t region_clear;   /**< mask of the 16 words of each 64 bytes to clear */
    uint32_t reserved38[10]; /**< 0 */
} tarvex_capture;

/** \name Capture flags
 * @{ */
#define KX_CAPTURE_FLAG_PREPARE  0x02 /**< synchronous: prepare the capture first */
#define KX_CAPTURE_FLAG_NOMATRIX 0x08 /**< leave the captured matrix as it is */
#define KX_CAPTURE_FLAG_CLEAR    0x10 /**< kx_captureex: clear the marked sub-region words */
/** The matrix type wanted (KX_MATRIXTYPE_*) in bits 8-11; 0 keeps the
 * board's. */
#define KX_CAPTURE_FLAG_MATRIX(type) (((type)&0xf) << 8)
/** @} */

/** \name Matrix types of captured data
 * @{ */
#define KX_MATRIXTYPE_DEFAULT 0 /**< the board's */
#define KX_MATRIXTYPE_RGBFULL 1 /**< RGB, full range */
#define KX_MATRIXTYPE_RGBHEAD 2 /**< RGB, limited range */
#define KX_MATRIXTYPE_601FULL 3 /**< BT.601 Y'CbCr, full range */
#define KX_MATRIXTYPE_601HEAD 4 /**< BT.601 Y'CbCr, limited range */
#define KX_MATRIXTYPE_274FULL 5 /**< BT.709 (SMPTE 274) Y'CbCr, full range */
#define KX_MATRIXTYPE_274HEAD 6 /**< BT.709 (SMPTE 274) Y'CbCr, limited range */
/** @} */

/** What kx_captureex reports; `version` says how much of it the caller's
 * record holds: words 0-8 always, 9-17 from version 2, 18 from 3, 19-21
 * from 4, 22-23 from 5 (or any negative version). */
typedef struct kx_capture_info {
    uint32_t info19;        /**< the request's word 19 */
    uint32_t tick;          /**< the tick of the captured frame */
    uint32_t clockhigh;     /**< its clock, high word */
    uint32_t clocklow;      /**< its clock, low word */
    uint32_t xsize;         /**< pixels per line captured */
    uint32_t ysize;         /**< lines captured */
    uint32_t info18;        /**< the request's word 18 */
    uint32_t info14;        /**< the request's word 14 */
    uint32_t matrixtype;    /**< the matrix type now in the buffer */
    uint32_t info24;        /**< version 2: the request's word 24 */
    uint32_t timecode;      /**< version 2: the frame's timecode word */
    uint32_t frame;         /**< version 2: the frame's number */
    uint32_t info25[6];     /**< version 2: the request's words 25-30 */
    uint32_t info31;        /**< version 3: the request's word 31 */
    uint32_t region_kind;   /**< version 4: the sub-region's data kind */
    uint32_t region_offset; /**< version 4: its byte offset */
    uint32_t region_count;  /**< version 4: its byte count */
    uint32_t info35[2];     /**< version 5: the request's words 35 and 36 */
} kx_capture_info;

/** The capture unit's state (kx_capture_status). */
typedef struct kx_capture_status_info {
    uint32_t state;       /**< the unit's state */
    uint32_t storagemode; /**< the storage mode it captures in */
    uint32_t buffersize;  /**< bytes a capture needs */
    uint32_t xsizemax;    /**< the widest capture */
    uint32_t ysizemax;    /**< the tallest capture */
    uint32_t xsize;       /**< pixels per line of a capture now */
    uint32_t ysize;       /**< lines of a capture now */
    uint32_t lineoffset;  /**< bytes from one line to the next */
} kx_capture_status_info;

/** What kx_vsyncwait reports (size 64, version 10). */
typedef struct kx_vsync_info {
    uint32_t size;        /**< 64 */
    uint32_t version;     /**< 10 */
    uint32_t tick;        /**< the tick reached */
    uint32_t info[9];     /**< the board's words */
    uint32_t reserved[4]; /**< 0 */
} kx_vsync_info;

/** \name Vertical-sync kinds of kx_vsyncwait
 * @{ */
#define KX_VSYNC_OUTPUT 0 /**< the next output vertical sync */
#define KX_VSYNC_INPUT  1 /**< the next input vertical sync */
#define KX_VSYNC_FRAME  2 /**< the start of the next frame */
#define KX_VSYNC_NOW    3 /**< no wait: the tick now */
/** @} */

/** \name Parts of a stored frame (kx_memory_frameinfo `what`)
 * @{ */
#define KX_FRAMEINFO_VIDEO 1  /**< the picture */
#define KX_FRAMEINFO_AUX0  64 /**< the first auxiliary part; 64, 128, ... 2048 name the eight */
/** @} */

/** \name The data-size field of a host transfer mode: the caller's packing
 * @{ */
#define KX_DATASIZE_8BIT          0    /**< one byte per component */
#define KX_DATASIZE_16BIT_BIG     1    /**< 16 bits, left-aligned, big-endian */
#define KX_DATASIZE_16BIT_LITTLE  2    /**< 16 bits, left-aligned, little-endian */
#define KX_DATASIZE_32BIT_BIG     3    /**< 32 bits, left-aligned, big-endian */
#define KX_DATASIZE_32BIT_LITTLE  4    /**< 32 bits, left-aligned, little-endian */
#define KX_DATASIZE_10BIT_LE_LOW  5    /**< 3 components per 32-bit LE word from bit 0 */
#define KX_DATASIZE_10BIT_BYTES   6    /**< 3 high bytes, then a byte of the low bits */
#define KX_DATASIZE_10BIT_BE_HIGH 7    /**< 3 components per 32-bit BE word from bit 31 */
#define KX_DATASIZE_12BIT_BE      8    /**< 2 components in 3 bytes */
#define KX_DATASIZE_10BIT_BE_LOW  9    /**< 3 components per 32-bit BE word from bit 0 */
#define KX_DATASIZE_10BIT_LE_HIGH 10   /**< 3 components per 32-bit LE word from bit 31 */
#define KX_DATASIZE_12BIT_WORDS   11   /**< 8 components in 3 BE 32-bit words */
#define KX_DATASIZE_MASK          0xff /**< the data-size field */
/** @} */
/** \name The type field: what part of a stored frame is transferred
 * @{ */
#define KX_TYPE_FRAME   0x00000     /**< the picture */
#define KX_TYPE_AUX_ALL 0xa000000   /**< every auxiliary part of the frame */
#define KX_TYPE_MASK    0xffff0000u /**< the type field */
/** @} */

/** Bytes of a kx_storage_info. */
#define KX_STORAGE_INFO_BYTES 348
/** The storage record of a video mode (kx_storage_status). */
typedef struct kx_storage_info {
    uint32_t size;             /**< 348 */
    uint32_t version;          /**< 0 */
    int32_t value;             /**< the value argument */
    uint32_t reserved3[5];     /**< 0 */
    uint32_t dmaalignment;     /**< bytes; 0 offline */
    uint32_t reserved9;        /**< 0 */
    uint32_t buffersize;       /**< field 1 size + field 2 size */
    uint32_t components;       /**< 1, 3 or 4 */
    uint32_t fieldorder;       /**< 1: frame storage starts with field 2 */
    uint32_t dropframe;        /**< 1: the rate runs at x 1000/1001 */
    uint32_t framerate;        /**< integer frames per second */
    uint32_t reserved15;       /**< 0 */
    uint32_t storagefields;    /**< 1 frame storage, 2 field storage */
    uint32_t bitspercomponent; /**< 8, 10, 12 or 16 */
    uint32_t rgbformat;        /**< 1 for the RGB colour modes */
    uint32_t layout;           /**< 1, 111, 422, 4224, 1111, 444 or 4444 */
    uint32_t xsize;            /**< pixels per line */
    uint32_t ysize;            /**< lines */
    uint32_t matrixclass;      /**< 3 RGB; else 1 above 960 pixels, 0 */
    uint32_t colormode;        /**< the colour mode */
    uint32_t mode;             /**< the video mode word */
    uint32_t vinterlace;       /**< 1 progressive, 2 interlaced */
    uint32_t vfps;             /**< the raster's frame rate */
    uint32_t rasterclass;      /**< the raster's class */
    uint32_t packingvariant;   /**< the packing's variant */
    uint32_t bottomup;         /**< 1: the lines are stored bottom-up */
    uint32_t sampleformat;     /**< bits per component, packing number << 8 */
    uint32_t groupbytes;       /**< one pixel group: bytes */
    uint32_t grouppixels;      /**< one pixel group: pixels */
    uint32_t increment[4];     /**< component increments */
    uint32_t reserved37[4];    /**< 0 */
    uint32_t offset[4];        /**< component byte offsets in a group */
    uint32_t reserved45[4];    /**< 0 */
    uint32_t linesize;         /**< bytes of one stored line */
    int32_t pitch[2];          /**< per field; negative bottom-up */
    int32_t fieldoffset[2];    /**< of each field's first line */
    uint32_t fieldsize[2];     /**< rounded up to the DMA alignment */
    uint32_t storagexsize;     /**< pixels per stored line */
    uint32_t storageysize;     /**< stored lines */
    uint32_t pixelalignment;   /**< pixels a line is aligned to */
    uint32_t reserved59[13];   /**< 0 */
    uint32_t audiobits;        /**< audio sample bits; online only */
    uint32_t reserved73[2];    /**< 0 */
    uint32_t audiofreq;        /**< audio sample rate */
    uint32_t audiochannels;    /**< audio channels */
    uint32_t reserved77[10];   /**< 0 */
} kx_storage_info;

/** \name kx_storage_status flags
 * @{ */
#define KX_STORAGE_OFFLINE 0x01 /**< no board: value is the video mode word */
#define KX_STORAGE_XSIZE   0x02 /**< xsize and storagexsize from pin */
#define KX_STORAGE_YSIZE   0x04 /**< ysize and storageysize from pin */
#define KX_STORAGE_BITS    0x08 /**< bits per component from pin */
#define KX_STORAGE_JACK    0x10 /**< value is the jack */
/** @} */

KX_BEGIN_DECLS

/** Moves bytes between host memory and board memory at a 64-bit offset.
 * \param handle the board
 * \param btomemory KX_DMA_TO_BOARD or KX_DMA_TO_HOST
 * \param memoryaddr the host memory
 * \param offseth the board offset's high word
 * \param offsetl the board offset's low word
 * \param memorysize the bytes to move
 * \param poverlapped NULL: the transfer is synchronous; a record: it is
 *        posted and completed by kx_memory_dma_ready
 * \retval KX_OK moved
 * \retval KX_ACTIVE posted and running
 * \retval KX_ERROR_PARAMETER a negative size
 * \retval KX_ERROR_TRANSFER the transfer failed
 * \return else the driver's error */
KX_API int kx_memory_dmax(kx_handle handle, int btomemory, void *memoryaddr, unsigned offseth,
                          unsigned offsetl, int memorysize, kx_overlapped_record *poverlapped);
/** kx_memory_dmax at a 32-bit board offset.
 * \param handle the board
 * \param btomemory KX_DMA_TO_BOARD or KX_DMA_TO_HOST
 * \param memoryaddr the host memory
 * \param offset the board byte offset
 * \param memorysize the bytes to move
 * \param poverlapped NULL, or a record as for kx_memory_dmax
 * \return as kx_memory_dmax */
KX_API int kx_memory_dma(kx_handle handle, int btomemory, void *memoryaddr, unsigned offset,
                         int memorysize, kx_overlapped_record *poverlapped);
/** Completes the asynchronous transfer of a record.
 * \param handle the board
 * \param poverlapped the record the transfer was started on
 * \param result what the starting call returned
 * \return the transfer's final result */
KX_API int kx_memory_dma_ready(kx_handle handle, kx_overlapped_record *poverlapped, int result);
/** Moves a rectangle of a board image.
 * \param handle the board
 * \param btomemory KX_DMA_TO_BOARD or KX_DMA_TO_HOST
 * \param memoryaddr the host memory
 * \param memorysize its bytes
 * \param offset the board image's byte offset
 * \param xoffset the rectangle's left edge in bytes
 * \param yoffset the rectangle's top line
 * \param xsize the rectangle's width in bytes
 * \param ysize the rectangle's lines
 * \param lineoffset the board image's bytes per line
 * \param spare not used
 * \param poverlapped NULL, or a record as for kx_memory_dmax
 * \return as kx_memory_dmax */
KX_API int kx_memory_dmarect(kx_handle handle, int btomemory, void *memoryaddr, int memorysize,
                             unsigned offset, int xoffset, int yoffset, int xsize, int ysize,
                             int lineoffset, int spare, kx_overlapped_record *poverlapped);
/** The extended transfer: `arg6` lines of `arg9` bytes from the board base
 * `arg7` plus the offset `arg5`, `arg8` bytes apart on the board and `arg10`
 * in host memory; no lines: one run of the whole size.
 * \param handle the board
 * \param btomemory KX_DMA_TO_BOARD or KX_DMA_TO_HOST
 * \param memoryaddr the host memory
 * \param memorysize its bytes
 * \param arg5 the offset from the base
 * \param arg6 the lines
 * \param arg7 the board base
 * \param arg8 the board stride
 * \param arg9 the bytes of a line
 * \param arg10 the host stride
 * \param spare not used
 * \param poverlapped NULL, or a record as for kx_memory_dmax
 * \retval KX_ERROR_PARAMETER a negative size
 * \return else as kx_memory_dmax */
KX_API int kx_memory_dmaex(kx_handle handle, int btomemory, void *memoryaddr, int memorysize,
                           int arg5, int arg6, int arg7, int arg8, int arg9, int arg10, int spare,
                           kx_overlapped_record *poverlapped);
/** List transfers are not available.
 * \param handle the board
 * \param btomemory not used
 * \param list not used
 * \param count not used
 * \param flags not used
 * \param poverlapped not used
 * \retval KX_ERROR_NOTIMPLEMENTED always */
KX_API int kx_memory_dmalist(kx_handle handle, int btomemory, void *list, int count, int flags,
                             kx_overlapped_record *poverlapped);

/** Waits for a vertical sync.
 * \param handle the board
 * \param mode KX_VSYNC_*
 * \param pinfo (may be NULL) receives what the board reports
 * \retval KX_OK the sync was reached
 * \retval KX_ERROR_PARAMETER an unknown mode
 * \return else the driver's error */
KX_API int kx_vsyncwait(kx_handle handle, int mode, kx_vsync_info *pinfo);
/** Reads the board clock: its tick and the 64-bit clock of `type`.
 * \param handle the board
 * \param type the clock
 * \param ptick (may be NULL) receives the tick
 * \param pclockhigh (may be NULL) receives the clock's high word
 * \param pclocklow (may be NULL) receives the clock's low word
 * \return KX_OK or the driver's error */
KX_API int kx_currenttime(kx_handle handle, int type, int *ptick, uint32_t *pclockhigh,
                          uint32_t *pclocklow);
/** Board addresses and sizes of the two parts of a stored frame's part.
 * \param handle the board
 * \param frame the stored frame; a negative frame names a stream's buffer
 * \param what KX_FRAMEINFO_VIDEO or an auxiliary part
 * \param paddr1 (may be NULL) receives the first part's address
 * \param psize1 (may be NULL) receives its size
 * \param paddr2 (may be NULL) receives the second part's address
 * \param psize2 (may be NULL) receives its size
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER an unknown part
 * \return else the driver's error */
KX_API int kx_memory_frameinfo(kx_handle handle, int frame, int what, uint32_t *paddr1,
                               uint32_t *psize1, uint32_t *paddr2, uint32_t *psize2);

/** Writes one stored frame (or part of it); the samples are repacked when
 * the caller's packing is not the board's.
 * \param handle the board
 * \param buffer the frame in the packing of `mode`
 * \param buffersize its bytes
 * \param xsize pixels per line
 * \param ysize lines
 * \param frame the stored frame
 * \param nframes not used
 * \param mode the type field | the data size (KX_TYPE_*, KX_DATASIZE_*)
 * \retval KX_OK written
 * \retval KX_ERROR_PARAMETER a negative size or no buffer
 * \retval KX_ERROR_BUFFER_NOTALIGNED an unaligned buffer where one must be aligned
 * \retval KX_ERROR_PROGRAM a packing the conversion table does not allow
 * \retval KX_ERROR_MALLOC out of memory
 * \return else the driver's error
 * \see vtr_insert_edit.c */
KX_API int kx_host2kx(kx_handle handle, void *buffer, int buffersize, int xsize, int ysize,
                      int frame, int nframes, int mode);
/** Reads one stored frame (or part of it), repacked as kx_host2kx writes.
 * \param handle the board
 * \param buffer receives the frame in the packing of `mode`
 * \param buffersize its bytes
 * \param xsize pixels per line
 * \param ysize lines
 * \param frame the stored frame
 * \param nframes not used
 * \param mode the type field | the data size (KX_TYPE_*, KX_DATASIZE_*)
 * \return as kx_host2kx */
KX_API int kx_kx2host(kx_handle handle, void *buffer, int buffersize, int xsize, int ysize,
                      int frame, int nframes, int mode);

/** Grabs one frame of the running video (8-bit 4:2:2) of output 0.
 * \param handle the board
 * \param buffer receives the frame
 * \param buffersize its bytes
 * \param arg4 passed on
 * \param pxsize (may be NULL) receives the pixels per line
 * \param pysize (may be NULL) receives the lines
 * \param ptick (may be NULL) receives the frame's tick
 * \param pclockhigh (may be NULL) receives its clock's high word
 * \param pclocklow (may be NULL) receives its clock's low word
 * \param flags KX_CAPTURE_FLAG_*
 * \param poverlapped NULL: synchronous (outputs filled, matrix converted);
 *        a record: posted, completed by kx_capture_ready
 * \retval KX_OK captured
 * \retval KX_ACTIVE posted and running
 * \retval KX_ERROR_PARAMETER a negative size
 * \return else the driver's error */
KX_API int kx_capture(kx_handle handle, void *buffer, int buffersize, int arg4, int *pxsize,
                      int *pysize, int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow, int flags,
                      kx_overlapped_record *poverlapped);
/** Grabs one frame as kx_capture, reporting into a record.
 * \param handle the board
 * \param buffer receives the frame
 * \param buffersize its bytes
 * \param pinfo (may be NULL) receives the report
 * \param version how much of kx_capture_info the caller's record holds
 * \param flags KX_CAPTURE_FLAG_*
 * \param poverlapped NULL, or a record as for kx_capture
 * \return as kx_capture */
KX_API int kx_captureex(kx_handle handle, void *buffer, int buffersize, kx_capture_info *pinfo,
                        int version, int flags, kx_overlapped_record *poverlapped);
/** The results of a completed asynchronous capture, read from its record.
 * \param handle the board
 * \param poverlapped the record of the capture
 * \param pxsize (may be NULL) receives the pixels per line
 * \param pysize (may be NULL) receives the lines
 * \param ptick (may be NULL) receives the frame's tick
 * \param pclockhigh (may be NULL) receives its clock's high word
 * \param pclocklow (may be NULL) receives its clock's low word
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER no record, or one of no capture */
KX_API int kx_capture_ready(kx_handle handle, kx_overlapped_record *poverlapped, int *pxsize,
                            int *pysize, int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow);
/** Reads the capture unit's state.
 * \param handle the board
 * \param pinfo receives it
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER a NULL record
 * \return else the driver's error */
KX_API int kx_capture_status(kx_handle handle, kx_capture_status_info *pinfo);

/** How one frame of a video mode lies in memory.
 * \param handle the board; not used offline
 * \param value the jack (KX_STORAGE_JACK), the video mode word (offline), else 0
 * \param pin the values the KX_STORAGE_XSIZE, _YSIZE and _BITS flags take
 *        from; may be NULL without those flags
 * \param pout receives the record; not `pin`
 * \param size the bytes `pout` holds, at least KX_STORAGE_INFO_BYTES
 * \param flags KX_STORAGE_*: online from a jack's current mode, offline
 *        (KX_STORAGE_OFFLINE) from the mode word `value`
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER a record too small or missing, `pin` given as
 *         `pout`, flags needing `pin` without it, or a jack offline
 * \return else the driver's error */
KX_API int kx_storage_status(kx_handle handle, int value, const kx_storage_info *pin,
                             kx_storage_info *pout, int size, int flags);

KX_END_DECLS

/** @} */

#endif
