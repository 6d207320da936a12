// The info block and frame ANC of the board's FIFOs.
#include "board/fifo/info.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

using namespace fifo::protocol;

// Moves tags and ancillary data between buffer memory and the form a frame has in transit: an
// array of tag words indexed by slot, and a run of length-prefixed ANC items. On output, read_info
// fills the slots and appends raw ANC blocks through FrameAnc::append, while read_anc_list gathers
// packet lists as plain words. On input, write_info and write_anc_list walk the same items and
// take one kind, told apart by kAncListItem. Reading and writing share one tag table, so an entry
// added there affects both directions.
struct FrameTag {
    uint32_t tag;
    unsigned slot;
};
// The tags that travel with a frame, as the output's info block gives them.
constexpr FrameTag kFrameTags[] = {
    {kTagLtc, kSlotLtc},      {kTagLtu, kSlotLtcUser},   {kTagVtc, kSlotVitc},
    {kTagVtu, kSlotVitcUser}, {kTagVtd, kSlotVitc2},     {kTagVtv, kSlotVitc2User},
    {kTagDvt, kSlotDvitc},    {kTagDvu, kSlotDvitcUser}, {kTagVrc, kSlotVtr},
    {kTagVru, kSlotVtrUser},  {kTagVri, kSlotVtrInfo},   {kTagFld, kSlotFilm},
    {kTagFle, kSlotFilm + 2}, {kTagFlp, kSlotFilm + 4},  {kTagFlq, kSlotFilm + 6},
    {kTagAfd, kSlotAfd},      {kTagAfe, kSlotAfd + 2},   {kTagAfp, kSlotAfd + 4},
    {kTagAfq, kSlotAfd + 6},
};
constexpr size_t kMaxAncBlock = 255 * 4 - 4; // an ANC tag's length byte limits it

// Goes through memcpy because the blocks are plain bytes with no promise of word alignment.
uint32_t load(const uint8_t *at)
{
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

void store(uint8_t *at, uint32_t word) { std::memcpy(at, &word, 4); }

// Rounds up, so 5 bytes take 2 words.
size_t words_of(size_t bytes) { return (bytes + 3) / 4; }

// Appends words to a block while they fit, keeping room for the end word.
class Writer {
public:
    Writer(uint8_t *block, size_t bytes) : block_(block), words_(bytes / 4) {}
    bool item(uint32_t tag_word, const uint32_t *payload, size_t count)
    {
        // Counts the tag word, the payload and a later end word before anything is stored. In a
        // 4-word block with at_ at 1, one payload word fits (1 + 1 + 1 + 1 = 4) and two are
        // refused. A refusal leaves at_ alone, so a shorter item can still follow.
        if (at_ + 1 + count + 1 > words_)
            return false;
        store(block_ + at_ * 4, tag_word);
        for (size_t i = 0; i < count; ++i)
            store(block_ + (at_ + 1 + i) * 4, payload[i]);
        at_ += 1 + count;
        return true;
    }
    bool bytes(uint32_t tag_word, uint32_t first, const uint8_t *data, size_t count)
    {
        size_t payload = 1 + words_of(count);
        if (at_ + 1 + payload + 1 > words_)
            return false;
        store(block_ + at_ * 4, tag_word);
        store(block_ + (at_ + 1) * 4, first);
        // Clears the padded area first, so the bytes after an uneven count are zero and not left
        // over from earlier use of the block.
        std::memset(block_ + (at_ + 2) * 4, 0, words_of(count) * 4);
        std::memcpy(block_ + (at_ + 2) * 4, data, count);
        at_ += 1 + payload;
        return true;
    }
    void end()
    {
        if (at_ < words_)
            store(block_ + at_ * 4, 0);
    }
    // Next free word; write_info moves it past the marker it stores itself.
    size_t at_ = 0;

private:
    uint8_t *block_;
    size_t words_;
};

// Calls `visit(length_word, data, count)` for each item of frame ANC.
template <typename Visit>
void each_item(const uint8_t *anc, size_t length, Visit visit)
{
    size_t at = 0;
    while (at + 4 <= length) {
        uint32_t length_word = load(anc + at);
        size_t count = length_word & ~kAncListItem;
        // An item that claims more bytes than remain ends the walk, as nothing after it can be
        // located.
        if (count > length - at - 4)
            return;
        visit(length_word, anc + at + 4, count);
        at += 4 + words_of(count) * 4;
    }
}

} // namespace

bool FrameAnc::append(uint32_t length_word, const void *data, size_t count)
{
    size_t padded = words_of(count) * 4;
    // The subtraction comes after the test of length against capacity, so it cannot wrap. The
    // count must match the length word because each_item finds the next item from that word alone.
    if (count != (length_word & ~kAncListItem) || length > capacity ||
        4 + padded > capacity - length)
        return false;
    store(bytes + length, length_word);
    std::memset(bytes + length + 4, 0, padded);
    std::memcpy(bytes + length + 4, data, count);
    length += 4 + padded;
    return true;
}

void read_info(const uint8_t *block, size_t bytes, uint32_t tags[kTagSlots], FrameAnc &anc)
{
    size_t words = bytes / 4;
    if (words == 0 || load(block) != kInfoMarker)
        return;
    size_t at = 1;
    while (at < words) {
        uint32_t word = load(block + at * 4);
        // A zero word ends the block; reaching its last word does so too.
        if (word == 0)
            return;
        size_t payload = tag_words(word);
        if (payload > words - at - 1)
            return;
        const uint8_t *data = block + (at + 1) * 4;
        uint32_t letters = tag_letters(word);
        // A payload shorter than the table's entry is ignored and surplus words of a longer one
        // are not read. When a tag is repeated, the last one wins.
        for (const FrameTag &t : kFrameTags)
            if (tag_letters(t.tag) == letters && payload >= tag_words(t.tag))
                for (unsigned i = 0; i < tag_words(t.tag); ++i)
                    tags[t.slot + i] = load(data + i * 4);
        if (letters == kTagAnc && payload >= 1) {
            size_t count = load(data);
            // The first payload word is the byte count, so 5 bytes need a payload of 3 words. A
            // block that does not fit in anc is dropped and the walk goes on.
            if (count <= (payload - 1) * 4)
                anc.append(static_cast<uint32_t>(count), data + 4, count);
        }
        at += 1 + payload;
    }
}

size_t read_anc_list(const uint8_t *part, size_t bytes, uint32_t *list, size_t capacity_words)
{
    size_t words = bytes / 4, at = 0, taken = 0;
    while (at < words) {
        uint32_t word = load(part + at * 4);
        if (word == 0)
            break;
        size_t length = anc_item_words(word);
        // Takes whole items only, and stops at the first that overruns the part or the list. The
        // zero end word is not copied or counted.
        if (length > words - at || taken + length > capacity_words)
            break;
        std::memcpy(list + taken, part + at * 4, length * 4);
        taken += length;
        at += length;
    }
    return taken;
}

void write_info(uint8_t *block, size_t bytes, const CapturedInfo &info)
{
    // The marker and the end word need 4 bytes each.
    if (bytes < 8)
        return;
    Writer writer(block, bytes);
    store(block, kInfoMarker);
    writer.at_ = 1;
    uint32_t tick = info.tick;
    uint32_t clock[2] = {static_cast<uint32_t>(info.clock_us >> 32),
                         static_cast<uint32_t>(info.clock_us)};
    // When the block is short, earlier items win: tick and clock, then the table's tags in order,
    // then ANC.
    writer.item(kTagTck, &tick, 1);
    writer.item(kTagCpu, clock, 2);
    for (const FrameTag &t : kFrameTags)
        writer.item(t.tag, info.tags + t.slot, tag_words(t.tag));
    each_item(
        info.anc, info.anc_length, [&](uint32_t length_word, const uint8_t *data, size_t count) {
            if (length_word & kAncListItem || count > kMaxAncBlock)
                return;
            uint32_t length_byte = static_cast<uint32_t>(words_of(count) * 4 + 4);
            writer.bytes(kTagAnc | length_byte << 24, static_cast<uint32_t>(count), data, count);
        });
    writer.end();
}

void write_anc_list(uint8_t *part, size_t bytes, const uint8_t *anc, size_t anc_length)
{
    size_t words = bytes / 4, at = 0;
    if (words == 0)
        return;
    each_item(anc, anc_length, [&](uint32_t length_word, const uint8_t *data, size_t count) {
        if (!(length_word & kAncListItem))
            return;
        size_t list_words = count / 4;
        // Whole list items only, and room left for the end word.
        size_t item = 0;
        while (item < list_words) {
            uint32_t word = load(data + item * 4);
            size_t length = anc_item_words(word);
            // The break leaves only the current list; a later one may still have items short
            // enough to fit.
            if (word == 0 || length > list_words - item || at + length + 1 > words)
                break;
            std::memcpy(part + at * 4, data + item * 4, length * 4);
            at += length;
            item += length;
        }
    });
    // Each copy above left a word free, so this store stays inside the part even when it is full.
    store(part + at * 4, 0);
}

} // namespace kx::board
