// The tagged information block of a FIFO buffer: timecodes and per-frame
// values that travel beside the frame in board memory (its format in
// fifo/protocol.h).
//
// Pure logic: the writer and the parser see a block as a bounded window of
// words and never reach past it, whatever the words say.
#pragma once

#include "fifo/protocol.h"
#include "zaqoem/fifo.h"

#include <cstddef>
#include <cstdint>

namespace kx::fifo {

using protocol::kInfoMarker;

// The raw ancillary blocks a buffer carries ("ANC" items), as
// kx_fifo_ancdata stages or collects them.
constexpr size_t kAncSlots = 2;
constexpr size_t kAncSlotBytes = 256;

struct AncSlots {
    uint8_t data[kAncSlots][kAncSlotBytes] = {};
    uint32_t size[kAncSlots] = {};
    uint32_t received = 0; // items seen on input, kept or not
};

// What an output block carries beyond the record's own fields.
struct InfoExtras {
    bool audio_missing = false; // "ACR"
    const AncSlots *anc = nullptr;
    bool rim = false; // "RIM": host address, size, storage word 9
    uint32_t rim_address = 0;
    uint32_t rim_size = 0;
};

// Appends items at a write position of a block of `capacity` words,
// always keeping room for the end word behind them.
class InfoWriter {
public:
    InfoWriter(uint32_t *block, size_t capacity, size_t position)
        : block_(block), capacity_(capacity), position_(position)
    {
    }

    // One item; false (and nothing written) when it does not fit.
    bool item(uint32_t tag, const uint32_t *payload, size_t words);
    bool item(uint32_t tag, uint32_t a) { return item(tag, &a, 1); }
    bool item(uint32_t tag, uint32_t a, uint32_t b)
    {
        const uint32_t payload[] = {a, b};
        return item(tag, payload, 2);
    }
    // An "ANC" item: the length word, then the bytes padded to whole words.
    bool anc(const uint8_t *packet, uint32_t bytes);
    // A tag whose length byte is computed from its payload bytes, padded.
    bool bytes_item(uint32_t letters, const uint8_t *payload, uint32_t bytes);

    // Writes the end word at the write position, which stays on it.
    void end();
    size_t position() const { return position_; }
    // Drops what was written behind `position`.
    void rewind(size_t position) { position_ = position; }
    bool room(size_t words) const { return position_ + words < capacity_; }

private:
    uint32_t *block_;
    size_t capacity_;
    size_t position_;
};

// Writes the record's items (and the extras) behind the write position
// and ends the block. False when the block cannot hold them: the block is
// then ended where it was before the call.
bool write_info(InfoWriter &writer, const kx_fifo_buffer &record, const InfoExtras &extras);

// Where the blocks of one FIFO live: a window of board memory and, inside
// it, the block to parse.
struct InfoWindow {
    const uint8_t *base = nullptr; // window start
    size_t bytes = 0;              // window size
    size_t block = 0;              // byte offset of the first block
    size_t words = 0;              // a block's length in words
};

struct InfoParsed {
    uint32_t channel_mask = 0;   // "ACL"
    uint32_t chained_length = 0; // "DUA": c of a followed chain
    bool chained = false;
};

// Parses a block into the record's fields, the ANC items into `anc`.
// Unknown tags are skipped by their length; parsing ends at a zero tag, at
// the end of the block, at an item reaching past it, or at a chained block
// that lacks the marker or lies outside the window. Only the first block
// may chain, so no chain can loop.
InfoParsed parse_info(const InfoWindow &window, kx_fifo_buffer &record, AncSlots &anc);

} // namespace kx::fifo
