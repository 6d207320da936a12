/* SPDX-License-Identifier: MIT */
/** \file
 * Stream statistics.
 * \ingroup stats */
#ifndef ZAQOEM_STATS_H
#define ZAQOEM_STATS_H

#include "types.h"
#include "fifo.h"
#include "queue.h"
#include "direct.h"

/** \addtogroup stats
 *
 * One record per stream (FIFO, queue, Direct API instance), kept by the
 * library from what the driver reports while the stream runs: frames
 * processed, frames the board dropped or repeated, frames handed over late,
 * the buffer level and the DMA work. The record is size-prefixed so it can
 * grow: the caller sets `size` to the sizeof(kx_stream_stats) it was built
 * with; the library fills what both know and sets `size` to the bytes it
 * filled. Reading it makes at most one status request of the stream; the
 * functions may be called from any thread while the stream runs. The
 * statistics are this library's own addition to the board family's
 * interface.
 * @{ */

/** \name Kinds of stream (`kind`)
 * @{ */
#define KX_STREAM_FIFO   1 /**< a FIFO */
#define KX_STREAM_QUEUE  2 /**< a queue */
#define KX_STREAM_DIRECT 3 /**< a Direct API instance */
/** @} */

/** The statistics of one stream. */
typedef struct kx_stream_stats {
    uint32_t size;   /**< in: sizeof(kx_stream_stats) as the caller was built (at least 8); out: the
                        bytes filled */
    uint32_t kind;   /**< KX_STREAM_* */
    int32_t jack;    /**< the stream's jack; -1 for a queue */
    int32_t input;   /**< 1 for a stream from the board (record), 0 for one to it (play) */
    uint64_t frames; /**< frames processed (put or got) */
    uint64_t dropped;     /**< frames the board dropped */
    uint64_t repeated;    /**< frames the board showed again for want of a new one */
    uint64_t late;        /**< frames handed over after the tick they were due */
    int32_t buffered;     /**< buffer level: frames waiting on the board */
    int32_t buffers;      /**< the stream's buffer count */
    uint64_t dma_bytes;   /**< bytes moved by DMA for the stream */
    uint64_t dma_ns;      /**< time spent in those transfers, in all (per frame: dma_ns / frames) */
    uint64_t last_dma_ns; /**< time of the last frame's transfer */
    uint64_t tick;        /**< board tick of the last update */
} kx_stream_stats;

#if defined(__cplusplus)
#define KX_STATS_CHECK(name, condition) static_assert(condition, #name)
#else
#define KX_STATS_CHECK(name, condition) typedef char kx_stats_check_##name[(condition) ? 1 : -1]
#endif
KX_STATS_CHECK(size, sizeof(kx_stream_stats) == 88);
KX_STATS_CHECK(frames, offsetof(kx_stream_stats, frames) == 16);
KX_STATS_CHECK(buffered, offsetof(kx_stream_stats, buffered) == 48);
KX_STATS_CHECK(dma_bytes, offsetof(kx_stream_stats, dma_bytes) == 56);
KX_STATS_CHECK(tick, offsetof(kx_stream_stats, tick) == 80);
#undef KX_STATS_CHECK

KX_BEGIN_DECLS

/** The statistics of a FIFO; kx_fifo_reset starts them again.
 * \param handle the board
 * \param fifo the FIFO
 * \param pstats the record, its `size` set; written only on success
 * \retval KX_OK filled
 * \retval KX_ERROR_PARAMETER a NULL record or a size below 8
 * \retval KX_ERROR_KXMAGIC a FIFO that is not open
 * \retval KX_ERROR_NOTIMPLEMENTED a backend without statistics
 * \see fifo_play.c */
KX_API int kx_fifo_stats(kx_handle handle, kx_fifo *fifo, kx_stream_stats *pstats);
/** The statistics of a queue.
 * \param handle the board
 * \param queue the queue
 * \param pstats the record, its `size` set; written only on success
 * \retval KX_OK filled
 * \retval KX_ERROR_PARAMETER a NULL record, a size below 8, or a queue that is not open */
KX_API int kx_queue_stats(kx_handle handle, kx_queue *queue, kx_stream_stats *pstats);
/** The statistics of a Direct API instance.
 * \param handle the board
 * \param direct the instance
 * \param pstats the record, its `size` set; written only on success
 * \retval KX_OK filled
 * \retval KX_ERROR_PARAMETER a NULL record or a size below 8
 * \retval KX_ERROR_DIRECT_INVALID an instance that is not live */
KX_API int kx_direct_stats(kx_handle handle, kx_direct_handle direct, kx_stream_stats *pstats);

KX_END_DECLS

/** @} */

#endif
