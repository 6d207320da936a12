// Memory DMA: raw transfers between a host buffer and board memory.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "zaqoem/core.h"
#include "zaqoem/memory.h"

namespace kx::memory {

namespace {

constexpr size_t kDmaBytes = 80;
using DmaRequest = core::Request<kDmaBytes>;

// Word 8 of a transfer request: how the board addresses its side.
enum class DmaForm : uint32_t { linear = 0, rectangle = 1, extended = 2 };

constexpr uint32_t kEngineToBoard = 2;
constexpr uint32_t kEngineToHost = 4;
constexpr unsigned kEngineShift = 16;

// The handle's DMA-alternation flag is never set, so every transfer runs on
// the direction's first engine.
uint32_t engine_word(int btomemory)
{
    return (btomemory ? kEngineToBoard : kEngineToHost) << kEngineShift;
}

// The words every transfer form shares: host address, size, direction, form.
void fill_transfer(DmaRequest &block, int btomemory, const void *memoryaddr, int memorysize,
                   DmaForm form)
{
    auto address = reinterpret_cast<uintptr_t>(memoryaddr);
    block[4] = static_cast<uint32_t>(address);
    block[5] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
    block[6] = static_cast<uint32_t>(memorysize);
    block[7] = btomemory ? 0 : 1;
    block[8] = static_cast<uint32_t>(form);
}

// A transfer without a caller's record: posted on the handle's read or
// write overlapped record and waited for, under that slot's lock, so one
// synchronous transfer per direction runs at a time.
int run_synchronous(kx_handle kx, int btomemory, DmaRequest &block)
{
    core::LockSlot &slot = btomemory ? kx->write : kx->read;
    platform::CriticalSectionGuard guard(slot.lock);
    int posted = tq_driver_post(kx, command::kDma, block.data(), &slot.overlapped);
    return tq_driver_ready(kx, block.data(), &slot.overlapped, posted);
}

int dmax_body(kx_handle kx, int btomemory, void *memoryaddr, unsigned offseth, unsigned offsetl,
              int memorysize, kx_overlapped_record *poverlapped)
{
    int result;
    if (memorysize < 0) {
        result = KX_ERROR_PARAMETER;
    } else if (poverlapped) {
        result = KX_ERROR_NOTIMPLEMENTED; // asynchronous transfers are not available yet
    } else {
        DmaRequest block;
        fill_transfer(block, btomemory, memoryaddr, memorysize, DmaForm::linear);
        block[9] = offsetl;
        block[16] = offseth ? offseth : engine_word(btomemory);
        result = run_synchronous(kx, btomemory, block);
    }
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_memory_dmax(kx,btomemory=%d,memoryaddr=%p,offseth=%08x,offsetl=%08x,"
             "memorysize=%d,poverlapped=%p/%p) = %s\n",
             btomemory, memoryaddr, offseth, offsetl, memorysize,
             static_cast<void *>(poverlapped),
             poverlapped ? static_cast<void *>(&poverlapped->overlapped.event) : nullptr,
             diag::text(result));
    return result;
}

int dma_body(kx_handle kx, int btomemory, void *memoryaddr, unsigned offset, int memorysize,
             kx_overlapped_record *poverlapped)
{
    return dmax_body(kx, btomemory, memoryaddr, 0, offset, memorysize, poverlapped);
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_memory_dmax, dmax_body),
    KX_BACKEND_SAME(kx_memory_dma, dma_body),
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
