// The timecode count: frames of a raster since midnight as a timecode
// word, and back. Drop-frame at 29.97 and 59.94 Hz (frame numbers 0 and 1
// left out at the start of every minute but each tenth, the word's bit 0x40
// set); above 30 frames a second one count per group of frames (pairs at 50
// and 60 Hz), bit 0x80 marking every frame of a group but its first. Pure:
// the library's kx_frames2tc and the virtual board count with it.
#pragma once

#include <cstdint>

namespace kx::text {

// The word of frame `frames` at `fps` frames a second (`fractional`: at
// fps x 1000/1001); the count wraps at a day, either way. 0 for fps 0.
uint32_t frames_timecode(int64_t frames, uint32_t fps, bool fractional);

// The frame a timecode word names; false when a digit is not BCD, a field
// is out of range or the label is one drop-frame counting leaves out.
bool timecode_frames(uint32_t tc, uint32_t fps, bool fractional, int64_t &frames);

} // namespace kx::text
