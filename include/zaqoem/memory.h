/* Memory transfer: DMA between host and board memory. */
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

KX_BEGIN_DECLS

/* Moves `memorysize` bytes between `memoryaddr` and the board at byte
 * offset (offseth << 32 | offsetl); btomemory 1 writes to the board.
 * Without a record (NULL) the transfer is synchronous. */
KX_API int kx_memory_dmax(kx_handle handle, int btomemory, void *memoryaddr, unsigned offseth,
                          unsigned offsetl, int memorysize, kx_overlapped_record *poverlapped);
/* kx_memory_dmax at a 32-bit board offset. */
KX_API int kx_memory_dma(kx_handle handle, int btomemory, void *memoryaddr, unsigned offset,
                         int memorysize, kx_overlapped_record *poverlapped);

KX_END_DECLS

#endif
