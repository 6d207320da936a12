/*
 * Writes ancillary packets into a word list and reads them back one at a time, with the walk's
 * place held in a caller-owned AncListState. Begin or rewind must set that state before the first
 * append or fetch, since position 0 means the walk is over. Append puts markers for a new field or
 * a distant line ahead of the packet word and closes the list with a zero word. Fetch follows the
 * same markers to rebuild the field and line, so both sides must change field and base at the same
 * points.
 */
#include "fifo/anclist.h"

#include "zaqoem/errors.h"

#include <cstring>

namespace kx::fifo {

namespace {

using namespace protocol;

constexpr uint32_t kPacketBit = 0x80;
constexpr uint32_t kVancBit = 0x40;
constexpr uint32_t kLineBits = 0x3f;
constexpr uint32_t kLineSpan = 64;

uint32_t data_words(uint32_t count) { return (count + 3) / 4; }

} // namespace

void anc_list_begin(uint32_t *list, size_t capacity, AncListState &state)
{
    // If the list is too short, position stays 0 and each later append is refused with
    // KX_ERROR_BUFFERSIZE.
    state = {};
    if (capacity > kAncListStart) {
        list[0] = 0;
        list[kAncListStart] = 0;
        state.position = kAncListStart;
    }
}

void anc_list_rewind(size_t capacity, AncListState &state)
{
    state = {};
    if (capacity > kAncListStart)
        state.position = kAncListStart;
}

int anc_list_append(uint32_t *list, size_t capacity, AncListState &state,
                    const kx_fifo_ancpacket &packet, bool field2_allowed)
{
    if (packet.field < 0 || packet.field > 2 || packet.datacount < 0 ||
        packet.datacount > KX_FIFO_ANC_MAXDATA || packet.linenr < 0)
        return KX_ERROR_PARAMETER;
    uint32_t marker = 0;
    // Field and base are worked on as copies and stored only at the end, so a refusal on the way
    // changes nothing.
    uint32_t field = state.field, base = state.base;
    if (field == 0 && packet.field == 1) {
        marker = kAncField1Marker;
        field = 1;
        base = 0;
    } else if (field == 1 && packet.field == 2) {
        if (!field2_allowed)
            return KX_ERROR_PARAMETER;
        marker = kAncField2Marker;
        field = 2;
        base = 0;
    } else if (field == 2 && packet.field == 1) {
        return KX_ERROR_PARAMETER;
    }
    const uint32_t line = static_cast<uint32_t>(packet.linenr);
    if (line < base)
        return KX_ERROR_PARAMETER;
    const bool rebase = line >= base + kLineSpan;
    const uint32_t count = static_cast<uint32_t>(packet.datacount);
    const size_t words = (marker ? 1 : 0) + (rebase ? 2 : 0) + 1 + data_words(count);
    // The item and the end word behind it must fit.
    if (state.position < kAncListStart || state.position + words >= capacity)
        return KX_ERROR_BUFFERSIZE;

    uint32_t p = state.position;
    if (marker)
        list[p++] = marker;
    if (rebase) {
        list[p++] = kAncLineBaseMarker;
        list[p++] = line;
        base = line;
    }
    // For offset 9, VANC, DID 0x61, SDID 0x02 and 5 data bytes the word is 0x050261c9.
    list[p++] = ((line - base) + (packet.vanc ? kVancBit : 0) + kPacketBit) |
                (static_cast<uint32_t>(packet.did) & 0xff) << 8 |
                (static_cast<uint32_t>(packet.sdid) & 0xff) << 16 | count << 24;
    for (uint32_t i = 0; i < data_words(count); ++i) {
        // Clearing the word first pads a short last group with zero bytes.
        uint32_t word = 0;
        uint32_t bytes = count - 4 * i < 4 ? count - 4 * i : 4;
        std::memcpy(&word, packet.data + 4 * i, bytes);
        list[p++] = word;
    }
    // The position stays on the end word, so the next append overwrites it.
    list[p] = 0;
    state = {p, field, base};
    return KX_OK;
}

int anc_list_fetch(const uint32_t *list, size_t capacity, AncListState &state,
                   kx_fifo_ancpacket &packet)
{
    if (state.position == 0) {
        std::memset(&packet, 0, sizeof packet);
        return KX_ERROR_NOTAVAILABLE;
    }
    while (state.position != 0) {
        if (state.position >= capacity) {
            state.position = 0;
            break;
        }
        const uint32_t word = list[state.position];
        if (word == 0) {
            state.position = 0;
            break;
        }
        const uint32_t length = anc_item_words(word);
        // Position is below capacity here, so the subtraction cannot wrap, whereas adding a length
        // taken from the list might.
        if (length > capacity - state.position) {
            state.position = 0; // the item reaches past the list
            break;
        }
        const uint32_t at = state.position;
        // The step is stored before decoding, so the next call resumes behind this item; an item
        // ending exactly at the capacity finishes the walk.
        state.position = at + length >= capacity ? 0 : at + length;
        if (word & kPacketBit) {
            const uint32_t count = word >> 24;
            packet.linenr = static_cast<int32_t>((word & kLineBits) + state.base);
            packet.vanc = (word & kVancBit) ? 1 : 0;
            packet.did = static_cast<int32_t>(word >> 8 & 0xff);
            packet.sdid = static_cast<int32_t>(word >> 16 & 0xff);
            packet.datacount = static_cast<int32_t>(count);
            packet.field = static_cast<int32_t>(state.field);
            std::memset(packet.data, 0, sizeof packet.data);
            std::memcpy(packet.data, list + at + 1, count);
            return KX_OK;
        }
        if (word == kAncField1Marker || word == kAncField2Marker) {
            state.field = word == kAncField1Marker ? 1 : 2;
            state.base = 0;
        } else if (word == kAncLineBaseMarker) {
            state.base = list[at + 1];
        }
    }
    return KX_ERROR_NOTAVAILABLE;
}

} // namespace kx::fifo
