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
// a word of 0xffffffff). Above 30 frames a second the frame count reaches
// 59 and bit 6 is its tens digit, as the board writes it: such a word has
// no drop-frame mark.
bool timecode_of_word(uint32_t word, uint32_t fps, Timecode &tc);
// The word of a timecode; false when a field is out of range. Above 30
// frames a second the word cannot mark drop-frame.
bool word_of_timecode(const Timecode &tc, uint32_t fps, uint32_t &word);

} // namespace zaqgst
