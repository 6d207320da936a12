/*
 * Converts between the ANC bytes and timecode tags of a CableFrame and a flat array of AncPacket.
 * frame_anc_packets reads the list items and then adds the timecodes; frame_anc_take sorts
 * received packets back into tags and one new list item. Both use the same slot table, and nothing
 * is kept between calls.
 */
#include "board/net/frame_anc.h"

#include "board/fifo/info.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kx::board::net {

namespace {

struct TimecodeSlots {
    AtcKind kind;
    unsigned word, user;
};
// Read in both directions, so a timecode kind goes out from and comes back to the same pair of
// tags.
constexpr TimecodeSlots kTimecodes[] = {
    {AtcKind::ltc, kSlotLtc, kSlotLtcUser},
    {AtcKind::vitc1, kSlotVitc, kSlotVitcUser},
    {AtcKind::vitc2, kSlotVitc2, kSlotVitc2User},
};

} // namespace

size_t frame_anc_packets(const CableFrame &frame, AncPacket *out, size_t capacity)
{
    size_t count = 0, at = 0;
    const size_t length = std::min<size_t>(frame.anc_length, sizeof frame.anc);
    while (at + 4 <= length) {
        uint32_t length_word;
        std::memcpy(&length_word, frame.anc + at, 4);
        // An item is a length word, with kAncListItem as a flag in it, and then its bytes.
        const size_t bytes = length_word & ~kAncListItem;
        // A length that runs past the held bytes ends the walk; the packets found so far are kept.
        if (bytes > length - at - 4)
            break;
        if (length_word & kAncListItem) {
            uint32_t words[kCableAncBytes / 4];
            std::memcpy(words, frame.anc + at + 4, bytes / 4 * 4);
            count += anc_list_read(words, bytes / 4, out + count, capacity - count);
        }
        // Data is padded to whole words: 5 bytes move `at` by 4 + 8 = 12.
        at += 4 + (bytes + 3) / 4 * 4;
    }
    // The timecodes come last, so a list that fills `capacity` leaves them out.
    for (const TimecodeSlots &slots : kTimecodes)
        if (count < capacity)
            out[count++] = atc_packet(slots.kind, frame.tags[slots.word], frame.tags[slots.user],
                                      kTimecodeLine, 0);
    return count;
}

size_t frame_anc_take(const AncPacket *packets, size_t count, CableFrame &frame)
{
    // On the heap: a frame's packets are more than a small thread's stack holds.
    std::vector<AncPacket> listed(std::min(count, kFrameAncPackets));
    size_t others = 0, taken = 0;
    for (size_t i = 0; i < count; ++i) {
        AtcKind kind;
        uint32_t word, user;
        if (atc_timecode(packets[i], kind, word, user)) {
            // Of two packets of one kind the later one stays in the tags, though both count as
            // taken.
            for (const TimecodeSlots &slots : kTimecodes)
                if (slots.kind == kind) {
                    frame.tags[slots.word] = word;
                    frame.tags[slots.user] = user;
                }
            ++taken;
        } else if (others < listed.size()) {
            listed[others++] = packets[i];
        }
    }
    if (others == 0)
        return taken;
    // The list goes behind what the frame holds, in the room left.
    FrameAnc anc{frame.anc, sizeof frame.anc, std::min<size_t>(frame.anc_length, sizeof frame.anc)};
    // There must be room for the length word and something behind it.
    if (anc.length + 4 >= anc.capacity)
        return taken;
    uint32_t words[kCableAncBytes / 4];
    const size_t room = std::min<size_t>((anc.capacity - anc.length - 4) / 4, kCableAncBytes / 4);
    size_t listed_packets = 0;
    const size_t written = anc_list_write(listed.data(), others, words, room, &listed_packets);
    // The length is stored only after the append succeeds; otherwise the list's packets are not
    // counted as taken.
    if (written &&
        anc.append(kAncListItem | static_cast<uint32_t>(written * 4), words, written * 4)) {
        frame.anc_length = static_cast<uint32_t>(anc.length);
        taken += listed_packets;
    }
    return taken;
}

} // namespace kx::board::net
