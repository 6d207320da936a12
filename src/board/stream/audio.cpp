#include "board/stream/audio.h"

#include "board/fifo/layout.h"
#include "board/memory/store.h"
#include "board/stream/pattern.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

// Samples a channel moves at a time between its plane and the interleaved
// block: whole runs copied in and out, the reordering done in local words
// (runs: channel by channel; steps: sample by sample).
constexpr uint32_t kRunSamples = 128;
constexpr size_t kRunWords = size_t{kStreamChannels} * kRunSamples;

// Writes `samples` steps to `block` from each channel's plane (nullptr: a
// silent channel).
void interleave(uint8_t *block, const uint8_t *const (&planes)[kStreamChannels], uint32_t samples)
{
    uint32_t runs[kRunWords], steps[kRunWords];
    for (uint32_t first = 0; first < samples; first += kRunSamples) {
        const uint32_t n = std::min(kRunSamples, samples - first);
        for (unsigned channel = 0; channel < kStreamChannels; ++channel) {
            uint32_t *run = runs + channel * kRunSamples;
            if (planes[channel])
                std::memcpy(run, planes[channel] + uint64_t{first} * kSampleBytes,
                            n * kSampleBytes);
            else
                std::memset(run, 0, n * kSampleBytes);
        }
        uint32_t *step = steps;
        for (uint32_t s = 0; s < n; ++s)
            for (unsigned channel = 0; channel < kStreamChannels; ++channel)
                *step++ = runs[channel * kRunSamples + s];
        std::memcpy(block + uint64_t{first} * kStepBytes, steps, n * kStepBytes);
    }
}

// Writes each channel's `samples` from the `block`'s steps to its plane.
void deinterleave(uint8_t *const (&planes)[kStreamChannels], const uint8_t *block, uint32_t samples)
{
    uint32_t runs[kRunWords], steps[kRunWords];
    for (uint32_t first = 0; first < samples; first += kRunSamples) {
        const uint32_t n = std::min(kRunSamples, samples - first);
        std::memcpy(steps, block + uint64_t{first} * kStepBytes, n * kStepBytes);
        const uint32_t *step = steps;
        for (uint32_t s = 0; s < n; ++s)
            for (unsigned channel = 0; channel < kStreamChannels; ++channel)
                runs[channel * kRunSamples + s] = *step++;
        for (unsigned channel = 0; channel < kStreamChannels; ++channel)
            std::memcpy(planes[channel] + uint64_t{first} * kSampleBytes,
                        runs + channel * kRunSamples, n * kSampleBytes);
    }
}

} // namespace

uint32_t take_cable_audio(const Card &card, const CableFrame &frame, uint8_t *block,
                          uint32_t capacity)
{
    uint32_t at = 0;
    const unsigned channels = std::min<unsigned>(frame.audio_channels, kStreamChannels);
    for (unsigned field = 0; field < 2; ++field) {
        const uint32_t samples = std::min(frame.audio_samples[field], capacity - at);
        const uint8_t *planes[kStreamChannels] = {};
        for (unsigned channel = 0; channel < channels; ++channel)
            planes[channel] = cable_bytes(card, frame, frame.audio_offset[field][channel],
                                          uint64_t{samples} * kSampleBytes);
        interleave(block + uint64_t{at} * kStepBytes, planes, samples);
        at += samples;
    }
    return at;
}

uint32_t pattern_audio_block(const RasterInfo &raster, uint64_t tick, uint8_t *block,
                             uint32_t capacity)
{
    const uint32_t samples = std::min({frame_samples(raster, tick), capacity, kMaxFrameSamples});
    int32_t plane[kMaxFrameSamples];
    for (unsigned channel = 0; channel < kStreamChannels; ++channel) {
        pattern_audio(plane, samples, channel, first_sample(raster, tick));
        for (uint32_t s = 0; s < samples; ++s)
            std::memcpy(block + s * kStepBytes + channel * kSampleBytes, &plane[s], kSampleBytes);
    }
    return samples;
}

void publish_audio(Card &card, CableFrame &frame, const uint8_t *block, uint32_t samples,
                   uint64_t planes, uint32_t plane_bytes)
{
    samples = std::min(samples, plane_bytes / kSampleBytes);
    uint8_t *out = board_bytes(card, planes, uint64_t{plane_bytes} * kStreamChannels);
    if (!block || !out)
        return;
    uint8_t *channel_planes[kStreamChannels];
    for (unsigned channel = 0; channel < kStreamChannels; ++channel) {
        channel_planes[channel] = out + channel * plane_bytes;
        frame.audio_offset[0][channel] = planes + uint64_t{channel} * plane_bytes;
    }
    deinterleave(channel_planes, block, samples);
    frame.audio_channels = kStreamChannels;
    frame.audio_samples[0] = samples;
}

} // namespace kx::board
