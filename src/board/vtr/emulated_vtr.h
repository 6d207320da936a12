// The emulated VTR: a tape machine that answers the 9-pin protocol. Pure
// logic over a DeckState and the board time it is given: its tape runs at
// the video mode's frame rate while it plays or records, winds, shuttles and
// jogs at the commanded speed, locates a timecode and runs an auto edit
// between its in and out points.
#pragma once

#include "board/stream/timecode.h"
#include "board/vtr/ninepin.h"
#include "board/vtr/state.h"

#include <cstddef>
#include <cstdint>

namespace kx::board {

// The board time and the timecode rate the machine runs at.
struct DeckTime {
    uint64_t now_ns;
    uint32_t fps;    // nominal frames per second: the timecode's frame count
    bool fractional; // the rate runs at fps x 1000/1001
};

// Tape positions count 1/65536 frames.
constexpr int64_t kFrameUnits = 0x10000;
constexpr int32_t kPlaySpeed = 0x10000;
// Winding, and the top speed of the variable-speed commands.
constexpr int32_t kWindSpeed = 50 * kPlaySpeed;
// A locate takes at most this long, however far it goes.
constexpr uint64_t kLocateNs = 3'000'000'000;
// A block whose bytes stop arriving is given up after this long.
constexpr uint64_t kLineTimeoutNs = 10'000'000;
// Status bytes of the status sense.
constexpr size_t kStatusBytes = 16;

// Brings the machine to `time`: a locate that arrived stops, an auto edit
// moves on through its phases.
void deck_advance(DeckState &deck, const DeckTime &time);

// The tape position (1/65536 frames) and its timecode word.
int64_t deck_position(const DeckState &deck, const DeckTime &time);
uint32_t deck_timecode(const DeckState &deck, const DeckTime &time);
// The tape timer: the same position counted without drop-frame.
uint32_t deck_timer(const DeckState &deck, const DeckTime &time);
// The board time at which the tape, moving as it does now, reaches
// `position`; 0 when it never does.
uint64_t deck_time_at(const DeckState &deck, const DeckTime &time, int64_t position);

void deck_status(const DeckState &deck, uint8_t (&status)[kStatusBytes]);

// Changes what the tape does (re-anchored at the current position).
void deck_move(DeckState &deck, const DeckTime &time, Motion motion, int32_t speed);
// Locates `position` (cue up); false when the machine cannot (no cassette).
bool deck_locate(DeckState &deck, const DeckTime &time, int64_t position);
// Starts an auto edit from where the tape is: it rolls to the in point, then
// records (`record`) or only plays up to the out point, postrolls and stops.
bool deck_auto_edit(DeckState &deck, const DeckTime &time, bool record);

// Answers one command of a controller.
ninepin::Message deck_command(DeckState &deck, const DeckTime &time,
                              const ninepin::Message &command);

// Who answers the whole blocks that arrive on a line.
using Responder = ninepin::Message (*)(void *context, const ninepin::Message &command);

// Takes bytes from the line (keeping an incomplete block in `deck` for the
// next bytes) and has `respond` answer every whole block in them: replies go
// to `out` (room for `room` bytes); bad checksums, and blocks whose bytes
// stopped arriving for longer than kLineTimeoutNs, are answered NAK.
// Returns the reply bytes written.
size_t line_receive(DeckState &deck, uint64_t now_ns, const uint8_t *bytes, size_t count,
                    Responder respond, void *context, uint8_t *out, size_t room);

// The speed byte of the jog, variable and shuttle commands:
// 10^(s/32 - 2) times play speed, 0 still, at most kWindSpeed.
int32_t speed_of_byte(uint8_t value);

} // namespace kx::board
