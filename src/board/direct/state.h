// The direct service of a virtual card: per jack, the frames of the
// instance in board memory and what became of them.
#pragma once

#include <cstdint>

namespace kx::board {

enum class DirectSlotState : uint32_t {
    free = 0,
    filling,  // display: handed out for the host to fill
    queued,   // display: filled, waiting for its tick
    playing,  // display: on the output now
    held,     // display: played, kept unchanged while the cable may read it
    captured, // record: holds a frame of the input
    reading,  // record: handed out for the host to read
};

struct DirectSlot {
    DirectSlotState state;
    uint32_t timecode;
    uint64_t offset;        // board memory of the frame: part 1, then part 2
    uint64_t tick;          // display: due / played at; record: captured at
    uint32_t audio_samples; // samples of the frame's audio, behind its picture
};

struct DirectJack {
    static constexpr unsigned kSlots = 4;
    uint32_t active;
    uint32_t no_signal;
    uint32_t size[2]; // bytes of the frame's two parts
    uint32_t xsize, ysize, mode;
    uint32_t key;         // the connection the jack's frames belong to
    uint64_t handed_tick; // record: the tick of the last frame handed out
    uint64_t dropped;
    uint64_t frames;
    uint64_t repeated; // display: frame ticks that showed the last frame again
    uint64_t events;   // frames the jack saw, for the every-n-th faults
    DirectSlot slots[kSlots];
};

struct DirectState {
    static constexpr unsigned kJacks = 16;
    DirectJack jacks[kJacks] = {};
};

} // namespace kx::board
