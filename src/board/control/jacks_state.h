// The jacks state of a virtual card.
#pragma once

#include "memory/geometry.h"

#include <array>
#include <cstdint>

namespace kx::board {

// Jacks of a card: even numbers are outputs, odd numbers inputs.
constexpr unsigned kBoardJacks = 4;
// Options a jack keeps a value of its own for (see the jack commands).
constexpr unsigned kJackOptionSlots = 6;
constexpr unsigned kJackMatrixCoefficients = 18;
constexpr unsigned kJackSetupWords = 7;
constexpr int32_t kJackDefaultShare = 100;

// A jack's colour matrix as the matrix command keeps it: version 1's
// coefficients, version 2's first two words, and the extra pair both
// versions set.
struct JackMatrix {
    int32_t coefficient[kJackMatrixCoefficients] = {65536, 0, 0, 0, 65536, 0, 0, 0, 65536};
    uint32_t extra_second = 0, v2_first = 0, v2_second = 0, extra_first = 0;
};

// A jack's share of the card's memory as the memory setup sets it.
struct JackMemory {
    int32_t usage = 0; // 0 default, 1 video, 2 none
    int32_t share = kJackDefaultShare;
    int32_t setup[kJackSetupWords] = {};
};

// The bits per component of a video mode word: the library's sample-format
// table, so that the board stores what the storage geometry describes.
using memory::mode_bit_depth;

// Bytes of one stored frame: two components per pixel at the mode's depth.
inline uint32_t frame_bytes(uint32_t xsize, uint32_t ysize, uint32_t videomode)
{
    return static_cast<uint32_t>(uint64_t{xsize} * ysize * 2 * mode_bit_depth(videomode) / 8);
}

struct JackState {
    // Bit n set: the jack's own value of option slot n, else the card's.
    uint32_t option_set[kBoardJacks] = {};
    uint32_t option[kBoardJacks][kJackOptionSlots] = {};
    std::array<JackMatrix, kBoardJacks> matrix{};
    std::array<JackMemory, kBoardJacks> memory{};
};

} // namespace kx::board
