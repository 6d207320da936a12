// Timecode words and frame counts.
#include "timecode.h"

#include <zaqoem/timecode.h>

namespace zaqgst {

namespace {

bool bcd(uint32_t byte, uint32_t tens_mask, uint32_t &value)
{
    uint32_t units = byte & 0xf, tens = byte >> 4 & tens_mask;
    if (units > 9)
        return false;
    value = tens * 10 + units;
    return true;
}

uint32_t to_bcd(uint32_t value) { return value / 10 << 4 | value % 10; }

// The frame digits reach 39: above 30 frames a second the board counts
// groups of frames (pairs at 50 and 60), bit 7 marking every frame of a
// group but its first.
uint32_t group_of(uint32_t fps) { return fps > 30 ? (fps + 29) / 30 : 1; }

} // namespace

bool timecode_of_word(uint32_t word, uint32_t fps, Timecode &tc)
{
    // Bits 31 (a mark), 23 and 15 carry no digit.
    Timecode t;
    const uint32_t group = group_of(fps);
    t.drop_frame = (word & KX_TIMECODE_DROPFRAME) != 0;
    if (!bcd(word >> 24 & 0xff, 0x3, t.hours) || !bcd(word >> 16 & 0xff, 0x7, t.minutes) ||
        !bcd(word >> 8 & 0xff, 0x7, t.seconds) || !bcd(word & 0xff, 0x3, t.frames))
        return false;
    t.frames = t.frames * group + ((word & KX_TIMECODE_GROUPFRAME) && group > 1 ? 1 : 0);
    if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || (fps && t.frames >= fps))
        return false;
    tc = t;
    return true;
}

bool word_of_timecode(const Timecode &tc, uint32_t fps, uint32_t &word)
{
    const uint32_t group = group_of(fps);
    if (tc.hours > 23 || tc.minutes > 59 || tc.seconds > 59 || tc.frames / group > 39)
        return false;
    word = to_bcd(tc.hours) << 24 | to_bcd(tc.minutes) << 16 | to_bcd(tc.seconds) << 8 | to_bcd(tc.frames / group) |
           (tc.frames % group ? KX_TIMECODE_GROUPFRAME : 0) | (tc.drop_frame ? KX_TIMECODE_DROPFRAME : 0);
    return true;
}

} // namespace zaqgst
