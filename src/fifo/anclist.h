// The ANC list of a FIFO buffer: the ancillary packets of one frame as a
// compact run of 32-bit words in board memory (its items and markers in
// fifo/protocol.h). A packet word has bit 7 set; bits 0-5 line - base,
// bit 6 VANC, bits 8-15 DID, 16-23 SDID, 24-31 data count; its data bytes
// follow.
//
// Pure logic: neither walk reaches past the list's capacity, whatever the
// words say.
#pragma once

#include "fifo/protocol.h"
#include "zaqoem/fifo.h"

#include <cstddef>
#include <cstdint>

namespace kx::fifo {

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

// Appends a packet (with the markers it needs): KX_OK, KX_ERROR_PARAMETER
// for a packet the list cannot express (bad field, field 2 without
// `field2_allowed`, field 1 after field 2, a line below the base, a data
// count above 255), KX_ERROR_BUFFERSIZE when the list lacks room. A refused packet leaves the list
// as it was.
int anc_list_append(uint32_t *list, size_t capacity, AncListState &state,
                    const kx_fifo_ancpacket &packet, bool field2_allowed);

// Fetches the next packet into `packet`: KX_OK, or KX_ERROR_NOTAVAILABLE
// when there is none
// (the record is cleared when the list was already done).
int anc_list_fetch(const uint32_t *list, size_t capacity, AncListState &state,
                   kx_fifo_ancpacket &packet);

} // namespace kx::fifo
