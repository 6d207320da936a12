// Memory DMA: raw transfers between a host buffer and board memory, linear,
// rectangular or in the extended form, synchronously or on the caller's
// overlapped record.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "memory/protocol.h"
#include "zaqoem/core.h"
#include "zaqoem/memory.h"

#include <cstddef>
#include <cstring>

namespace kx::memory {

namespace {

using namespace protocol::dma_request;
constexpr size_t kDmaBytes = protocol::dma_request::kBytes;
using DmaRequest = core::Request<kDmaBytes>;

static_assert(sizeof(kx_overlapped) == 32 && offsetof(kx_overlapped_record, temp) == 32);
static_assert(sizeof(kx_overlapped_record::temp) >= sizeof(tarvex_dma),
              "sizeof(poverlapped->temp) >= sizeof(tarvex_dma)");

// The handle's DMA-alternation flag is never set, so every transfer runs on
// the direction's first engine.
uint32_t engine_word(int btomemory)
{
    return (btomemory ? kEngineToBoard : kEngineToHost) << kEngineShift;
}

// The words every transfer form shares: host address, size, direction, form.
void fill_transfer(DmaRequest &block, int btomemory, const void *memoryaddr, int memorysize,
                   uint32_t form)
{
    auto address = reinterpret_cast<uintptr_t>(memoryaddr);
    block[kHostLow] = static_cast<uint32_t>(address);
    block[kHostHigh] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
    block[kSize] = static_cast<uint32_t>(memorysize);
    block[kToHost] = btomemory ? 0 : 1;
    block[kForm] = form;
}

// Runs a transfer. Without a caller's record: posted on the handle's read or
// write overlapped record and waited for, under that slot's lock, so one
// synchronous transfer per direction runs at a time. With one: the block is
// built in its scratch area and posted on its overlapped record, no lock
// taken; the posting result is returned and kx_memory_dma_ready finishes.
int run(kx_handle kx, int btomemory, DmaRequest &block, kx_overlapped_record *poverlapped)
{
    if (poverlapped) {
        std::memcpy(poverlapped->temp, block.data(), kDmaBytes);
        return tq_driver_post(kx, command::kDma, poverlapped->temp, &poverlapped->overlapped);
    }
    core::LockSlot &slot = btomemory ? kx->write : kx->read;
    platform::CriticalSectionGuard guard(slot.lock);
    int posted = tq_driver_post(kx, command::kDma, block.data(), &slot.overlapped);
    return tq_driver_ready(kx, block.data(), &slot.overlapped, posted);
}

void *event_of(kx_overlapped_record *poverlapped)
{
    return poverlapped ? static_cast<void *>(&poverlapped->overlapped.event) : nullptr;
}

int dmax_body(kx_handle kx, int btomemory, void *memoryaddr, unsigned offseth, unsigned offsetl,
              int memorysize, kx_overlapped_record *poverlapped)
{
    int result;
    if (memorysize < 0) {
        result = KX_ERROR_PARAMETER;
    } else {
        DmaRequest block;
        fill_transfer(block, btomemory, memoryaddr, memorysize, KX_DMA_LINEAR);
        block[kOffset] = offsetl;
        block[kEngine] = offseth ? offseth : engine_word(btomemory);
        result = run(kx, btomemory, block, poverlapped);
    }
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_memory_dmax(kx,btomemory=%d,memoryaddr=%p,offseth=%08x,offsetl=%08x,"
             "memorysize=%d,poverlapped=%p/%p) = %s\n",
             btomemory, memoryaddr, offseth, offsetl, memorysize, static_cast<void *>(poverlapped),
             event_of(poverlapped), diag::text(result));
    return result;
}

int dma_body(kx_handle kx, int btomemory, void *memoryaddr, unsigned offset, int memorysize,
             kx_overlapped_record *poverlapped)
{
    return dmax_body(kx, btomemory, memoryaddr, 0, offset, memorysize, poverlapped);
}

// A record carries a transfer to wait for once its block is a posted DMA
// request; the wait clears the command word, so a second wait on the same
// transfer (or a wait on a record never started) is refused instead of
// waiting for a completion that never comes.
bool holds_transfer(const kx_overlapped_record *poverlapped)
{
    const uint32_t *temp = poverlapped->temp;
    return temp[0] == kDmaBytes && temp[1] == KX_BLOCK_MARKER && temp[2] == command::kDma;
}

int dma_ready_body(kx_handle kx, kx_overlapped_record *poverlapped, int result)
{
    int final_result;
    if (!poverlapped || !holds_transfer(poverlapped)) {
        final_result = KX_ERROR_PARAMETER;
    } else {
        final_result = tq_driver_ready(kx, poverlapped->temp, &poverlapped->overlapped, result);
        poverlapped->temp[2] = 0;
    }
    KX_TRACE(kx, KX_TRACE_TRANSPORT, final_result,
             "kx_memory_dma_ready(kx,poverlapped=%p/%p,%s) = %s\n",
             static_cast<void *>(poverlapped), event_of(poverlapped), diag::text(result),
             diag::text(final_result));
    return final_result;
}

int dmarect_body(kx_handle kx, int btomemory, void *memoryaddr, int memorysize, unsigned offset,
                 int xoffset, int yoffset, int xsize, int ysize, int lineoffset, int,
                 kx_overlapped_record *poverlapped)
{
    int result;
    if (memorysize < 0) {
        result = KX_ERROR_PARAMETER;
    } else {
        DmaRequest block;
        fill_transfer(block, btomemory, memoryaddr, memorysize, KX_DMA_RECTANGLE);
        block[kOffset] = offset;
        block[kRectLineoffset] = static_cast<uint32_t>(lineoffset);
        block[kRectXoffset] = static_cast<uint32_t>(xoffset);
        block[kRectYoffset] = static_cast<uint32_t>(yoffset);
        block[kRectXsize] = static_cast<uint32_t>(xsize);
        block[kRectYsize] = static_cast<uint32_t>(ysize);
        block[kEngine] = kEngineToBoard << kEngineShift;
        result = run(kx, btomemory, block, poverlapped);
    }
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_memory_dmarect(kx,btomemory=%d,memoryaddr=%p,memorysize=%d,xoffset=%d,"
             "yoffset=%d,xsize=%d,ysize=%d,lineoffset=%d,spare,poverlapped=%p/%p) = %s\n",
             btomemory, memoryaddr, memorysize, xoffset, yoffset, xsize, ysize, lineoffset,
             static_cast<void *>(poverlapped), event_of(poverlapped), diag::text(result));
    return result;
}

int dmaex_body(kx_handle kx, int btomemory, void *memoryaddr, int memorysize, int arg5, int arg6,
               int arg7, int arg8, int arg9, int arg10, int, kx_overlapped_record *poverlapped)
{
    if (memorysize < 0)
        return KX_ERROR_PARAMETER;
    DmaRequest block;
    fill_transfer(block, btomemory, memoryaddr, memorysize, KX_DMA_EXTENDED);
    block[kOffset] = static_cast<uint32_t>(arg7);
    block[kExtOffset] = static_cast<uint32_t>(arg5);
    block[kExtLines] = static_cast<uint32_t>(arg6);
    block[kExtBoardPitch] = static_cast<uint32_t>(arg8);
    block[kExtLineBytes] = static_cast<uint32_t>(arg9);
    block[kExtHostPitch] = static_cast<uint32_t>(arg10);
    block[kEngine] = engine_word(btomemory);
    return run(kx, btomemory, block, poverlapped);
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_memory_dmax, dmax_body),
    KX_BACKEND_SAME(kx_memory_dma, dma_body),
    KX_BACKEND_SAME(kx_memory_dma_ready, dma_ready_body),
    KX_BACKEND_SAME(kx_memory_dmarect, dmarect_body),
    KX_BACKEND_SAME(kx_memory_dmaex, dmaex_body),
};

} // namespace

} // namespace kx::memory

using namespace kx::memory;

extern "C" KX_API int kx_memory_dmax(kx_handle kx, int btomemory, void *memoryaddr,
                                     unsigned offseth, unsigned offsetl, int memorysize,
                                     kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_memory_dmax, dmax_body, kx, btomemory, memoryaddr, offseth, offsetl,
                    memorysize, poverlapped);
}

extern "C" KX_API int kx_memory_dma(kx_handle kx, int btomemory, void *memoryaddr, unsigned offset,
                                    int memorysize, kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_memory_dma, dma_body, kx, btomemory, memoryaddr, offset, memorysize,
                    poverlapped);
}

extern "C" KX_API int kx_memory_dma_ready(kx_handle kx, kx_overlapped_record *poverlapped,
                                          int result)
{
    return KX_FRAME(kx_memory_dma_ready, dma_ready_body, kx, poverlapped, result);
}

extern "C" KX_API int kx_memory_dmarect(kx_handle kx, int btomemory, void *memoryaddr,
                                        int memorysize, unsigned offset, int xoffset, int yoffset,
                                        int xsize, int ysize, int lineoffset, int spare,
                                        kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_memory_dmarect, dmarect_body, kx, btomemory, memoryaddr, memorysize, offset,
                    xoffset, yoffset, xsize, ysize, lineoffset, spare, poverlapped);
}

extern "C" KX_API int kx_memory_dmaex(kx_handle kx, int btomemory, void *memoryaddr, int memorysize,
                                      int arg5, int arg6, int arg7, int arg8, int arg9, int arg10,
                                      int spare, kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_memory_dmaex, dmaex_body, kx, btomemory, memoryaddr, memorysize, arg5, arg6,
                    arg7, arg8, arg9, arg10, spare, poverlapped);
}

// List transfers exist on neither backend: the second backend's slot stays
// empty, which answers the same.
extern "C" KX_API int kx_memory_dmalist(kx_handle kx, int btomemory, void *list, int count,
                                        int flags, kx_overlapped_record *poverlapped)
{
    auto unavailable = [](kx_handle, int, void *, int, int, kx_overlapped_record *) {
        return static_cast<int>(KX_ERROR_NOTIMPLEMENTED);
    };
    return KX_FRAME(kx_memory_dmalist, unavailable, kx, btomemory, list, count, flags, poverlapped);
}
