// The memory regions of the virtual board: region 2 is the card's whole board
// memory, mapped into the application as it is (the first 4096 bytes are the
// driver's header); regions 0 and 1 are not separate windows.
#include "board/command.h"
#include "board/memory/store.h"
#include "core/protocol.h"

namespace kx::board {

namespace {

using namespace core::protocol;

int map_memory(Card &card, Block &block)
{
    if (!block.holds(kRegionBytes))
        return KX_ERROR_PARAMETER;
    uint8_t *memory = card_memory(card);
    switch (block.get(kRegionOperation)) {
    case kQueryRegion:
        block.set(kRegionStart, 0);
        block.set(kRegionEnd, 0);
        block.set(kRegionDriverValue, 0);
        return KX_OK;
    case kQueryMappedRegion:
        block.set(kRegionStart, kRegionHeaderBytes);
        block.set(kRegionEnd, static_cast<uint32_t>(kCardMemoryBytes));
        block.set(kRegionDriverValue, 0);
        return KX_OK;
    case kMap: {
        if (!memory)
            return KX_ERROR_MALLOC;
        uint64_t address = reinterpret_cast<uintptr_t>(memory);
        block.set(kRegionAddressLow, static_cast<uint32_t>(address));
        block.set(kRegionAddressHigh, static_cast<uint32_t>(address >> 32));
        block.set(kRegionSize, static_cast<uint32_t>(kCardMemoryBytes));
        return KX_OK;
    }
    case kUnmap: {
        uint64_t address =
            uint64_t{block.get(kRegionAddressHigh)} << 32 | block.get(kRegionAddressLow);
        return memory && address == reinterpret_cast<uintptr_t>(memory) ? KX_OK
                                                                        : KX_ERROR_PARAMETER;
    }
    }
    return KX_ERROR_PARAMETER;
}

const CommandRegistration rows{
    {command::kMapMemory, map_memory},
};

} // namespace

} // namespace kx::board
