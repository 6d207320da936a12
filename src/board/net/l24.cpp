/*
 * Converts between the board's interleaved 32-bit audio and 24-bit network payloads. For sending,
 * L24Packetiser gathers sample steps with l24_pack until a packet is full and carries the
 * remainder over to the next push. For receiving, L24Window files samples by timestamp in accept
 * and reads a span of them back in take. Before a block is read or written, fits_step checks that
 * the stream's channels lie inside one sample step.
 */
#include "board/net/l24.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kx::board::net {

namespace {

constexpr unsigned kBlockSampleBytes = 4;

// Added up as size_t so that a large first channel cannot wrap the sum. Channels 8 to 15 need a
// step of at least 16 * 4 = 64 bytes.
bool fits_step(L24Channels channels, size_t step_bytes)
{
    return channels.count >= 1 && channels.count <= kL24MaxChannels &&
           (size_t{channels.first} + channels.count) * kBlockSampleBytes <= step_bytes;
}

int32_t load_sample(const uint8_t *at)
{
    // Copied because nothing here guarantees that the block is aligned for 32-bit access.
    int32_t sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
}

void store_sample(uint8_t *at, int32_t sample) { std::memcpy(at, &sample, sizeof sample); }

// A 24-bit big-endian sample and the block's top-aligned 32-bit one.
void put_l24(uint8_t *at, int32_t sample)
{
    // The low byte is dropped: 0x12345678 goes out as 12 34 56, and get_l24 brings it back as
    // 0x12345600 with the sign still in the top bit.
    const uint32_t bits = static_cast<uint32_t>(sample);
    at[0] = static_cast<uint8_t>(bits >> 24);
    at[1] = static_cast<uint8_t>(bits >> 16);
    at[2] = static_cast<uint8_t>(bits >> 8);
}

int32_t get_l24(const uint8_t *at)
{
    return static_cast<int32_t>(uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 |
                                uint32_t{at[2]} << 8);
}

} // namespace

unsigned l24_streams(unsigned channels, L24Channels *streams, unsigned capacity)
{
    unsigned count = 0;
    // 18 channels become {0, 8}, {8, 8} and {16, 2}. Channels that would need more than `capacity`
    // streams are left out.
    for (unsigned first = 0; first < channels && count < capacity; first += kL24MaxChannels)
        streams[count++] = {first, std::min(kL24MaxChannels, channels - first)};
    return count;
}

size_t l24_pack(const uint8_t *block, size_t step_bytes, L24Channels channels, uint32_t samples,
                uint8_t *payload, size_t capacity)
{
    const size_t bytes = l24_payload_bytes(channels.count, samples);
    if (!fits_step(channels, step_bytes) || bytes > capacity)
        return 0;
    for (uint32_t s = 0; s < samples; ++s) {
        const uint8_t *step = block + s * step_bytes + channels.first * kBlockSampleBytes;
        for (unsigned c = 0; c < channels.count; ++c)
            put_l24(payload + (size_t{s} * channels.count + c) * kL24SampleBytes,
                    load_sample(step + c * kBlockSampleBytes));
    }
    return bytes;
}

uint32_t l24_unpack(const uint8_t *payload, size_t bytes, L24Channels channels, uint8_t *block,
                    size_t step_bytes, uint32_t capacity)
{
    // fits_step comes first because it rules out a count of 0, which would make the remainder a
    // division by zero.
    if (!fits_step(channels, step_bytes) || bytes % l24_payload_bytes(channels.count, 1) != 0)
        return 0;
    const uint32_t samples = static_cast<uint32_t>(
        std::min<size_t>(bytes / l24_payload_bytes(channels.count, 1), capacity));
    for (uint32_t s = 0; s < samples; ++s) {
        uint8_t *step = block + s * step_bytes + channels.first * kBlockSampleBytes;
        for (unsigned c = 0; c < channels.count; ++c)
            store_sample(step + c * kBlockSampleBytes,
                         get_l24(payload + (size_t{s} * channels.count + c) * kL24SampleBytes));
    }
    return samples;
}

// The clamp keeps a full packet inside the payload array: at most 48 * 8 * 3 = 1152 bytes.
L24Packetiser::L24Packetiser(L24Channels channels)
    : channels_{channels.first, std::clamp(channels.count, 1u, kL24MaxChannels)}
{
}

size_t L24Packetiser::push(const uint8_t *block, size_t step_bytes, uint32_t samples,
                           uint32_t timestamp, L24Packet *out, size_t capacity)
{
    if (!fits_step(channels_, step_bytes))
        return 0;
    const uint32_t expected = next_ + held_;
    // The smaller of the two wrapped differences is the distance in either direction: 998 against
    // an expected 1000 gives 2, so the run goes on with its own timestamps.
    const uint32_t off = std::min(timestamp - expected, expected - timestamp);
    if (!started_ || off > kL24Slack) {
        started_ = true;
        next_ = timestamp;
        held_ = 0;
    }
    const size_t step = l24_payload_bytes(channels_.count, 1);
    size_t written = 0;
    for (uint32_t s = 0; s < samples; ++s) {
        l24_pack(block + s * step_bytes, step_bytes, channels_, 1, packet_.payload + held_ * step,
                 step);
        // From an empty start 1602 samples make 33 packets and leave 18 held, so the next push is
        // expected 1602 after the first.
        if (++held_ < kL24PacketSamples)
            continue;
        if (written < capacity) {
            out[written] = packet_;
            out[written].timestamp = next_;
            out[written].bytes = l24_payload_bytes(channels_.count, kL24PacketSamples);
            ++written;
        }
        // Advances even when `out` was full, so that later packets keep their right timestamps.
        next_ += kL24PacketSamples;
        held_ = 0;
    }
    return written;
}

// The window is a power of two of steps, so positions stay continuous
// where the 32-bit timestamp wraps.
L24Window::L24Window(L24Channels channels, uint32_t steps)
    : channels_{channels.first, std::clamp(channels.count, 1u, kL24MaxChannels)},
      steps_(std::bit_ceil(std::max(steps, kL24PacketSamples))),
      samples_(size_t{steps_} * channels_.count), stamped_(steps_), filled_(steps_)
{
}

bool L24Window::accept(uint32_t timestamp, const uint8_t *payload, size_t bytes)
{
    const size_t step = l24_payload_bytes(channels_.count, 1);
    // A payload longer than the window would overwrite its own first samples.
    if (bytes == 0 || bytes % step != 0 || bytes / step > steps_)
        return false;
    const uint32_t samples = static_cast<uint32_t>(bytes / step);
    for (uint32_t s = 0; s < samples; ++s) {
        const uint32_t stamp = timestamp + s, at = stamp & (steps_ - 1);
        for (unsigned c = 0; c < channels_.count; ++c)
            samples_[size_t{at} * channels_.count + c] =
                get_l24(payload + s * step + c * kL24SampleBytes);
        stamped_[at] = stamp;
        filled_[at] = 1;
    }
    return true;
}

uint32_t L24Window::take(uint32_t timestamp, uint32_t samples, uint8_t *block,
                         size_t step_bytes) const
{
    if (!fits_step(channels_, step_bytes))
        return 0;
    // Steps beyond the window are neither written nor counted as missing.
    samples = std::min(samples, steps_);
    uint32_t missing = 0;
    for (uint32_t s = 0; s < samples; ++s) {
        const uint32_t stamp = timestamp + s, at = stamp & (steps_ - 1);
        // filled_ is needed because stamped_ starts as zeros, which would pass for timestamp 0.
        // Comparing the stamp rejects a sample left from another turn of the window.
        const bool present = filled_[at] && stamped_[at] == stamp;
        missing += !present;
        uint8_t *to = block + s * step_bytes + channels_.first * kBlockSampleBytes;
        for (unsigned c = 0; c < channels_.count; ++c)
            store_sample(to + c * kBlockSampleBytes,
                         present ? samples_[size_t{at} * channels_.count + c] : 0);
    }
    return missing;
}

} // namespace kx::board::net
