// Audio as ST 2110-30 streams: L24 payloads (24-bit big-endian linear PCM,
// channels interleaved, 48 kHz) of 1 ms packets, at most 8 channels a
// stream, further channels in further streams. The board's side is an
// audio block of 32-bit samples with the 24 bits at the top, interleaved by
// sample step. Pure: no driver, no sockets; every write is checked against
// the size it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::board::net {

constexpr unsigned kL24SampleBytes = 3;
constexpr unsigned kL24MaxChannels = 8;
constexpr uint32_t kL24PacketSamples = 48; // 1 ms at 48 kHz

// The channels of the block one stream carries.
struct L24Channels {
    unsigned first = 0;
    unsigned count = 0; // 1 to kL24MaxChannels
};

// Splits `channels` channels into streams of at most 8, in order; returns
// the streams written (at most `capacity`).
unsigned l24_streams(unsigned channels, L24Channels *streams, unsigned capacity);

// Bytes of a payload of `samples` steps of `channels` channels.
constexpr size_t l24_payload_bytes(unsigned channels, uint32_t samples)
{
    return size_t{channels} * kL24SampleBytes * samples;
}

// Writes `samples` steps of `block` (steps `step_bytes` apart, 4-byte
// samples) as the payload of stream `channels`; returns the bytes written,
// 0 when they do not fit `capacity` or a channel lies outside the step.
size_t l24_pack(const uint8_t *block, size_t step_bytes, L24Channels channels, uint32_t samples,
                uint8_t *payload, size_t capacity);

// Reads a payload into `block` at stream `channels` of each step, at most
// `capacity` steps; returns the steps read, 0 when the payload is not a
// whole number of steps or a channel lies outside the step.
uint32_t l24_unpack(const uint8_t *payload, size_t bytes, L24Channels channels, uint8_t *block,
                    size_t step_bytes, uint32_t capacity);

// One 1 ms packet's payload and the timestamp of its first sample.
struct L24Packet {
    uint32_t timestamp = 0;
    size_t bytes = 0;
    uint8_t payload[kL24PacketSamples * kL24MaxChannels * kL24SampleBytes] = {};
};

// Cuts one stream's samples into 1 ms packets, holding what is left of a
// frame's audio for the next: frames of 1601 or 1602 samples still make
// packets of 48 whose timestamps run on without a gap.
class L24Packetiser {
public:
    explicit L24Packetiser(L24Channels channels);

    // Takes `samples` steps of `block`, the first stamped `timestamp`, and
    // writes the packets they complete to `out` (at most `capacity`; the
    // samples of packets beyond it are not sent). A timestamp more than
    // kL24Slack samples off the run's next starts a new run, and the
    // samples held from the old one are dropped. Returns the packets written.
    size_t push(const uint8_t *block, size_t step_bytes, uint32_t samples, uint32_t timestamp,
                L24Packet *out, size_t capacity);

    static constexpr uint32_t kL24Slack = 2;

private:
    L24Channels channels_;
    bool started_ = false;
    uint32_t next_ = 0; // the timestamp of the first sample held
    uint32_t held_ = 0;
    L24Packet packet_;
};

// The samples of one received stream by RTP timestamp, for the window of
// the last `steps` timestamps: packets land where their timestamps say, in
// whatever order they come, a duplicate lands on its own samples, and a
// sample no packet brought reads as silence and counts as missing.
class L24Window {
public:
    L24Window(L24Channels channels, uint32_t steps);

    // Takes in a payload stamped `timestamp`; false (nothing kept) when it
    // is not a whole number of steps of the stream or longer than the window.
    bool accept(uint32_t timestamp, const uint8_t *payload, size_t bytes);

    // Writes the `samples` steps from `timestamp` on into `block` at the
    // stream's channels; returns how many of them no packet brought (those
    // are written as silence). At most the window's length is read.
    uint32_t take(uint32_t timestamp, uint32_t samples, uint8_t *block, size_t step_bytes) const;

    L24Channels channels() const { return channels_; }

private:
    L24Channels channels_;
    uint32_t steps_;
    std::vector<int32_t> samples_;  // steps_ x channels_.count
    std::vector<uint32_t> stamped_; // the timestamp each step holds
    std::vector<uint8_t> filled_;   // whether the step was ever written
};

} // namespace kx::board::net
