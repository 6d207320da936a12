// The ANC list of a FIFO buffer: the ancillary packets of one frame as a
// compact run of 32-bit words in board memory. Word 0 is reserved; items
// follow from word 1 and a zero word ends the list. Every item is
// 1 + ceil(n / 4) words long, n its top byte, so markers and packets are
// skipped alike:
//   field-1 marker 0x00464E41, field-2 marker 0x00474E41 (the line base
//   becomes 0), line-base marker 0x044C4E41 and the new base in the next
//   word, packet word (bit 7 set; bits 0-5 line - base, bit 6 VANC,
//   bits 8-15 DID, 16-23 SDID, 24-31 data count) and its data bytes.
//
// Pure logic: neither walk reaches past the list's capacity, whatever the
// words say.
#pragma once

#include "zaqoem/fifo.h"

#include <cstddef>
#include <cstdint>

namespace kx::fifo {

constexpr uint32_t kAncListStart = 1;
constexpr uint32_t kAncField1Marker = 0x00464E41u;
constexpr uint32_t kAncField2Marker = 0x00474E41u;
constexpr uint32_t kAncLineBaseMarker = 0x044C4E41u;
constexpr int kAncMaxLine = 65536;

// Where a walk stands in one buffer's list.
struct AncListState {
    uint32_t position = 0; // word index; 0: no (more) packets
    uint32_t field = 0;    // 0 none, 1 field 1 started, 2 field 2 started
    uint32_t base = 0;     // the current line base
};

// An empty list ready for appending.
void anc_list_begin(uint32_t *list, size_t capacity, AncListState &state);
// A filled list ready for fetching.
void anc_list_rewind(size_t capacity, AncListState &state);

// Appends a packet (with the markers it needs): 0, 1 for a packet the list
// cannot express (bad field, field 2 without `field2_allowed`, field 1 after
// field 2, a line below the base, a data count above 255), 4 when the list
// lacks room. A refused packet leaves the list as it was.
int anc_list_append(uint32_t *list, size_t capacity, AncListState &state,
                    const kx_fifo_ancpacket &packet, bool field2_allowed);

// Fetches the next packet into `packet`: 0, or 149 when there is none
// (the record is cleared when the list was already done).
int anc_list_fetch(const uint32_t *list, size_t capacity, AncListState &state,
                   kx_fifo_ancpacket &packet);

} // namespace kx::fifo
