#include "board/stream/audio.h"

#include "board/fifo/layout.h"
#include "board/memory/store.h"
#include "board/stream/pattern.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

uint32_t take_cable_audio(const Card &card, const CableFrame &frame, uint8_t *block, uint32_t capacity)
{
    uint32_t at = 0;
    const unsigned channels = std::min<unsigned>(frame.audio_channels, kStreamChannels);
    for (unsigned field = 0; field < 2; ++field) {
        const uint32_t samples = std::min(frame.audio_samples[field], capacity - at);
        for (unsigned channel = 0; channel < kStreamChannels; ++channel) {
            const uint8_t *from =
                channel < channels
                    ? cable_bytes(card, frame, frame.audio_offset[field][channel], uint64_t{samples} * kSampleBytes)
                    : nullptr;
            for (uint32_t s = 0; s < samples; ++s) {
                uint8_t *to = block + (at + s) * kStepBytes + channel * kSampleBytes;
                if (from)
                    std::memcpy(to, from + s * kSampleBytes, kSampleBytes);
                else
                    std::memset(to, 0, kSampleBytes);
            }
        }
        at += samples;
    }
    return at;
}

uint32_t pattern_audio_block(const RasterInfo &raster, uint64_t tick, uint8_t *block, uint32_t capacity)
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

void publish_audio(Card &card, CableFrame &frame, const uint8_t *block, uint32_t samples, uint64_t planes,
                   uint32_t plane_bytes)
{
    samples = std::min(samples, plane_bytes / kSampleBytes);
    uint8_t *out = board_bytes(card, planes, uint64_t{plane_bytes} * kStreamChannels);
    if (!block || !out)
        return;
    for (unsigned channel = 0; channel < kStreamChannels; ++channel) {
        uint8_t *dest = out + channel * plane_bytes;
        for (uint32_t s = 0; s < samples; ++s)
            std::memcpy(dest + s * kSampleBytes, block + s * kStepBytes + channel * kSampleBytes, kSampleBytes);
        frame.audio_offset[0][channel] = planes + uint64_t{channel} * plane_bytes;
    }
    frame.audio_channels = kStreamChannels;
    frame.audio_samples[0] = samples;
}

} // namespace kx::board
