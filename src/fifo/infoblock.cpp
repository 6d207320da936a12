#include "fifo/infoblock.h"

#include <algorithm>
#include <cstring>

namespace kx::fifo {

namespace {

constexpr uint32_t kLtc = info_tag("LTC", 4), kLtu = info_tag("LTU", 4);
constexpr uint32_t kVtc = info_tag("VTC", 4), kVtu = info_tag("VTU", 4);
constexpr uint32_t kVtd = info_tag("VTD", 4), kVtv = info_tag("VTV", 4);
constexpr uint32_t kVrt = info_tag("VRT", 4), kVrc = info_tag("VRC", 4), kVru = info_tag("VRU", 4);
constexpr uint32_t kVri = info_tag("VRI", 0), kVrx = info_tag("VRX", 20);
constexpr uint32_t kTck = info_tag("TCK", 4), kCpu = info_tag("CPU", 8);
constexpr uint32_t kGpi = info_tag("GPI", 4), kCau = info_tag("CAU", 8);
constexpr uint32_t kDvt = info_tag("DVT", 8), kDvu = info_tag("DVU", 8), kDlt = info_tag("DLT", 8);
constexpr uint32_t kFld = info_tag("FLD", 8), kFle = info_tag("FLE", 8);
constexpr uint32_t kFlp = info_tag("FLP", 8), kFlq = info_tag("FLQ", 8);
constexpr uint32_t kAfd = info_tag("AFD", 8), kAfe = info_tag("AFE", 8);
constexpr uint32_t kAfp = info_tag("AFP", 8), kAfq = info_tag("AFQ", 8);
constexpr uint32_t kCc1 = info_tag("CC1", 4), kCc2 = info_tag("CC2", 4);
constexpr uint32_t kAcr = info_tag("ACR", 4), kRim = info_tag("RIM", 12), kAcl = info_tag("ACL", 4);

constexpr uint32_t kGpiBits = 0xff;
constexpr uint32_t kChannelMaskBits = 0xffff;

uint32_t u(int32_t value) { return static_cast<uint32_t>(value); }
int32_t s(uint32_t value) { return static_cast<int32_t>(value); }

uint32_t payload_words(uint32_t tag) { return ((tag >> 24) + 3) / 4; }

uint32_t load(const uint8_t *at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

bool InfoWriter::item(uint32_t tag, const uint32_t *payload, size_t words)
{
    if (!room(1 + words))
        return false;
    block_[position_++] = tag;
    for (size_t i = 0; i < words; ++i)
        block_[position_++] = payload[i];
    return true;
}

bool InfoWriter::bytes_item(uint32_t letters, const uint8_t *payload, uint32_t bytes)
{
    size_t words = (bytes + 3) / 4;
    if (words * 4 > 0xff || !room(1 + words))
        return false;
    block_[position_++] = (letters & kTagLetters) | static_cast<uint32_t>(words * 4) << 24;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, payload + i * 4, std::min<size_t>(4, bytes - i * 4));
        block_[position_++] = word;
    }
    return true;
}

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

void InfoWriter::end()
{
    if (position_ < capacity_)
        block_[position_] = 0;
}

bool write_info(InfoWriter &writer, const kx_fifo_buffer &r, const InfoExtras &extras)
{
    const size_t start = writer.position();
    const uint32_t vri[] = {u(r.vtr_info), u(r.vtr_info2), u(r.vtr_info3)};
    bool ok = writer.item(kLtc, u(r.ltc_tc)) && writer.item(kLtu, u(r.ltc_ub)) &&
              writer.item(kVtc, u(r.vitc_tc)) && writer.item(kVtu, u(r.vitc_ub)) &&
              writer.item(kVtd, u(r.vitc_tc2)) && writer.item(kVtv, u(r.vitc_ub2)) &&
              writer.item(kVrc, u(r.vtr_tc)) && writer.item(kVri | 12u << 24, vri, 3) &&
              writer.item(kVru, u(r.vtr_ub)) && writer.item(kGpi, u(r.gpi) & kGpiBits) &&
              writer.item(kDvt, u(r.dvitc_tc0), u(r.dvitc_tc1)) &&
              writer.item(kDvu, u(r.dvitc_ub0), u(r.dvitc_ub1)) &&
              writer.item(kDlt, u(r.dlt[0]), u(r.dlt[1])) &&
              writer.item(kFld, u(r.film[0][0]), u(r.film[1][0])) &&
              writer.item(kFle, u(r.film[0][1]), u(r.film[1][1])) &&
              writer.item(kFlp, u(r.film2[0][0]), u(r.film2[1][0])) &&
              writer.item(kFlq, u(r.film2[0][1]), u(r.film2[1][1])) &&
              writer.item(kAfd, u(r.afd[0][0]), u(r.afd[1][0])) &&
              writer.item(kAfe, u(r.afd[0][1]), u(r.afd[1][1])) &&
              writer.item(kAfp, u(r.afd2[0][0]), u(r.afd2[1][0])) &&
              writer.item(kAfq, u(r.afd2[0][1]), u(r.afd2[1][1]));
    if (ok && extras.audio_missing)
        ok = writer.item(kAcr, 1);
    if (ok && extras.anc)
        for (size_t k = 0; ok && k < kAncSlots; ++k)
            if (extras.anc->size[k])
                ok = writer.anc(extras.anc->data[k], std::min<uint32_t>(extras.anc->size[k],
                                                                         kAncSlotBytes));
    if (ok && extras.rim) {
        const uint32_t rim[] = {extras.rim_address, extras.rim_size, u(r.storage9)};
        ok = writer.item(kRim, rim, 3);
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
    uint32_t word(uint32_t i) const { return i < words ? load(payload + 4 * i) : 0; }
};

void store_item(const Item &item, kx_fifo_buffer &r, AncSlots &anc, InfoParsed &parsed)
{
    auto pair = [&](int32_t &a, int32_t &b) {
        a = s(item.word(0));
        b = s(item.word(1));
    };
    switch (item.tag) {
    case kLtc: r.ltc_tc = s(item.word(0)); return;
    case kLtu: r.ltc_ub = s(item.word(0)); return;
    case kVtc: r.vitc_tc = s(item.word(0)); return;
    case kVtu: r.vitc_ub = s(item.word(0)); return;
    case kVtd: r.vitc_tc2 = s(item.word(0)); return;
    case kVtv: r.vitc_ub2 = s(item.word(0)); return;
    case kVrt: r.vtr_tick = s(item.word(0)); return;
    case kVrc: r.vtr_tc = s(item.word(0)); return;
    case kVru: r.vtr_ub = s(item.word(0)); return;
    case kVri | 4u << 24: r.vtr_info = s(item.word(0)); return;
    case kVri | 8u << 24: pair(r.vtr_info, r.vtr_info2); return;
    case kVri | 12u << 24:
        pair(r.vtr_info, r.vtr_info2);
        r.vtr_info3 = s(item.word(2));
        return;
    case kVrx:
        r.vtr_extinfo[0] = s(item.word(0) >> 16);
        r.vtr_extinfo[1] = s(item.word(0) & 0xffff);
        std::memcpy(r.vtr_extdata, item.payload + 4, sizeof r.vtr_extdata);
        return;
    case kTck: r.tick = s(item.word(0)); return;
    case kCpu: pair(r.clock_high, r.clock_low); return;
    case kGpi: r.gpi = s(item.word(0) & kGpiBits); return;
    case kCau: pair(r.cau[0], r.cau[1]); return;
    case kDvt: pair(r.dvitc_tc0, r.dvitc_tc1); return;
    case kDvu: pair(r.dvitc_ub0, r.dvitc_ub1); return;
    case kDlt: pair(r.dlt[0], r.dlt[1]); return;
    case kFld: pair(r.film[0][0], r.film[1][0]); return;
    case kFle: pair(r.film[0][1], r.film[1][1]); return;
    case kFlp: pair(r.film2[0][0], r.film2[1][0]); return;
    case kFlq: pair(r.film2[0][1], r.film2[1][1]); return;
    case kAfd: pair(r.afd[0][0], r.afd[1][0]); return;
    case kAfe: pair(r.afd[0][1], r.afd[1][1]); return;
    case kAfp: pair(r.afd2[0][0], r.afd2[1][0]); return;
    case kAfq: pair(r.afd2[0][1], r.afd2[1][1]); return;
    case kCc1: r.cc1 = s(item.word(0)); return;
    case kCc2: r.cc2 = s(item.word(0)); return;
    case kAcl: parsed.channel_mask = item.word(0) & kChannelMaskBits; return;
    default: break;
    }
    if ((item.tag & kTagLetters) == kTagAnc && item.words >= 1) {
        // The packet length may not reach past the item's own payload.
        uint32_t bytes = std::min<uint32_t>(item.word(0), (item.words - 1) * 4);
        if (anc.received < kAncSlots) {
            uint32_t kept = std::min<uint32_t>(bytes, kAncSlotBytes);
            std::memcpy(anc.data[anc.received], item.payload + 4, kept);
            anc.size[anc.received] = kept;
        }
        ++anc.received;
    }
}

} // namespace

InfoParsed parse_info(const InfoWindow &window, kx_fifo_buffer &record, AncSlots &anc)
{
    InfoParsed parsed;
    if (!window.base || window.bytes < 4 || window.block > window.bytes - 4)
        return parsed;
    size_t block = window.block;
    bool first = true;
    for (;;) {
        // The block's words, clipped to the window.
        const uint8_t *at = window.base + block;
        size_t words = std::min(window.words, (window.bytes - block) / 4);
        size_t index = 1;
        bool jumped = false;
        while (index < words) {
            uint32_t tag = load(at + 4 * index);
            if (tag == 0)
                return parsed;
            uint32_t length = payload_words(tag);
            if (length > words - index - 1)
                return parsed; // the item reaches past the block
            Item item{tag, at + 4 * (index + 1), length};
            index += 1 + length;
            if (tag == kTagDua && first) {
                uint32_t a = item.word(0), b = item.word(1), c = item.word(2), d = item.word(3);
                if (b != a && c != 0 && d != 0 && d != block) {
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
