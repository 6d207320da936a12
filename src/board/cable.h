// The loopback cable and the cable line.
//
// Each output jack is cabled to an input jack: by default the jack above it
// on the same card (0->1, 2->3, ...); ZAQ_VIRTUAL cable=C:J>C:J;... replaces
// the whole map (card:jack of an output, then of the input it feeds;
// "cable=none" unplugs every input).
//
// Whatever plays on an output (a FIFO, a queue, the frame store) publishes
// each frame on the output's cable line: a small ring of frame descriptors
// that point into the playing card's board memory. A capturing input reads
// the line of the output cabled to it and copies the frame it wants, so a
// frame crosses the cable with one copy. The publisher keeps the bytes a
// descriptor points at unchanged for kCableHoldTicks ticks after publishing
// it (a FIFO keeps played buffers out of its free ring that long).
//
// Latency: the frame published at tick T arrives on the input's frame of
// tick T + kCableLatencyTicks.
#pragma once

#include "board/command.h"

#include <cstdint>

namespace kx::board {

constexpr unsigned kCableLatencyTicks = 1;
constexpr unsigned kCableHoldTicks = 2;
constexpr unsigned kCableLineFrames = 4;
constexpr unsigned kCableAudioChannels = 16;
constexpr unsigned kCableAncBytes = 1024;

// One played frame as the cable carries it. Offsets are in the board memory
// of `card`; a size of 0 means the part is absent.
struct CableFrame {
    uint64_t sequence;   // 1, 2, ... per line; 0: slot empty
    uint64_t tick;       // the playing card's tick
    uint64_t time_ns;    // board time of that tick
    uint32_t card;       // whose memory the offsets address
    uint32_t videomode;  // the video mode word the frame was played in
    uint32_t xsize, ysize;
    uint32_t fields;     // 1 or 2
    uint32_t storage;    // the storage/packing code the bytes are in
    uint64_t video_offset[2];
    uint32_t video_size[2];
    // Audio: per field, per channel, 32-bit samples.
    uint32_t audio_channels;
    uint32_t audio_samples[2];
    uint64_t audio_offset[2][kCableAudioChannels];
    // Timecodes as the info block carries them (LTC, VITC field 1/2, ...).
    uint32_t timecode[8];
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

struct CableEnd {
    unsigned card;
    unsigned jack;
};

// The output feeding `input` of the card; false when the input is unplugged.
bool cable_source(const Card &card, unsigned input_jack, CableEnd &source);

// Publishes a frame on output `jack`'s line (its sequence and card are set
// here).
void cable_publish(Card &card, unsigned jack, const CableFrame &frame);

// What an input sees at a tick.
enum class CableSignal {
    frame,     // a played frame arrived (copied into `frame`)
    pattern,   // nothing cabled, or nothing played lately: show the test pattern
    no_signal, // the input lost its signal (the signal_loss fault): report it
};

// The frame input `input_jack` sees at its tick `tick`: the newest one
// published at or before tick - kCableLatencyTicks (by board time), copied
// out with its descriptor.
CableSignal cable_receive(Card &card, unsigned input_jack, uint64_t tick, CableFrame &frame);

} // namespace kx::board
