// The memory regions of the virtual board: region 2 is the card's whole board
// memory, mapped into the application as it is (the first 4096 bytes are the
// driver's header); regions 0 and 1 are not separate windows.
#include "board/command.h"
#include "board/memory/store.h"
#include "core/mapmem_protocol.h"

namespace kx::board {

namespace {

using namespace mapmem;

int map_memory(Card &card, Block &block)
{
    if (!block.holds(48))
        return KX_ERROR_PARAMETER;
    uint8_t *memory = card_memory(card);
    switch (block.get(7)) {
    case kQueryRegion:
        block.set(8, 0);
        block.set(9, 0);
        block.set(10, 0);
        return KX_OK;
    case kQueryMappedRegion:
        block.set(8, static_cast<uint32_t>(kRegionHeaderBytes));
        block.set(9, static_cast<uint32_t>(kCardMemoryBytes));
        block.set(10, 0);
        return KX_OK;
    case kMap: {
        if (!memory)
            return KX_ERROR_MALLOC;
        uint64_t address = reinterpret_cast<uintptr_t>(memory);
        block.set(4, static_cast<uint32_t>(address));
        block.set(5, static_cast<uint32_t>(address >> 32));
        block.set(6, static_cast<uint32_t>(kCardMemoryBytes));
        return KX_OK;
    }
    case kUnmap: {
        uint64_t address = uint64_t{block.get(5)} << 32 | block.get(4);
        return memory && address == reinterpret_cast<uintptr_t>(memory) ? KX_OK : KX_ERROR_PARAMETER;
    }
    }
    return KX_ERROR_PARAMETER;
}

const CommandRegistration rows{
    {command::kMapMemory, map_memory},
};

} // namespace

} // namespace kx::board
