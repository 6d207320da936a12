/* SPDX-License-Identifier: MIT */
/** \file
 * Render API: batches of processing steps (matrix, LUTs, debayer, scaler,
 * wipe, JPEG2000 coding) run by the board on board-resident images.
 * \ingroup render */
#ifndef ZAQOEM_RENDER_H
#define ZAQOEM_RENDER_H

#include "memory.h"
#include "types.h"

/** \addtogroup render
 *
 * A render context records jobs: command lists in board memory that the
 * board walks when a job is issued, checking the whole list first (a
 * malformed list is refused, never run in part). Images are pushed from
 * image buffers, processed by the steps and popped into buffers. Every
 * function returns KX_ERROR_PARAMETER for a NULL context or job,
 * KX_ERROR_KXMAGIC for a context that is not open, and
 * KX_ERROR_NOTIMPLEMENTED on boards of the second backend. A step for a
 * unit the board lacks is refused with KX_ERROR_WRONG_HARDWARE, one that
 * no longer fits the job's list with KX_ERROR_PROGRAM, an unknown version
 * with KX_ERROR_VERSION.
 * @{ */

/** A render context: owned by the library from kx_render_open to kx_render_close. */
typedef struct kx_render_record *kx_render_handle;
/** A job: owned by the library from kx_render_begin to kx_render_end. */
typedef struct kx_render_job_record *kx_render_job;
/** An image buffer: owned by the library from kx_render_malloc to kx_render_free. */
typedef struct kx_render_buffer_record *kx_render_buffer;

/** \name Job states
 * @{ */
#define KX_RENDER_STATE_UNLINKED  0 /**< in no list */
#define KX_RENDER_STATE_RECORDING 1 /**< taking steps */
#define KX_RENDER_STATE_ISSUED    2 /**< sent to the board */
#define KX_RENDER_STATE_FINISHED  4 /**< done */
/** @} */

/** The option kept in the context and sent with every issued job; other
 * options go to the board. */
#define KX_RENDER_OPTION_CONTEXT 0x10000

/** Buffer description of kx_render_malloc and kx_render_realloc, version
 * 2: the short form of an image buffer. Sizes are in bytes; `storagemode`
 * is a video mode word of the image's layout. */
typedef struct kx_render_buffer_desc_v2 {
    uint32_t xsize;       /**< pixels per line, not 0 */
    uint32_t ysize;       /**< lines, not 0 */
    uint32_t size;        /**< bytes; 0: what the image needs */
    uint32_t dataoffset;  /**< where the image starts inside the buffer */
    uint32_t storagemode; /**< the image's layout, a video mode word */
    uint32_t format;      /**< further layout word, passed on */
} kx_render_buffer_desc_v2;

/** Buffer description, version 1: the whole allocation request, in the
 * board's order. */
typedef struct kx_render_buffer_desc_v1 {
    uint32_t kind;        /**< 0 an image buffer, 1 a job list */
    uint32_t flags;       /**< passed on */
    uint32_t reserved;    /**< 0 */
    uint32_t size;        /**< bytes */
    uint32_t xsize;       /**< pixels per line */
    uint32_t ysize;       /**< lines */
    uint32_t lineoffset;  /**< bytes from one line to the next, 0: packed */
    uint32_t storagemode; /**< the image's layout, a video mode word */
    uint32_t format;      /**< further layout word, passed on */
    uint32_t dataoffset;  /**< where the image starts inside the buffer */
} kx_render_buffer_desc_v1;

/** Buffer description, version 3: the same request with the image
 * geometry first. */
typedef struct kx_render_buffer_desc_v3 {
    uint32_t kind;        /**< 0 an image buffer, 1 a job list */
    uint32_t xsize;       /**< pixels per line */
    uint32_t ysize;       /**< lines */
    uint32_t lineoffset;  /**< bytes from one line to the next, 0: packed */
    uint32_t storagemode; /**< the image's layout, a video mode word */
    uint32_t format;      /**< further layout word, passed on */
    uint32_t dataoffset;  /**< where the image starts inside the buffer */
    uint32_t size;        /**< bytes */
    uint32_t flags;       /**< passed on */
    uint32_t reserved;    /**< 0 */
} kx_render_buffer_desc_v3;

/** The table of kx_render_push_1dlut and kx_render_push_3dlut. */
typedef struct kx_render_lut {
    const void *data; /**< the table */
    uint32_t size;    /**< bytes */
    uint32_t unit;    /**< the unit that applies the table */
    uint32_t flags;   /**< 1D: KX_RENDER_LUT_NORMALIZED; 3D: must be 0 */
} kx_render_lut;
/** kx_render_lut flag of a 1D table: its normalised form. */
#define KX_RENDER_LUT_NORMALIZED 1u

/** \name Scaler types of kx_render_push_scaler and its parameter words
 * @{ */
#define KX_RENDER_SCALER_SIZE      1 /**< p0 x p1 pixels */
#define KX_RENDER_SCALER_SIZE_EDGE 2 /**< p0 x p1 pixels, p4 the sharpness -65535..65535 */
#define KX_RENDER_SCALER_ZOOM      3 /**< p0, p1 zoom factors (16.16), p4, p5 passed on */
/** @} */
/** The parameters of kx_render_push_scaler. */
typedef struct kx_render_scaler {
    int32_t p[6]; /**< p0 to p5, as the scaler type reads them; p2 and p3 must be 0 */
} kx_render_scaler;

/** The wipe of kx_render_push_wipe: a kind and three parameters. */
typedef struct kx_render_wipe {
    uint32_t kind;     /**< the wipe's kind */
    uint32_t param[3]; /**< its parameters */
} kx_render_wipe;

/** The debayer of kx_render_push_debayer. */
typedef struct kx_render_debayer {
    uint32_t enable;  /**< non-zero: debayer; the image width is limited then */
    uint32_t pattern; /**< colour filter arrangement */
    uint32_t flags;   /**< passed on */
} kx_render_debayer;

/** Matrix parameter block of kx_render_push_matrix, version 2 (version 1
 * is an array of 14 doubles: the ten coefficients and four offsets). */
typedef struct kx_render_matrix_v2 {
    double value[18]; /**< ten coefficients, four offsets, four more values */
    int32_t unit;     /**< the matrix unit */
    int32_t reserved; /**< 0 */
} kx_render_matrix_v2;
/** Matrix parameter block of kx_render_push_matrix, version 3: a matrix preset. */
typedef struct kx_render_matrix_v3 {
    uint32_t mode;  /**< the preset */
    uint32_t param; /**< its parameter */
    uint32_t unit;  /**< the matrix unit */
} kx_render_matrix_v3;

/** JPEG2000 decode (kx_render_push_jpeg2000_decode, version 1): the frame
 * (a codestream, a JP2 file or a slice container) is copied to board
 * memory with its compacted headers and decoded onto the image stack.
 * With KX_RENDER_JPEG2000_TWOPARTS the frame is a pair of codestreams at
 * the part offsets; KX_RENDER_JPEG2000_SWAPPED exchanges them. */
typedef struct kx_render_jpeg2000_decode {
    const void *frame;       /**< the frame */
    uint32_t size;           /**< its bytes */
    uint32_t flags;          /**< KX_RENDER_JPEG2000_* */
    uint32_t part_offset[2]; /**< with KX_RENDER_JPEG2000_TWOPARTS: each part's offset */
    uint32_t part_size[2];   /**< and its bytes */
    uint32_t reserved[2];    /**< 0 */
} kx_render_jpeg2000_decode;
#define KX_RENDER_JPEG2000_TWOPARTS 0x10000u /**< the frame is a pair of codestreams */
#define KX_RENDER_JPEG2000_SWAPPED  0x20000u /**< the pair's parts exchanged */

/** JPEG2000 encode (kx_render_push_jpeg2000_encode, version 1): the image
 * pushed last is coded into board memory the library allocates for the
 * job, at most `capacity` bytes; kx_render_reply_jpeg2000_encoded reads the
 * codestream back once the job has finished. */
typedef struct kx_render_jpeg2000_encode {
    uint32_t capacity;    /**< the most bytes of the codestream */
    uint32_t bitrate;     /**< kbit/s, 0: the board's default */
    uint32_t levels;      /**< wavelet levels */
    uint32_t profile;     /**< the profile */
    uint32_t flags;       /**< passed on */
    uint32_t reserved[3]; /**< 0 */
} kx_render_jpeg2000_encode;

KX_BEGIN_DECLS

/** Opens a render context.
 * \param handle the board
 * \param prender receives the context, or NULL
 * \retval KX_OK open
 * \retval KX_ERROR_PARAMETER no out-pointer
 * \retval KX_ERROR_MALLOC out of memory
 * \return else the driver's error
 * \see render_job.c */
KX_API int kx_render_open(kx_handle handle, kx_render_handle *prender);
/** Closes a render context with its jobs.
 * \param handle the board
 * \param render the context; not to be used afterwards
 * \return KX_OK or the first error of the release
 * \see render_job.c */
KX_API int kx_render_close(kx_handle handle, kx_render_handle render);

/** Begins recording a new job.
 * \param handle the board
 * \param render the context
 * \param pjob receives the job
 * \retval KX_OK recording
 * \retval KX_ERROR_MALLOC out of memory
 * \return else the driver's error
 * \see render_job.c */
KX_API int kx_render_begin(kx_handle handle, kx_render_handle render, kx_render_job *pjob);
/** Clears a finished or issued job for recording again.
 * \param handle the board
 * \param render the context
 * \param job the job
 * \return KX_OK, or KX_ERROR_PROGRAM for a job in no state to be reused */
KX_API int kx_render_reuse(kx_handle handle, kx_render_handle render, kx_render_job job);
/** Issues a job to the board.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param poverlapped NULL: waits for the job and returns its result; a
 *        record: the job is posted and completed by kx_render_ready
 * \retval KX_OK done
 * \retval KX_ACTIVE posted and running
 * \retval KX_ERROR_PROGRAM a job still in flight
 * \return else the board's result: a malformed list is refused whole
 * \see render_job.c */
KX_API int kx_render_issue(kx_handle handle, kx_render_handle render, kx_render_job job,
                           kx_overlapped_record *poverlapped);
/** kx_render_issue, and the job's image id.
 * \param handle the board
 * \param render the context
 * \param job the job
 * \param poverlapped NULL or a record, as for kx_render_issue
 * \param pimageid receives the image id
 * \return as kx_render_issue */
KX_API int kx_render_issue_imageid(kx_handle handle, kx_render_handle render, kx_render_job job,
                                   kx_overlapped_record *poverlapped, uint32_t *pimageid);
/** Completes a job issued on a record.
 * \param handle the board
 * \param render the context
 * \param job the job
 * \param spare not used
 * \param poverlapped the record; NULL returns KX_OK at once
 * \retval KX_OK finished
 * \retval KX_ERROR_NOTREADY still running
 * \retval KX_ERROR_PROGRAM nothing in flight for the job
 * \return else the job's result */
KX_API int kx_render_ready(kx_handle handle, kx_render_handle render, kx_render_job job, int spare,
                           kx_overlapped_record *poverlapped);
/** Releases a job; one issued and unfinished is still released.
 * \param handle the board
 * \param render the context
 * \param job the job; not to be used afterwards
 * \retval KX_OK released
 * \retval KX_ERROR_PROGRAM the job was issued and not finished
 * \see render_job.c */
KX_API int kx_render_end(kx_handle handle, kx_render_handle render, kx_render_job job);

/** Allocates a board image buffer.
 * \param handle the board
 * \param render the context
 * \param pbuffer receives the buffer, or NULL
 * \param version 1, 2 or 3: the kx_render_buffer_desc_v* of `pdesc`
 * \param spare not used
 * \param pdesc the description
 * \retval KX_OK allocated
 * \retval KX_ERROR_VERSION another version
 * \retval KX_ERROR_PARAMETER no description, or a size of 0 pixels
 * \retval KX_ERROR_MALLOC out of memory
 * \return else the driver's error (render memory exhausted)
 * \see render_job.c */
KX_API int kx_render_malloc(kx_handle handle, kx_render_handle render, kx_render_buffer *pbuffer,
                            int version, int spare, const void *pdesc);
/** Gives a buffer a new geometry.
 * \param handle the board
 * \param render the context
 * \param buffer the buffer
 * \param version 1 or 3 (2 is KX_ERROR_NOTIMPLEMENTED)
 * \param spare not used
 * \param pdesc the description; its first word must be the buffer's
 * \retval KX_OK done
 * \retval KX_ERROR_PARAMETER a description of another buffer
 * \return else the driver's error */
KX_API int kx_render_realloc(kx_handle handle, kx_render_handle render, kx_render_buffer buffer,
                             int version, int spare, const void *pdesc);
/** Frees a buffer.
 * \param handle the board
 * \param render the context
 * \param buffer the buffer; not to be used afterwards
 * \return KX_OK or the driver's error
 * \see render_job.c */
KX_API int kx_render_free(kx_handle handle, kx_render_handle render, kx_render_buffer buffer);
/** Reads the render memory in MiB.
 * \param handle the board
 * \param render the context
 * \param ptotal (may be NULL) receives the total
 * \param pfree (may be NULL) receives what is free
 * \param plargest (may be NULL) receives the largest free block
 * \return KX_OK or the driver's error */
KX_API int kx_render_memory_info(kx_handle handle, kx_render_handle render, int *ptotal, int *pfree,
                                 int *plargest);
/** Moves bytes between host memory and a buffer.
 * \param handle the board
 * \param render the context
 * \param btomemory KX_DMA_TO_BOARD or KX_DMA_TO_HOST
 * \param buffer the buffer
 * \param memoryaddr the host memory
 * \param offset the byte offset in the buffer
 * \param size the bytes
 * \param poverlapped NULL, or a record as for kx_memory_dma
 * \retval KX_ERROR_BUFFERSIZE offset + size beyond the buffer
 * \return else as kx_memory_dma
 * \see render_job.c */
KX_API int kx_render_dma(kx_handle handle, kx_render_handle render, int btomemory,
                         kx_render_buffer buffer, void *memoryaddr, unsigned offset, int size,
                         kx_overlapped_record *poverlapped);
/** The extended transfer of kx_memory_dmaex into a buffer.
 * \param handle the board
 * \param render the context
 * \param btomemory KX_DMA_TO_BOARD or KX_DMA_TO_HOST
 * \param buffer the buffer
 * \param memoryaddr the host memory
 * \param size the bytes
 * \param arg5 the offset from the base; size + arg5 must stay inside the buffer
 * \param arg6 the lines
 * \param arg7 the offset inside the buffer (the base)
 * \param arg8 the board stride
 * \param arg9 the bytes of a line
 * \param arg10 the host stride
 * \param poverlapped NULL, or a record as for kx_memory_dma
 * \retval KX_ERROR_BUFFERSIZE a transfer beyond the buffer
 * \return else as kx_memory_dmaex */
KX_API int kx_render_dmaex(kx_handle handle, kx_render_handle render, int btomemory,
                           kx_render_buffer buffer, void *memoryaddr, int size, int arg5, int arg6,
                           int arg7, int arg8, int arg9, int arg10,
                           kx_overlapped_record *poverlapped);

/** Sets an option of the context (KX_RENDER_OPTION_CONTEXT) or the board.
 * \param handle the board
 * \param render the context
 * \param option the option
 * \param value its value
 * \return KX_OK or the driver's error */
KX_API int kx_render_option_set(kx_handle handle, kx_render_handle render, int option, int value);
/** Reads an option of the context or the board.
 * \param handle the board
 * \param render the context
 * \param option the option
 * \param pvalue receives its value
 * \retval KX_OK read
 * \retval KX_ERROR_PARAMETER no `pvalue`
 * \return else the driver's error */
KX_API int kx_render_option_get(kx_handle handle, kx_render_handle render, int option, int *pvalue);

/** Appends a colour matrix step.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1 (14 doubles), 2 (kx_render_matrix_v2) or 3 (kx_render_matrix_v3)
 * \param spare not used
 * \param pmatrix the parameter block
 * \retval KX_OK appended
 * \retval KX_ERROR_NOTIMPLEMENTED another version
 * \return else a refusal named in the group's description */
KX_API int kx_render_push_matrix(kx_handle handle, kx_render_handle render, kx_render_job job,
                                 int version, int spare, const void *pmatrix);
/** Appends a 1D LUT step: four component tables, interpolated.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1 (else KX_ERROR_NOTIMPLEMENTED)
 * \param spare not used
 * \param param the table: 4096, 4100, 0x4000, 16400, 0x10000 or 65552 bytes
 * \retval KX_OK appended
 * \retval KX_ERROR_PARAMETER a table of another size
 * \return else a refusal named in the group's description */
KX_API int kx_render_push_1dlut(kx_handle handle, kx_render_handle render, kx_render_job job,
                                int version, int spare, const kx_render_lut *param);
/** Appends a 3D LUT step: an n x n x n lattice of 16-bit values, trilinear.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1
 * \param spare not used
 * \param param the table, at least 0x8000 bytes; `flags` 0
 * \retval KX_OK appended
 * \retval KX_ERROR_PARAMETER no data, a table too small, a unit the board lacks or flags set
 * \return else a refusal named in the group's description */
KX_API int kx_render_push_3dlut(kx_handle handle, kx_render_handle render, kx_render_job job,
                                int version, int spare, const kx_render_lut *param);
/** Appends a debayer step.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1
 * \param spare not used
 * \param param the debayer
 * \retval KX_OK appended
 * \retval KX_ERROR_PARAMETER an image wider than the debayer takes
 * \return else a refusal named in the group's description */
KX_API int kx_render_push_debayer(kx_handle handle, kx_render_handle render, kx_render_job job,
                                  int version, int spare, const kx_render_debayer *param);
/** Appends a DRX step.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1
 * \param spare not used
 * \param param four values within 0..1
 * \retval KX_OK appended
 * \retval KX_ERROR_PARAMETER a value outside 0..1
 * \return else a refusal named in the group's description */
KX_API int kx_render_push_drx(kx_handle handle, kx_render_handle render, kx_render_job job,
                              int version, int spare, const double *param);
/** Appends a scaler step (bilinear, to a size or by a zoom factor).
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param target the buffer the scaled image is for
 * \param type KX_RENDER_SCALER_*
 * \param spare not used
 * \param param the parameter words
 * \retval KX_OK appended
 * \retval KX_ERROR_PARAMETER no target, or a size or zoom the scaler cannot reach
 * \retval KX_ERROR_NOTIMPLEMENTED p2 or p3 not 0
 * \return else a refusal named in the group's description
 * \see render_job.c */
KX_API int kx_render_push_scaler(kx_handle handle, kx_render_handle render, kx_render_job job,
                                 kx_render_buffer target, int type, int spare,
                                 const kx_render_scaler *param);
/** Appends a wipe step.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1
 * \param spare not used
 * \param param the wipe
 * \retval KX_OK appended
 * \retval KX_ERROR_PARAMETER a kind the board's wipe does not take
 * \return else a refusal named in the group's description */
KX_API int kx_render_push_wipe(kx_handle handle, kx_render_handle render, kx_render_job job,
                               int version, int spare, const kx_render_wipe *param);
/** Pushes the image of a buffer onto the job's stack.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param buffer the buffer
 * \return KX_OK, or a refusal named in the group's description
 * \see render_job.c */
KX_API int kx_render_push_image(kx_handle handle, kx_render_handle render, kx_render_job job,
                                kx_render_buffer buffer);
/** Pushes the mask of a buffer.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param buffer the buffer
 * \return KX_OK, or a refusal named in the group's description */
KX_API int kx_render_push_mask(kx_handle handle, kx_render_handle render, kx_render_job job,
                               kx_render_buffer buffer);
/** Writes the image the steps produced into a buffer; kx_render_push_render
 * is the same operation.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param buffer the buffer
 * \return KX_OK, or a refusal named in the group's description
 * \see render_job.c */
KX_API int kx_render_pop_image(kx_handle handle, kx_render_handle render, kx_render_job job,
                               kx_render_buffer buffer);
/** The same operation as kx_render_pop_image.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param buffer the buffer
 * \return as kx_render_pop_image */
KX_API int kx_render_push_render(kx_handle handle, kx_render_handle render, kx_render_job job,
                                 kx_render_buffer buffer);
/** Appends a JPEG2000 decode step: the frame is copied to board memory with
 * its compacted headers and decoded onto the image stack.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1
 * \param spare not used
 * \param param the frame
 * \retval KX_OK appended
 * \retval KX_ERROR_BUFFER_NULL no frame
 * \retval KX_ERROR_BUFFERSIZE a frame its sizes do not hold
 * \return else a refusal named in the group's description */
KX_API int kx_render_push_jpeg2000_decode(kx_handle handle, kx_render_handle render,
                                          kx_render_job job, int version, int spare,
                                          const kx_render_jpeg2000_decode *param);
/** Appends a JPEG2000 encode step of the image pushed last.
 * \param handle the board
 * \param render the context
 * \param job the job, recording
 * \param version 1
 * \param spare not used
 * \param param the encoder's settings
 * \return KX_OK, or a refusal named in the group's description */
KX_API int kx_render_push_jpeg2000_encode(kx_handle handle, kx_render_handle render,
                                          kx_render_job job, int version, int spare,
                                          const kx_render_jpeg2000_encode *param);
/** After an encode job has finished: copies its codestream out.
 * \param handle the board
 * \param render the context
 * \param job the job
 * \param buffer (may be NULL: the length only) receives the codestream
 * \param size the bytes `buffer` holds
 * \param pencoded (may be NULL) receives the codestream's length
 * \retval KX_OK copied
 * \retval KX_ERROR_PARAMETER a job not of the context
 * \retval KX_ERROR_PROGRAM a job without an encode step
 * \retval KX_ERROR_NOTREADY the job has not finished
 * \retval KX_ERROR_BUFFERSIZE a buffer too small
 * \return else the job's own error */
KX_API int kx_render_reply_jpeg2000_encoded(kx_handle handle, kx_render_handle render,
                                            kx_render_job job, void *buffer, int size,
                                            int *pencoded);

KX_END_DECLS

/** @} */

#endif
