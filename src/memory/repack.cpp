// Repacking between packings: the packings' units, the supported pairs and
// the choice of kernel flavour.
#include "memory/repack.h"

#include "memory/repack_kernels.h"
#include "zaqoem/errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "memory/repack_kernels.inc"

namespace kx::memory {

PackingUnit packing_unit(int packing)
{
    switch (packing) {
    case 0:
        return {1, 1};
    case 2:
    case 3:
        return {2, 1};
    case 4:
    case 5:
        return {4, 1};
    case 1:
    case 6:
    case 8:
    case 10:
    case 11:
        return {4, 3};
    case 7:
    case 9:
        return {3, 2};
    default:
        return {0, 0};
    }
}

uint64_t components_in(int packing, uint64_t bytes)
{
    PackingUnit unit = packing_unit(packing);
    return unit.bytes ? bytes * unit.components / unit.bytes : 0;
}

uint64_t bytes_for(int packing, uint64_t components)
{
    PackingUnit unit = packing_unit(packing);
    return unit.components ? components * unit.bytes / unit.components : 0;
}

bool repack_supported(int dst_packing, int src_packing, RepackTable table)
{
    if (table == RepackTable::second_backend && dst_packing == 3 &&
        (src_packing == 10 || src_packing == 11))
        return false;
    return pair_supported(dst_packing, src_packing);
}

const KernelTable &baseline_kernels() { return kKernels; }

int repack_with(const KernelTable &kernels, void *dst, size_t dst_size, int dst_packing,
                const void *src, size_t src_size, int src_packing, RepackTable table)
{
    if (!repack_supported(dst_packing, src_packing, table))
        return KX_ERROR_PROGRAM;
    uint64_t count = std::min(components_in(src_packing, src_size), components_in(dst_packing, dst_size));
    uint32_t group = pair_group(dst_packing, src_packing);
    count -= count % group;
    if (count)
        kernels.kernel[dst_packing][src_packing](static_cast<uint8_t *>(dst),
                                                 static_cast<const uint8_t *>(src),
                                                 static_cast<size_t>(count));
    return KX_OK;
}

int repack(void *dst, size_t dst_size, int dst_packing, const void *src, size_t src_size,
           int src_packing, RepackTable table)
{
    const KernelTable *kernels = avx2_kernels();
    if (!kernels)
        kernels = sse41_kernels();
    return repack_with(kernels ? *kernels : baseline_kernels(), dst, dst_size, dst_packing, src,
                       src_size, src_packing, table);
}

} // namespace kx::memory
