// The per-buffer info block as the board reads it on output and writes it
// on input, and the ANC a frame carries across the cable. Pure: byte
// buffers in, byte buffers out, every walk bounded by the buffer's size.
#pragma once

#include "board/cable_state.h"
#include "fifo/protocol.h"

#include <cstddef>
#include <cstdint>

namespace kx::board {

// The ANC of a frame in transit: items of a length word and its bytes,
// padded to whole words. An item whose length word has kAncListItem set
// holds an ANC packet list (the words of a buffer's list); any other
// is one raw ANC block of the info block.
constexpr uint32_t kAncListItem = 0x80000000;

struct FrameAnc {
    uint8_t *bytes;
    size_t capacity;
    size_t length = 0;
    // Appends an item; false (and nothing appended) when it does not fit.
    bool append(uint32_t length_word, const void *data, size_t count);
};

// Reads an output info block: the tags a frame carries into `tags` (slots
// not given stay as they are) and every ANC item into `anc`. A block
// without the marker gives nothing.
void read_info(const uint8_t *block, size_t bytes, uint32_t tags[kTagSlots], FrameAnc &anc);

// Appends the ANC packet list held in `part` (items up to a zero word or the
// end of the part) to `list`; returns the words taken.
size_t read_anc_list(const uint8_t *part, size_t bytes, uint32_t *list, size_t capacity_words);

// What the board writes into an input buffer's info block.
struct CapturedInfo {
    uint32_t tick;
    uint64_t clock_us;
    const uint32_t *tags; // kTagSlots words
    const uint8_t *anc;   // FrameAnc items; the raw blocks become ANC tags
    size_t anc_length;
};

// Writes the info block (marker, tags, end word) into `block`; tags that do
// not fit are left out, the end word always fits a block of 8 bytes or more.
void write_info(uint8_t *block, size_t bytes, const CapturedInfo &info);

// Writes the ANC packet lists of `anc` into an ANC part, ending with a zero
// word (a part of 4 bytes or more); what does not fit is left out.
void write_anc_list(uint8_t *part, size_t bytes, const uint8_t *anc, size_t anc_length);

} // namespace kx::board
