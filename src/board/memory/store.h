// Board memory of the virtual cards and its allocator.
//
// Each card has kCardMemoryBytes of board memory, kept apart from the card
// state in a sparse shared mapping (the state file's companion
// "<state>.memory", or anonymous memory for a private board), so that pages
// are allocated only when touched and what one process writes another sees.
// All cards' memories sit in one mapping: an input cabled to another card
// reads the source card's memory directly.
//
// Layout of one card's memory:
//   [0, kGeneralBytes)           general area, addressed directly by callers
//                                (LUT tables, plain DMA); its first 4096 bytes
//                                are the driver's header of mapped region 2
//   [kGeneralBytes, end)         regions handed out by board_alloc
#pragma once

#include "core/protocol.h"

#include <cstddef>
#include <cstdint>

namespace kx::board {

// 1.5 GiB: the size answers an int-valued query.
constexpr uint64_t kCardMemoryBytes = uint64_t{3} << 29;
constexpr uint64_t kGeneralBytes = uint64_t{16} << 20;
using core::protocol::kRegionHeaderBytes;
constexpr uint64_t kAllocAlignment = 4096;

// Who holds an allocated region, so an owner can release all of its regions
// at once (a FIFO freed, a queue closed, a board reset).
enum class Owner : uint32_t {
    none = 0,
    fifo = 0x100,   // + jack
    cable = 0x200,  // + output jack
    store = 0x300,  // the frame store
    render = 0x400, // + context
    queue = 0x500,  // + port/direction
    direct = 0x600, // + jack
    vtr = 0x700,
};
constexpr uint32_t owner_code(Owner owner, uint32_t sub = 0)
{
    return static_cast<uint32_t>(owner) + sub;
}

// The allocator's table lives in the card state (it must survive with the
// memory it describes).
struct MemoryRegion {
    uint64_t offset;
    uint64_t size;
    uint32_t owner; // 0: slot free
    uint32_t reserved;
};

struct MemoryMapState {
    static constexpr unsigned kRegions = 512;
    MemoryRegion regions[kRegions] = {};
};

struct Card;

// The first byte of card `index`'s board memory in this process (mapped on
// first use); nullptr when the memory cannot be mapped.
uint8_t *card_memory(const Card &card);
uint8_t *card_memory(const Card &card, unsigned index);

// `size` bytes at `offset` of the card's memory, or nullptr when the range
// does not lie inside it. Every access to board memory goes through this.
uint8_t *board_bytes(const Card &card, uint64_t offset, uint64_t size);

// Allocates `size` bytes (rounded up to kAllocAlignment) for `owner`; false
// when no gap is large enough or the table is full.
bool board_alloc(Card &card, uint32_t owner, uint64_t size, uint64_t &offset);
// Frees the region that starts at `offset`; false when none does.
bool board_free(Card &card, uint64_t offset);
// Frees every region of `owner`.
void board_free_owner(Card &card, uint32_t owner);

// What the allocator has handed out: regions and their bytes.
struct BoardMemoryUse {
    unsigned regions = 0;
    uint64_t bytes = 0;
};
BoardMemoryUse board_memory_use(const Card &card);

// Gives the card's memory back to the system (a board reset): its content
// reads as zero afterwards.
void board_memory_reset(const Card &card);

// Copies between host memory of this process and board memory. The host side
// is reached through the process's own address space, so a bad host address
// makes the copy fail (false) instead of faulting the board.
bool host_copy(bool to_host, uint64_t host, uint8_t *board, size_t size);

} // namespace kx::board
