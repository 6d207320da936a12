// The loopback cable and the cable line.
//
// Each output jack is cabled to an input jack: by default the jack above it
// on the same card (0->1, 2->3, ...); ZAQ_VIRTUAL cable=C:J>C:J+... replaces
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

#include "board/cable_state.h"
#include "board/command.h"

#include <cstdint>

namespace kx::board {

// The output feeding `input` of the card; false when the input is unplugged.
bool cable_source(const Card &card, unsigned input_jack, CableEnd &source);

// Publishes a frame on output `jack`'s line (its sequence and card are set
// here).
void cable_publish(Card &card, unsigned jack, const CableFrame &frame);

// `size` bytes at `offset` of the memory of the card that played `frame`
// (a cable may cross cards); nullptr when the range lies outside it.
const uint8_t *cable_bytes(const Card &card, const CableFrame &frame, uint64_t offset,
                           uint64_t size);

// Whether input `input_jack` has a signal: what is cabled to it, or the
// board's pattern generator behind an unplugged input, unless the input
// lost it (the signal_loss fault).
bool cable_has_signal(const Card &card, unsigned input_jack);

// What an input sees at a tick.
enum class CableSignal {
    frame,     // a played frame arrived (copied into `frame`)
    pattern,   // nothing cabled, or nothing played lately: show the test pattern
    no_signal, // the input lost its signal (the signal_loss fault): report it
};

// Whether a copy of `frame` just taken can be trusted. An input whose
// engines run in step with its player's takes frames at most
// kCableReadTicks old; when the player's engines ran further ahead than
// that before the copy ended, the input caught up late (its process was
// not scheduled, say) and the player's application may have refilled the
// bytes: the frame counts as lost rather than delivered with another
// frame's picture.
bool cable_still_held(const Card &card, const CableFrame &frame);

// The frame input `input_jack` sees at its tick `tick`: the newest one
// published at or before tick - kCableLatencyTicks (by board time), copied
// out with its descriptor.
CableSignal cable_receive(Card &card, unsigned input_jack, uint64_t tick, CableFrame &frame);

} // namespace kx::board
