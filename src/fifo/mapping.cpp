#include "fifo/mapping.h"

#include "core/handle.h"
#include "platform/sync.h"
#include "zaqoem/core.h"
#include "zaqoem/errors.h"

namespace kx::fifo {

// The FIFO takes a use of region 2 alone: regions 0 and 1 are never mapped,
// and asking for them would be refused.
int map_board_memory(kx_handle kx, MappedWindows &windows)
{
    int result = kx_mapmem_init(kx, 0, 0, 1);
    if (result != KX_OK)
        return result;
    const core::MappedRegion &region = kx->regions[core::kMappedRegion];
    uint8_t *base;
    size_t bytes;
    {
        platform::CriticalSectionGuard guard(kx->mapped_memory.lock);
        base = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(region.address));
        bytes = region.size;
    }
    if (!base) {
        kx_mapmem_exit(kx, 0, 0, 1);
        return KX_ERROR_PROGRAM;
    }
    windows = {base, nullptr, base, bytes};
    return KX_OK;
}

int unmap_board_memory(kx_handle kx) { return kx_mapmem_exit(kx, 0, 0, 1); }

} // namespace kx::fifo
