#include "fifo/mapping.h"

#include "zaqoem/errors.h"

extern "C" {
int kx_mapmem_init(kx_handle, int, int, int) __attribute__((weak));
int kx_mapmem_exit(kx_handle, int, int, int) __attribute__((weak));
int kx_mapmem_headeroffset(kx_handle, unsigned, void **) __attribute__((weak));
}

namespace kx::fifo {

namespace {
constexpr unsigned kHeaderBytes = 4096;
}

// Regions 0 and 1 are never mapped: the FIFO asks for region 2 alone.
int map_board_memory(kx_handle kx, MappedWindows &windows)
{
    if (!kx_mapmem_init)
        return KX_ERROR_NOTIMPLEMENTED;
    int result = kx_mapmem_init(kx, 0, 0, 1);
    if (result != KX_OK)
        return result;
    void *first = nullptr;
    if ((result = kx_mapmem_headeroffset(kx, kHeaderBytes, &first)) != KX_OK) {
        kx_mapmem_exit(kx, 0, 0, 1);
        return result;
    }
    // The largest offset the mapping accepts is its size.
    unsigned low = kHeaderBytes, high = 0xffffffffu;
    while (low < high) {
        unsigned mid = low + (high - low + 1) / 2;
        if (kx_mapmem_headeroffset(kx, mid, nullptr) == KX_OK)
            low = mid;
        else
            high = mid - 1;
    }
    uint8_t *base = static_cast<uint8_t *>(first) - kHeaderBytes;
    windows = {base, nullptr, base, low};
    return KX_OK;
}

int unmap_board_memory(kx_handle kx)
{
    return kx_mapmem_exit ? kx_mapmem_exit(kx, 0, 0, 1) : KX_OK;
}

} // namespace kx::fifo
