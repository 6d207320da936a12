// Timecode words of the FIFO's info block (packed BCD HHMMSSFF, bit 6
// drop-frame) and the fields of a GStreamer timecode. Pure logic.
#pragma once

#include <cstdint>

namespace zaqgst {

struct Timecode {
    uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool drop_frame = false;
};

// The fields of a timecode word at `fps` whole frames a second; false when
// a digit is no decimal digit or a field is out of range (no timecode: e.g.
// a word of 0xffffffff). Above 30 frames a second the word counts groups of
// frames as the board does (pairs at 50 and 60 Hz, bit 7 marking the
// second of a pair), so its frame digits stay below 40 and bit 6 keeps
// meaning drop-frame.
bool timecode_of_word(uint32_t word, uint32_t fps, Timecode &tc);
// The word of a timecode; false when a field is out of range.
bool word_of_timecode(const Timecode &tc, uint32_t fps, uint32_t &word);

} // namespace zaqgst
