#include "board/memory/store.h"

#include "board/command.h"
#include "platform/checked_copy.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace kx::board {

uint8_t *card_memory(const Card &card) { return card_memory(card, card.index); }

uint8_t *card_memory(const Card &card, unsigned index)
{
    if (!card.memory || index >= kMaxCards)
        return nullptr;
    return card.memory + uint64_t{index} * kCardMemoryBytes;
}

uint8_t *board_bytes(const Card &card, uint64_t offset, uint64_t size)
{
    uint8_t *base = card_memory(card);
    if (!base || offset > kCardMemoryBytes || size > kCardMemoryBytes - offset)
        return nullptr;
    return base + offset;
}

// First fit over the regions in address order: the table is small and
// allocations happen when streams are set up, never per frame.
bool board_alloc(Card &card, uint32_t owner, uint64_t size, uint64_t &offset)
{
    if (owner == 0 || size == 0 || size > kCardMemoryBytes - kGeneralBytes)
        return false;
    size = (size + kAllocAlignment - 1) / kAllocAlignment * kAllocAlignment;
    MemoryRegion *sorted[MemoryMapState::kRegions];
    unsigned used = 0;
    MemoryRegion *slot = nullptr;
    for (MemoryRegion &region : card.state.memory.regions) {
        if (region.owner)
            sorted[used++] = &region;
        else if (!slot)
            slot = &region;
    }
    if (!slot)
        return false;
    std::sort(sorted, sorted + used,
              [](const MemoryRegion *a, const MemoryRegion *b) { return a->offset < b->offset; });
    uint64_t candidate = kGeneralBytes;
    for (unsigned i = 0; i < used && candidate + size > sorted[i]->offset; ++i)
        candidate = std::max(candidate, sorted[i]->offset + sorted[i]->size);
    if (candidate + size > kCardMemoryBytes)
        return false;
    *slot = {candidate, size, owner, 0};
    offset = candidate;
    return true;
}

bool board_free(Card &card, uint64_t offset)
{
    for (MemoryRegion &region : card.state.memory.regions)
        if (region.owner && region.offset == offset) {
            region = {};
            return true;
        }
    return false;
}

void board_free_owner(Card &card, uint32_t owner)
{
    for (MemoryRegion &region : card.state.memory.regions)
        if (region.owner == owner)
            region = {};
}

BoardMemoryUse board_memory_use(const Card &card)
{
    BoardMemoryUse use;
    for (const MemoryRegion &region : card.state.memory.regions)
        if (region.owner) {
            ++use.regions;
            use.bytes += region.size;
        }
    return use;
}

void board_memory_reset(const Card &card)
{
    if (uint8_t *base = card_memory(card))
        madvise(base, kCardMemoryBytes, MADV_REMOVE);
}

bool host_copy(bool to_host, uint64_t host, uint8_t *board, size_t size)
{
    auto *address = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(host));
    return to_host ? platform::checked_copy(address, board, size)
                   : platform::checked_copy(board, address, size);
}

} // namespace kx::board
