// The cable lines of a virtual card (see cable.h).
#pragma once

#include <cstdint>

namespace kx::board {

constexpr unsigned kCableLatencyTicks = 1;
constexpr unsigned kCableHoldTicks = 2;
// How old a frame an input takes at its tick may be: the latency and the
// hold window.
constexpr unsigned kCableReadTicks = kCableLatencyTicks + kCableHoldTicks + 1;
constexpr unsigned kCableLineFrames = 4;
constexpr unsigned kCableAudioChannels = 16;
constexpr unsigned kCableAncBytes = 1024;
constexpr unsigned kCableVideoPairs = 4; // the first, and the links of dual- and quad-link rasters

// Slots of the tags a frame carries (CableFrame::tags), two-word tags
// field 1 then field 2: the timecodes first, then the VTR's, film and AFD.
enum TagSlot : unsigned {
    kSlotLtc,
    kSlotLtcUser,
    kSlotVitc,
    kSlotVitcUser,
    kSlotVitc2,
    kSlotVitc2User,
    kSlotDvitc,
    kSlotDvitc2,
    kTimecodeSlots,
    kSlotDvitcUser = kTimecodeSlots,
    kSlotVtr = kSlotDvitcUser + 2,
    kSlotVtrUser,
    kSlotVtrInfo,
    kSlotFilm = kSlotVtrInfo + 3,
    kSlotAfd = kSlotFilm + 8,
    kTagSlots = kSlotAfd + 8
};
constexpr unsigned kCableTagWords = 32;
static_assert(kTagSlots <= kCableTagWords);

// One played frame as the cable carries it. Offsets are in the board memory
// of `card`; a size of 0 means the part is absent.
struct CableFrame {
    uint64_t sequence;  // 1, 2, ... per line; 0: slot empty
    uint64_t tick;      // the playing card's tick
    uint64_t time_ns;   // board time of that tick
    uint32_t card;      // whose memory the offsets address
    uint32_t videomode; // the video mode word the frame was played in
    uint32_t xsize, ysize;
    uint32_t fields;  // 1 or 2
    uint32_t storage; // the storage/packing code the bytes are in
    uint64_t video_offset[2];
    uint32_t video_size[2];
    // The video pairs by link (bit n: link n + 1 is carried), the first
    // at video_offset, each of the first pair's sizes.
    uint32_t links;
    uint64_t link_offset[kCableVideoPairs][2];
    // Audio: per field, per channel, 32-bit samples.
    uint32_t audio_channels;
    uint32_t audio_samples[2];
    uint64_t audio_offset[2][kCableAudioChannels];
    // The info-block tags the frame carries, by TagSlot.
    uint32_t tags[kCableTagWords];
    // Non-zero when part of the picture was lost on its way and shows the
    // previous frame's pixels (a network input's).
    uint32_t damaged;
    // ANC packets as the info block carries them: length word, bytes, ...
    uint32_t anc_length;
    uint8_t anc[kCableAncBytes];
};

struct CableLine {
    uint64_t published = 0; // sequence of the last frame published
    CableFrame frames[kCableLineFrames] = {};
};

// Per card: the line of each output jack.
struct CableState {
    static constexpr unsigned kJacks = 16;
    CableLine lines[kJacks] = {};
};

} // namespace kx::board
