// DMA engines of the virtual board: transfers between a host buffer of the
// calling process and board memory.
#include "board/command.h"
#include "board/faults.h"
#include "board/memory/store.h"

namespace kx::board {

namespace {

constexpr unsigned kDmaBytes = 80;
constexpr uint32_t kToHost = 1;
constexpr uint32_t kLinear = 0;
constexpr uint32_t kFirstEngine = 2;
constexpr uint32_t kLastEngine = 5;

// Word 16 names the engine (its code in the upper half) or, when it is
// anything else, carries the high word of the board offset.
uint64_t board_offset(uint32_t low, uint32_t word16)
{
    const uint32_t engine = word16 >> 16;
    if ((word16 & 0xffff) == 0 && engine >= kFirstEngine && engine <= kLastEngine)
        return low;
    return uint64_t{word16} << 32 | low;
}

int dma(Card &card, Block &block)
{
    if (!block.holds(kDmaBytes))
        return KX_ERROR_PARAMETER;
    const uint64_t host = uint64_t{block.get(5)} << 32 | block.get(4);
    const uint32_t size = block.get(6);
    const uint32_t direction = block.get(7);
    if (direction > kToHost || block.get(8) != kLinear)
        return KX_ERROR_PARAMETER;
    const uint64_t offset = board_offset(block.get(9), block.get(16));
    uint8_t *board = board_bytes(card, offset, size);
    if (!board)
        return KX_ERROR_PARAMETER;
    if (size == 0)
        return KX_OK;
    if (fault_dma(card) || !host_copy(direction == kToHost, host, board, size))
        return KX_ERROR_TRANSFER;
    return KX_OK;
}

const CommandRegistration rows{
    {command::kDma, dma},
};

} // namespace

} // namespace kx::board
