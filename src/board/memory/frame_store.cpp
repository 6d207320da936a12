// The frame store and its region query (command 49).
#include "board/memory/frame_store.h"

#include "board/control/options.h"
#include "board/memory/store.h"
#include "control/protocol.h"
#include "memory/frame_format.h"
#include "memory/geometry.h"
#include "memory/protocol.h"
#include "zaqoem/options.h"

namespace kx::board {

namespace {

constexpr uint64_t kStoreBytes = uint64_t{512} << 20;
constexpr uint64_t kAuxPartBytes = 64 << 10;
constexpr unsigned kAuxParts = 8;
constexpr uint32_t kAuxPacking = 3; // 16-bit little-endian components
constexpr uint32_t kKeyTypeIndex = 2;

constexpr uint32_t kSelectorVideo = 1;
constexpr uint32_t kSelectorKey = 2;
constexpr uint32_t kSelectorRaw = 256;
constexpr uint32_t kSelectorAuxFirst = 0x10000;
constexpr uint32_t kSelectorAuxAll = 0xff0000;

namespace frame_region = memory::protocol::frame_region;

// The packing code the store keeps the samples of a mode in.
uint32_t stored_packing(const kx_storage_info &info)
{
    if (info.bitspercomponent == 8)
        return 0;
    switch (info.sampleformat) {
    case 0x00a:
    case 0x80a: return 6;
    case 0x10a: return 1;
    case 0x20a:
    case 0x50a: return 8;
    case 0x40a:
    case 0x60a: return 11;
    case 0x30a:
    case 0x70a: return 10;
    case 0x00c: return 7;
    case 0x10c:
    case 0x20c: return 9;
    case 0x010: return 3;
    case 0x110: return 2;
    default: return 0;
    }
}

// The type index whose component count matches the mode's layout.
uint32_t stored_type(const kx_storage_info &info)
{
    switch (info.layout) {
    case 1: return 2; // one component per pixel
    case 111:
    case 444:
    case 4224: return 1; // three
    case 1111:
    case 4444: return 5; // four
    default: return 0;   // 4:2:2, two per pixel
    }
}

uint64_t round_up(uint64_t size, uint64_t alignment)
{
    return (size + alignment - 1) / alignment * alignment;
}

const MemoryRegion *store_allocation(const CardState &card)
{
    for (const MemoryRegion &region : card.memory.regions)
        if (region.owner == owner_code(Owner::store))
            return &region;
    return nullptr;
}

} // namespace

StoreLayout store_layout(const CardState &card)
{
    StoreLayout layout{};
    layout.videomode = option_value(card, KX_OPTION_VIDEOMODE);
    layout.raster = &current_raster(card);
    memory::StorageRequest request;
    request.mode = (layout.videomode & ~memory::kRasterIndexMask) | layout.raster->index;
    kx_storage_info info;
    memory::storage_geometry(request, info);
    const uint32_t packing = stored_packing(info);
    layout.video_format = memory::format_word(stored_type(info), packing);
    layout.aux_format = memory::format_word(memory::kAuxTypeIndex, kAuxPacking);
    const uint32_t mask = kStoreAlignment - 1;
    const uint32_t X = layout.raster->xsize, Y = layout.raster->ysize;
    layout.video_bytes = memory::stored_size(layout.video_format, X, Y, 0, mask).value_or(0);
    layout.key_bytes =
        memory::stored_size(memory::format_word(kKeyTypeIndex, packing), X, Y, 0, mask).value_or(0);
    layout.aux_bytes = kAuxPartBytes;
    layout.slot_bytes = round_up(layout.video_bytes + layout.key_bytes + kAuxParts * kAuxPartBytes,
                                 kAllocAlignment);
    layout.frames = static_cast<uint32_t>(kStoreBytes / layout.slot_bytes);
    return layout;
}

void describe_store(const CardState &card, Block &block)
{
    using namespace control::protocol;
    const StoreLayout layout = store_layout(card);
    block.set(kRasterFrames, layout.frames);
    block.set(kRasterStoreFrames, layout.frames);
    block.set(kRasterLocked, 0); // the store is open to host transfers
    block.set(kRasterStoreXsize, layout.raster->xsize);
    block.set(kRasterStoreYsize, layout.raster->ysize);
    block.set(kRasterRawReadback, 1); // raw frames may be read back
    block.set(kRasterAlignmentMask, kStoreAlignment - 1);
    block.set(kRasterVideoFormat, layout.video_format);
    block.set(kRasterAuxFormat, layout.aux_format);
}

int store_region(Card &card, uint32_t frame, uint32_t selector, StoreRegion &region)
{
    const StoreLayout layout = store_layout(card.state);
    if (frame >= layout.frames)
        return KX_ERROR_FRAME_NOACCESS;
    uint64_t offset, size;
    const uint64_t aux_start = layout.video_bytes + layout.key_bytes;
    switch (selector) {
    case kSelectorVideo:
    case kSelectorRaw: offset = 0, size = layout.video_bytes; break;
    case kSelectorKey: offset = layout.video_bytes, size = layout.key_bytes; break;
    case kSelectorAuxAll: offset = aux_start, size = kAuxParts * layout.aux_bytes; break;
    default: {
        unsigned part = 0;
        while (part < kAuxParts && selector != kSelectorAuxFirst << part)
            ++part;
        if (part == kAuxParts)
            return KX_ERROR_PARAMETER;
        offset = aux_start + part * layout.aux_bytes, size = layout.aux_bytes;
    }
    }
    const MemoryRegion *store = store_allocation(card.state);
    uint64_t base = store ? store->offset : 0;
    if (!store && !board_alloc(card, owner_code(Owner::store), kStoreBytes, base))
        return KX_ERROR_DRIVER_MALLOC;
    // An absent second part repeats the first's address: a reader that
    // takes a lower second address for the region's start finds none.
    const uint64_t address = base + frame * layout.slot_bytes + offset;
    region = {{address, address}, {size, 0}};
    return KX_OK;
}

namespace {

// The selector of each part code of a frame's parts.
std::optional<uint32_t> part_selector(uint32_t part)
{
    using namespace frame_region;
    switch (part) {
    case kVideo: return kSelectorVideo;
    case kKey: return kSelectorKey;
    case kAux0: return kSelectorAuxFirst << 0;
    case kAux1: return kSelectorAuxFirst << 1;
    case kAux2: return kSelectorAuxFirst << 2;
    case kAux3: return kSelectorAuxFirst << 3;
    case kAux4: return kSelectorAuxFirst << 4;
    case kAux5: return kSelectorAuxFirst << 5;
    case kAux6: return kSelectorAuxFirst << 6;
    case kAux7: return kSelectorAuxFirst << 7;
    case kAuxAll: return kSelectorAuxAll;
    default: return std::nullopt;
    }
}

// Word 4 asks by the selector in word 6 or names a part code.
int frame_region_command(Card &card, Block &block)
{
    using namespace frame_region;
    if (!block.holds(kBytes))
        return KX_ERROR_PARAMETER;
    std::optional<uint32_t> selector =
        block.get(kPart) == kBySelector ? block.get(kSelector) : part_selector(block.get(kPart));
    if (!selector)
        return KX_ERROR_PARAMETER;
    StoreRegion region;
    int result = store_region(card, block.get(kFrame), *selector, region);
    if (result != KX_OK)
        return result;
    block.set(kAddress1, static_cast<uint32_t>(region.address[0]));
    block.set(kAddress2, static_cast<uint32_t>(region.address[1]));
    block.set(kSize1, static_cast<uint32_t>(region.size[0]));
    block.set(kSize2, static_cast<uint32_t>(region.size[1]));
    return KX_OK;
}

const CommandRegistration rows{
    {command::kFrameRegion, frame_region_command},
};

} // namespace

} // namespace kx::board
