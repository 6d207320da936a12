// A frame's audio as the board's streams hold it: one block interleaved by
// sample step, 16 mono channels of 32-bit samples (64 bytes a step), and
// the cable's way of carrying it, one plane per channel.
#pragma once

#include "board/cable.h"
#include "board/control/raster.h"

#include <cstdint>

namespace kx::board {

constexpr unsigned kStreamChannels = kCableAudioChannels;
constexpr unsigned kSampleBytes = 4;
constexpr unsigned kStepBytes = kStreamChannels * kSampleBytes;
// The most samples a frame carries (of any rate the board runs).
constexpr uint32_t kMaxFrameSamples = 4096;

// The audio `frame` carries into `block`, at most `capacity` samples: its
// fields one after the other; channels it lacks are silent. The samples
// taken.
uint32_t take_cable_audio(const Card &card, const CableFrame &frame, uint8_t *block,
                          uint32_t capacity);

// The test pattern's tone for the frame that begins at `tick`, at most
// `capacity` samples. The samples written.
uint32_t pattern_audio_block(const RasterInfo &raster, uint64_t tick, uint8_t *block,
                             uint32_t capacity);

// Puts `samples` of `block` on `frame` for the cable: each channel's plane
// written at board offset `planes` (room for kStreamChannels planes of
// `plane_bytes`).
void publish_audio(Card &card, CableFrame &frame, const uint8_t *block, uint32_t samples,
                   uint64_t planes, uint32_t plane_bytes);

} // namespace kx::board
