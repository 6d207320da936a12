/*
 * Turns a FIFO buffer record into the tagged words of an info block, and reads such blocks back
 * into a record. An item is a tag word, with its payload's byte length in the top byte, and then
 * the payload words; a zero tag ends the block. write_info appends through an InfoWriter, whose
 * position carries on from earlier items, and takes its own items back if one does not fit.
 * parse_info walks a block inside its window, follows at most one link to a chained block and
 * passes the other items to store_item.
 */
#include "fifo/infoblock.h"

#include <algorithm>
#include <cstring>

namespace kx::fifo {

namespace {

using namespace protocol;

constexpr uint32_t kGpiBits = 0xff;
constexpr uint32_t kChannelMaskBits = 0xffff;

uint32_t u(int32_t value) { return static_cast<uint32_t>(value); }
int32_t s(uint32_t value) { return static_cast<int32_t>(value); }

// Copies the bytes because a chained block's offset is not checked for word alignment.
uint32_t load(const uint8_t *at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

// Room for tag and payload is checked before the first write, so a refused item leaves the block
// and position unchanged.
bool InfoWriter::item(uint32_t tag, const uint32_t *payload, size_t words)
{
    if (!room(1 + words))
        return false;
    block_[position_++] = tag;
    for (size_t i = 0; i < words; ++i)
        block_[position_++] = payload[i];
    return true;
}

// The payload is padded with zeros to whole words: 5 bytes become 2 words with length 8. The
// length must fit in one byte, so 252 bytes is the most an item can carry.
bool InfoWriter::bytes_item(uint32_t letters, const uint8_t *payload, uint32_t bytes)
{
    size_t words = (bytes + 3) / 4;
    if (words * 4 > 0xff || !room(1 + words))
        return false;
    block_[position_++] = tag_letters(letters) | static_cast<uint32_t>(words * 4) << 24;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, payload + i * 4, std::min<size_t>(4, bytes - i * 4));
        block_[position_++] = word;
    }
    return true;
}

// Padding hides the packet's true length, so a word with the exact byte count goes first. A packet
// of 10 bytes gives length 16: the count and 3 data words. The extra word lowers the limit to 248
// bytes.
bool InfoWriter::anc(const uint8_t *packet, uint32_t bytes)
{
    size_t words = (bytes + 3) / 4;
    if (4 + words * 4 > 0xff || !room(2 + words))
        return false;
    block_[position_++] = kTagAnc | static_cast<uint32_t>(4 + words * 4) << 24;
    block_[position_++] = bytes;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, packet + i * 4, std::min<size_t>(4, bytes - i * 4));
        block_[position_++] = word;
    }
    return true;
}

// The position stays on the terminator so that a later item overwrites it. A full block gets none;
// parse_info then stops at the word count.
void InfoWriter::end()
{
    if (position_ < capacity_)
        block_[position_] = 0;
}

// All or nothing: on failure the block ends again where it ended before the call.
bool write_info(InfoWriter &writer, const kx_fifo_buffer &r, const InfoExtras &extras)
{
    const size_t start = writer.position();
    const uint32_t vri[] = {u(r.vtr_info), u(r.vtr_info2), u(r.vtr_info3)};
    // The chain stops at the first item that does not fit. Two-word items of the film and AFD
    // arrays take the same second index from both rows, and store_item unpacks them the same way.
    bool ok = writer.item(kTagLtc, u(r.ltc_tc)) && writer.item(kTagLtu, u(r.ltc_ub)) &&
              writer.item(kTagVtc, u(r.vitc_tc)) && writer.item(kTagVtu, u(r.vitc_ub)) &&
              writer.item(kTagVtd, u(r.vitc_tc2)) && writer.item(kTagVtv, u(r.vitc_ub2)) &&
              writer.item(kTagVrc, u(r.vtr_tc)) && writer.item(kTagVri, vri, 3) &&
              writer.item(kTagVru, u(r.vtr_ub)) && writer.item(kTagGpi, u(r.gpi) & kGpiBits) &&
              writer.item(kTagDvt, u(r.dvitc_tc0), u(r.dvitc_tc1)) &&
              writer.item(kTagDvu, u(r.dvitc_ub0), u(r.dvitc_ub1)) &&
              writer.item(kTagDlt, u(r.dlt[0]), u(r.dlt[1])) &&
              writer.item(kTagFld, u(r.film[0][0]), u(r.film[1][0])) &&
              writer.item(kTagFle, u(r.film[0][1]), u(r.film[1][1])) &&
              writer.item(kTagFlp, u(r.film2[0][0]), u(r.film2[1][0])) &&
              writer.item(kTagFlq, u(r.film2[0][1]), u(r.film2[1][1])) &&
              writer.item(kTagAfd, u(r.afd[0][0]), u(r.afd[1][0])) &&
              writer.item(kTagAfe, u(r.afd[0][1]), u(r.afd[1][1])) &&
              writer.item(kTagAfp, u(r.afd2[0][0]), u(r.afd2[1][0])) &&
              writer.item(kTagAfq, u(r.afd2[0][1]), u(r.afd2[1][1]));
    if (ok && extras.audio_missing)
        ok = writer.item(kTagAcr, 1);
    if (ok && extras.anc)
        for (size_t k = 0; ok && k < kAncSlots; ++k)
            if (extras.anc->size[k])
                ok = writer.anc(extras.anc->data[k],
                                std::min<uint32_t>(extras.anc->size[k], kAncSlotBytes));
    if (ok && extras.rim) {
        const uint32_t rim[] = {extras.rim_address, extras.rim_size, u(r.storage9)};
        ok = writer.item(kTagRim, rim, 3);
    }
    if (!ok) {
        writer.rewind(start);
        writer.end();
        return false;
    }
    writer.end();
    return true;
}

namespace {

// One item of a block, payload words by index.
struct Item {
    uint32_t tag;
    const uint8_t *payload;
    uint32_t words;
    // Words past the payload read as 0, so a short item cannot cause a read beyond it.
    uint32_t word(uint32_t i) const { return i < words ? load(payload + 4 * i) : 0; }
};

void store_item(const Item &item, kx_fifo_buffer &r, AncSlots &anc, InfoParsed &parsed)
{
    auto pair = [&](int32_t &a, int32_t &b) {
        a = s(item.word(0));
        b = s(item.word(1));
    };
    // The whole tag is compared, length included, so known letters with an unexpected length are
    // ignored. Fields without an item keep what the record held before.
    switch (item.tag) {
    case kTagLtc: r.ltc_tc = s(item.word(0)); return;
    case kTagLtu: r.ltc_ub = s(item.word(0)); return;
    case kTagVtc: r.vitc_tc = s(item.word(0)); return;
    case kTagVtu: r.vitc_ub = s(item.word(0)); return;
    case kTagVtd: r.vitc_tc2 = s(item.word(0)); return;
    case kTagVtv: r.vitc_ub2 = s(item.word(0)); return;
    case kTagVrt: r.vtr_tick = s(item.word(0)); return;
    case kTagVrc: r.vtr_tc = s(item.word(0)); return;
    case kTagVru: r.vtr_ub = s(item.word(0)); return;
    // This item is accepted in three lengths; the shorter ones leave the remaining vtr_info fields
    // untouched.
    case tag_letters(kTagVri) | 4u << 24: r.vtr_info = s(item.word(0)); return;
    case tag_letters(kTagVri) | 8u << 24: pair(r.vtr_info, r.vtr_info2); return;
    case kTagVri:
        pair(r.vtr_info, r.vtr_info2);
        r.vtr_info3 = s(item.word(2));
        return;
    case kTagVrx:
        // One word carries two 16-bit values: 0x00020010 gives 2 and 16.
        r.vtr_extinfo[0] = s(item.word(0) >> 16);
        r.vtr_extinfo[1] = s(item.word(0) & 0xffff);
        std::memcpy(r.vtr_extdata, item.payload + 4, sizeof r.vtr_extdata);
        return;
    case kTagTck: r.tick = s(item.word(0)); return;
    case kTagCpu: pair(r.clock_high, r.clock_low); return;
    case kTagGpi: r.gpi = s(item.word(0) & kGpiBits); return;
    case kTagCau: pair(r.cau[0], r.cau[1]); return;
    case kTagDvt: pair(r.dvitc_tc0, r.dvitc_tc1); return;
    case kTagDvu: pair(r.dvitc_ub0, r.dvitc_ub1); return;
    case kTagDlt: pair(r.dlt[0], r.dlt[1]); return;
    case kTagFld: pair(r.film[0][0], r.film[1][0]); return;
    case kTagFle: pair(r.film[0][1], r.film[1][1]); return;
    case kTagFlp: pair(r.film2[0][0], r.film2[1][0]); return;
    case kTagFlq: pair(r.film2[0][1], r.film2[1][1]); return;
    case kTagAfd: pair(r.afd[0][0], r.afd[1][0]); return;
    case kTagAfe: pair(r.afd[0][1], r.afd[1][1]); return;
    case kTagAfp: pair(r.afd2[0][0], r.afd2[1][0]); return;
    case kTagAfq: pair(r.afd2[0][1], r.afd2[1][1]); return;
    case kTagCc1: r.cc1 = s(item.word(0)); return;
    case kTagCc2: r.cc2 = s(item.word(0)); return;
    case kTagAcl: parsed.channel_mask = item.word(0) & kChannelMaskBits; return;
    default: break;
    }
    // Packets vary in length, so only the letters are compared; the first payload word is the byte
    // count.
    if (tag_letters(item.tag) == kTagAnc && item.words >= 1) {
        // The packet length may not reach past the item's own payload.
        uint32_t bytes = std::min<uint32_t>(item.word(0), (item.words - 1) * 4);
        if (anc.received < kAncSlots) {
            uint32_t kept = std::min<uint32_t>(bytes, kAncSlotBytes);
            std::memcpy(anc.data[anc.received], item.payload + 4, kept);
            anc.size[anc.received] = kept;
        }
        // Packets beyond the last slot are still counted, so received can exceed kAncSlots and
        // must not be used unchecked as an index. It is not reset here; counting continues from
        // the caller's value.
        ++anc.received;
    }
}

} // namespace

InfoParsed parse_info(const InfoWindow &window, kx_fifo_buffer &record, AncSlots &anc)
{
    InfoParsed parsed;
    // The size is tested before the subtraction, which would wrap for a window under 4 bytes.
    if (!window.base || window.bytes < 4 || window.block > window.bytes - 4)
        return parsed;
    size_t block = window.block;
    bool first = true;
    for (;;) {
        // The block's words, clipped to the window.
        const uint8_t *at = window.base + block;
        size_t words = std::min(window.words, (window.bytes - block) / 4);
        // Items start after the block's first word, which is compared with kInfoMarker only for a
        // chained block.
        size_t index = 1;
        bool jumped = false;
        while (index < words) {
            uint32_t tag = load(at + 4 * index);
            if (tag == 0)
                return parsed;
            uint32_t length = tag_words(tag);
            // index is below words here, so the subtraction cannot wrap. With 10 words and the tag
            // at 7, two payload words fit and a length of 3 ends parsing; items already stored
            // stay.
            if (length > words - index - 1)
                return parsed; // the item reaches past the block
            Item item{tag, at + 4 * (index + 1), length};
            index += 1 + length;
            // The link is followed from the first block only, so blocks pointing at each other
            // cannot loop forever. The rest of the first block is then left unread.
            if (tag == kTagDua && first) {
                uint32_t a = item.word(0), b = item.word(1), c = item.word(2), d = item.word(3);
                if (b != a && c != 0 && d != 0 && d != block) {
                    // The offset is bounded before the marker is loaded, so the read stays inside
                    // the window.
                    if (d > window.bytes - 4 || load(window.base + d) != kInfoMarker)
                        return parsed;
                    parsed.chained_length = c;
                    parsed.chained = true;
                    block = d;
                    jumped = true;
                    break;
                }
                continue;
            }
            store_item(item, record, anc, parsed);
        }
        if (!jumped)
            return parsed;
        first = false;
    }
}

} // namespace kx::fifo
