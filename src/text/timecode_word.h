// The packed-BCD timecode word HHMMSSFF, as the families that build one
// share it.
#pragma once

#include <cstdint>

namespace kx::text {

// Two BCD digits: the last two decimal digits of `value`.
constexpr uint32_t bcd2(uint32_t value) { return (value / 10 % 10) << 4 | value % 10; }

// The word of four fields, hours in the top byte, frames in the bottom one.
constexpr uint32_t timecode_word(uint32_t hours, uint32_t minutes, uint32_t seconds,
                                 uint32_t frames)
{
    return bcd2(hours) << 24 | bcd2(minutes) << 16 | bcd2(seconds) << 8 | bcd2(frames);
}

} // namespace kx::text
