// Mapped board memory: the layout of the driver's three memory regions,
// queried once per handle, and the mapping of region 2 shared by every FIFO,
// render context, Direct-API record and queue of the handle.
#include "core/commands.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/transport.h"
#include "diag/report_sites.h"
#include "diag/trace.h"
#include "zaqoem/core.h"

namespace kx::core {

namespace {

using namespace protocol;
using RegionRequest = Request<kRegionBytes>;

int region_request(kx_handle kx, uint32_t operation, uint64_t address, uint32_t size,
                   RegionRequest &block)
{
    block[kRegionAddressLow] = static_cast<uint32_t>(address);
    block[kRegionAddressHigh] = static_cast<uint32_t>(address >> 32);
    block[kRegionSize] = size;
    block[kRegionOperation] = operation;
    return send(kx, command::kMapMemory, block);
}

// Asks for the layout of every region not yet queried; the last failure is
// the result.
int query_regions(kx_handle kx)
{
    int result = KX_OK;
    for (unsigned index = 0; index < kMappedRegions; ++index) {
        MappedRegion &region = kx->regions[index];
        if (region.queried)
            continue;
        RegionRequest block;
        int answer = region_request(kx, index == kMappedRegion ? kQueryMappedRegion : kQueryRegion,
                                    0, 0, block);
        if (answer != KX_OK) {
            // The region stays unqueried, so the next init asks again: a
            // layout kept from a failed answer would place the data area
            // over the driver's header for the handle's whole life.
            diag::failure_report(diag::site::kRegionQuery, answer);
            result = answer;
            continue;
        }
        region.start = block[kRegionStart];
        region.end = block[kRegionEnd];
        region.driver_value = block[kRegionDriverValue];
        region.queried = 1;
    }
    return result;
}

// Maps region 2; its mapping words are kept whatever the answer.
int map_region(kx_handle kx, MappedRegion &mapped)
{
    RegionRequest block;
    int result = region_request(kx, kMap, 0, 0xffffffff, block);
    if (result != KX_OK)
        diag::failure_report(diag::site::kRegionMap, result);
    mapped.address = uint64_t{block[kRegionAddressHigh]} << 32 | block[kRegionAddressLow];
    mapped.size = block[kRegionSize];
    if (result != KX_OK)
        return result;
    mapped.mapped = 1;
    mapped.data_start = mapped.start;
    mapped.data_size = mapped.end - mapped.start;
    mapped.data =
        reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(mapped.address)) + mapped.start;
    return result;
}

int init_body(kx_handle kx, int a, int b, int c)
{
    if (a != 0 || b != 0)
        return KX_ERROR_PROGRAM;
    platform::CriticalSectionGuard guard(kx->mapped_memory.lock);
    int result = query_regions(kx);
    if (result != KX_OK || c == 0)
        return result;
    MappedRegion &mapped = kx->regions[kMappedRegion];
    if (!mapped.mapped && (result = map_region(kx, mapped)) != KX_OK)
        return result;
    ++mapped.users;
    return KX_OK;
}

// Serialised by the mapped-memory lock like init, so that uses ending at
// once on several threads are each counted and only the last one unmaps.
int exit_body(kx_handle kx, int, int, int c)
{
    platform::CriticalSectionGuard guard(kx->mapped_memory.lock);
    MappedRegion &mapped = kx->regions[kMappedRegion];
    if (c != 0 && mapped.mapped)
        --mapped.users;
    int result = KX_OK;
    if (mapped.mapped && mapped.users < 1) {
        mapped.mapped = 0;
        if (mapped.address != 0) {
            RegionRequest block;
            result = region_request(kx, kUnmap, mapped.address, mapped.size, block);
            if (result != KX_OK)
                diag::failure_report(diag::site::kRegionUnmap, result);
            mapped.address = 0;
            mapped.size = 0;
        }
    }
    return result;
}

int headeroffset_body(kx_handle kx, int offset, void **pointer)
{
    platform::CriticalSectionGuard guard(kx->mapped_memory.lock);
    const MappedRegion &mapped = kx->regions[kMappedRegion];
    if (!mapped.mapped)
        return KX_ERROR_PROGRAM;
    if (offset < static_cast<int>(kRegionHeaderBytes) ||
        static_cast<uint32_t>(offset) > mapped.size)
        return KX_ERROR_PARAMETER;
    if (pointer)
        *pointer = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(mapped.address)) + offset;
    return KX_OK;
}

const BackendRegistration rows{
    KX_BACKEND_SAME(kx_mapmem_init, init_body),
    KX_BACKEND_SAME(kx_mapmem_exit, exit_body),
    KX_BACKEND_SAME(kx_mapmem_headeroffset, headeroffset_body),
};

} // namespace

} // namespace kx::core

using namespace kx::core;

extern "C" KX_API int kx_mapmem_init(kx_handle kx, int a, int b, int c)
{
    return KX_FRAME(kx_mapmem_init, init_body, kx, a, b, c);
}
extern "C" KX_API int kx_mapmem_exit(kx_handle kx, int a, int b, int c)
{
    return KX_FRAME(kx_mapmem_exit, exit_body, kx, a, b, c);
}
extern "C" KX_API int kx_mapmem_headeroffset(kx_handle kx, int offset, void **pointer)
{
    return KX_FRAME(kx_mapmem_headeroffset, headeroffset_body, kx, offset, pointer);
}
