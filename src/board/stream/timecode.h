// The board's timecode count is the library's (text/timecode_count.h), so
// that a frame the board labels reads back as the frame kx_frames2tc names.
#pragma once

#include "text/timecode_count.h"

namespace kx::board {

using text::frames_timecode;
using text::timecode_frames;

} // namespace kx::board
