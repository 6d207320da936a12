/* SPDX-License-Identifier: MIT */
/** \file
 * Direct API: frame-by-frame recording into, and display from, host buffers
 * bound to one video jack.
 * \ingroup direct */
#ifndef ZAQOEM_DIRECT_H
#define ZAQOEM_DIRECT_H

#include "memory.h"
#include "types.h"

/** \addtogroup direct
 *
 * The functions of an instance return KX_ERROR_DIRECT_NULL for a NULL
 * instance and KX_ERROR_DIRECT_INVALID for one that is freed; those of a
 * buffer index KX_ERROR_DIRECT_BUFFER_INDEX for an index outside 0 to
 * KX_DIRECT_BUFFERS - 1.
 * @{ */

/** A Direct API instance on a jack, owned by the library from kx_direct_init
 * to kx_direct_free. */
typedef struct kx_direct_instance *kx_direct_handle;

/** Buffer indexes of an instance. */
#define KX_DIRECT_BUFFERS 4

/** kx_direct_init flag: frames are single fields, half the height. */
#define KX_DIRECT_FLAG_FIELD 0x2

/** \name kx_direct_record and kx_direct_display flags
 * @{ */
#define KX_DIRECT_FRAME_WAIT   0x1  /**< wait for the frame's vertical sync */
#define KX_DIRECT_FRAME_FIELD1 0x8  /**< field instances: this is field 1 */
#define KX_DIRECT_FRAME_FIELD2 0x10 /**< field instances: this is field 2 */
/** @} */

/** kx_direct_sync flag: wait. */
#define KX_DIRECT_SYNC_WAIT 0x4

/** What record, display and status report. The caller sets `size` to the
 * record's size in bytes: status needs KX_DIRECT_INFO_MIN_SIZE; record and
 * display pass `when` to the board when the size reaches past 131 bytes. */
typedef struct kx_direct_info {
    int32_t size;         /**< in: the record's size in bytes */
    int32_t dropped;      /**< status: frames dropped; record/display: the frame's tick */
    int32_t available;    /**< status: buffers available; record/display: clock high */
    int32_t tick;         /**< status: the current tick; record/display: clock low */
    int32_t frames;       /**< status: frames recorded or displayed */
    int32_t reserved5;    /**< 0 */
    int32_t reserved[11]; /**< the board's words */
    int32_t when;         /**< record/display: the tick the frame is for, 0 the next */
    int32_t spare[18];    /**< not used */
} kx_direct_info;
/** The least `size` of a kx_direct_info for kx_direct_status. */
#define KX_DIRECT_INFO_MIN_SIZE 88

/** The timecode record bound to a buffer index: bound only when `size` is
 * above 191 bytes; record fills it with the frame's timecodes. */
typedef struct kx_direct_timecode {
    int32_t size;          /**< the record's size in bytes */
    uint32_t ltc;          /**< LTC, a timecode word */
    uint32_t vitc[2];      /**< VITC of field 1 and field 2 */
    uint32_t reserved[44]; /**< 0 */
} kx_direct_timecode;
/** The least `size` of a kx_direct_timecode that is bound. */
#define KX_DIRECT_TIMECODE_MIN_SIZE 192

/** Called for each frame of a buffer index: the frame's tick. */
typedef void (*kx_direct_anc_callback)(kx_direct_handle direct, int bufferindex, int tick);

KX_BEGIN_DECLS

/** Creates an instance on a jack: odd jacks record, even jacks display.
 * \param handle the board
 * \param pdirect receives the instance, or NULL
 * \param mode "ZAQ" or "ZAQ/VIDEO" (audio instances are not available)
 * \param jack the jack, 0 to 15
 * \param buffercount buffer indexes, 0 to KX_DIRECT_BUFFERS
 * \param flags KX_DIRECT_FLAG_FIELD, or 0
 * \retval KX_OK created
 * \retval KX_ERROR_PARAMETER no out-pointer or mode, an unknown mode or a count out of range
 * \retval KX_ERROR_JACK_INVALID a jack outside 0..15
 * \retval KX_ERROR_DIRECT_STORAGEMODE_INVALID a storage the instance cannot take
 * \retval KX_ERROR_MALLOC out of memory
 * \return else the driver's error */
KX_API int kx_direct_init(kx_handle handle, kx_direct_handle *pdirect, const char *mode, int jack,
                          int buffercount, int flags);
/** kx_direct_init with a further value for the driver.
 * \param handle the board
 * \param pdirect receives the instance, or NULL
 * \param mode as for kx_direct_init
 * \param jack the jack
 * \param buffercount buffer indexes
 * \param flags as for kx_direct_init
 * \param data passed on
 * \return as kx_direct_init */
KX_API int kx_direct_initex(kx_handle handle, kx_direct_handle *pdirect, const char *mode, int jack,
                            int buffercount, int flags, int data);
/** Frees an instance; its buffers are unbound with it.
 * \param handle the board
 * \param direct the instance; not to be used afterwards
 * \return KX_OK or an error code */
KX_API int kx_direct_free(kx_handle handle, kx_direct_handle direct);

/** Binds host memory to a buffer index.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex the index
 * \param addr the memory, a multiple of the DMA alignment
 * \param size its bytes, a multiple of the DMA alignment
 * \retval KX_OK bound
 * \retval KX_ERROR_BUFFER_NULL no memory
 * \retval KX_ERROR_BUFFERSIZE a size below 1
 * \retval KX_ERROR_DIRECT_BUFFER_ALREADY_BOUND the index is bound
 * \retval KX_ERROR_BUFFER_NOTALIGNED an address or size off the alignment */
KX_API int kx_direct_bind_buffer(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                 void *addr, int size);
/** Binds a timecode record to a buffer index: recording fills it with the
 * frame's timecodes, display sends them.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex the index
 * \param ptc the record, bound only when its `size` is at least
 *        KX_DIRECT_TIMECODE_MIN_SIZE
 * \retval KX_OK done
 * \retval KX_ERROR_BUFFER_NULL no record
 * \retval KX_ERROR_DIRECT_TIMECODE_ALREADY_BOUND the index has one */
KX_API int kx_direct_bind_timecode(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                   kx_direct_timecode *ptc);
/** Binds a function called for each frame of a buffer index.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex the index
 * \param cb the function
 * \retval KX_OK bound
 * \retval KX_ERROR_BUFFER_NULL no function
 * \retval KX_ERROR_DIRECT_ANC_ALREADY_BOUND the index has one */
KX_API int kx_direct_bind_anc_callback(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                       kx_direct_anc_callback cb);
/** Binds audio memory to a buffer index: a frame recorded or displayed
 * through the index carries its sound there (16 channels of 32-bit samples,
 * interleaved, as the FIFO carries them).
 * \param handle the board
 * \param direct the instance
 * \param bufferindex the index
 * \param addr the memory
 * \param size its bytes
 * \retval KX_ERROR_TRANSFER_NOAUDIO an instance without audio
 * \retval KX_ERROR_BUFFER_NULL, KX_ERROR_BUFFERSIZE, KX_ERROR_BUFFER_NOTALIGNED as for
 * kx_direct_bind_buffer */
KX_API int kx_direct_bind_audio(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                void *addr, int size);
/** Unbinds a buffer index.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex the index
 * \retval KX_OK unbound
 * \retval KX_ERROR_DIRECT_BUFFER_NOT_BOUND the index is not bound */
KX_API int kx_direct_unbind(kx_handle handle, kx_direct_handle direct, int bufferindex);

/** Records one frame into a bound buffer index: the newest frame captured
 * after the one returned last, waiting for the next tick when there is none.
 * \param handle the board
 * \param direct the instance, on an input jack
 * \param bufferindex the index
 * \param flags KX_DIRECT_FRAME_*
 * \param pinfo (may be NULL) its `when` the tick wanted; receives the frame's
 *        tick and clock
 * \retval KX_OK recorded
 * \retval KX_ERROR_WRONGMODE an instance that displays, or field flags on a frame instance
 * \retval KX_ERROR_DIRECT_BUFFER_NOT_BOUND the index is not bound
 * \retval KX_ERROR_PARAMETER unknown flags, or both field flags
 * \retval KX_ERROR_BUFFERSIZE the bound memory holds less than a frame
 * \retval KX_ERROR_INPUT_VIDEO_NOSIGNAL the input has no signal
 * \return else the driver's error */
KX_API int kx_direct_record(kx_handle handle, kx_direct_handle direct, int bufferindex, int flags,
                            kx_direct_info *pinfo);
/** Displays one frame from a bound buffer index at the start of the jack's
 * next free frame; waits while two frames already wait for theirs.
 * \param handle the board
 * \param direct the instance, on an output jack
 * \param bufferindex the index
 * \param flags KX_DIRECT_FRAME_*
 * \param pinfo (may be NULL) its `when` the tick wanted; receives the frame's
 *        tick and clock
 * \return as kx_direct_record, KX_ERROR_WRONGMODE for an instance that records */
KX_API int kx_direct_display(kx_handle handle, kx_direct_handle direct, int bufferindex, int flags,
                             kx_direct_info *pinfo);
/** Synchronises a bound buffer index with the board.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex the index
 * \param flags KX_DIRECT_SYNC_WAIT, or 0
 * \retval KX_ERROR_PARAMETER unknown flags
 * \retval KX_ERROR_DIRECT_BUFFER_SYNC host memory: nothing to synchronise */
KX_API int kx_direct_sync(kx_handle handle, kx_direct_handle direct, int bufferindex, int flags);
/** Reads an instance's counts: frames, drops, available buffers, the tick.
 * \param handle the board
 * \param direct the instance
 * \param pinfo the record, its `size` at least KX_DIRECT_INFO_MIN_SIZE
 * \retval KX_OK read
 * \retval KX_ERROR_BUFFER_NULL no record
 * \retval KX_ERROR_BUFFERSIZE a size below KX_DIRECT_INFO_MIN_SIZE
 * \return else the driver's error */
KX_API int kx_direct_status(kx_handle handle, kx_direct_handle direct, kx_direct_info *pinfo);

/** Moves a frame part between host memory and the board in at most 8 chunks.
 * \param handle the board
 * \param direct the instance
 * \param bcard2host non-zero: from the board into host memory
 * \param memoryaddr the host memory
 * \param offsetl the board offset
 * \param memorysize the bytes
 * \param poverlapped NULL: synchronous; an array of 8 records: the chunks
 *        are posted and not waited for
 * \param presults (may be NULL) receives each chunk's result
 * \param pchunks (may be NULL) receives the number of chunks
 * \retval KX_OK done (or posted)
 * \retval KX_ERROR_PARAMETER a negative size
 * \return else the first chunk's error */
KX_API int kx_direct_dma(kx_handle handle, kx_direct_handle direct, int bcard2host,
                         void *memoryaddr, unsigned offsetl, int memorysize,
                         kx_overlapped_record *poverlapped, int *presults, int *pchunks);

/** \name Not supported
 * GPU and physical-memory bindings and the marker.
 * @{ */
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param texture not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_bind_opengl(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                 unsigned texture);
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param devptr not used
 * \param size not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_bind_cuda_devptr(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                      uint64_t devptr, int size);
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param array not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_bind_cuda_array(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                     void *array);
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param surface not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_bind_d3d9surface(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                      void *surface);
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param resource not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_bind_d3d10resource(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                        void *resource);
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param resource not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_bind_d3d11resource(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                        void *resource);
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param address not used
 * \param size not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_bind_physical(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                   uint64_t address, int size);
/** Not supported.
 * \param handle the board
 * \param direct the instance
 * \param bufferindex not used
 * \param marker not used
 * \retval KX_ERROR_NOTSUPPORTED always */
KX_API int kx_direct_write_marker(kx_handle handle, kx_direct_handle direct, int bufferindex,
                                  int marker);
/** @} */

KX_END_DECLS

/** @} */

#endif
