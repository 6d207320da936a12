// The sound of a FIFO stream: the board's sample count of each frame and a
// ring of samples placed by their position in the stream, written by an
// audio element and read frame by frame by the element that drives the
// FIFO. Pure logic: no board and no GStreamer object in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zaqgst {

constexpr uint32_t kAudioRate = 48000;
// A FIFO buffer's audio is one block of sample steps, each the 32-bit
// samples of 16 mono channels side by side.
constexpr unsigned kFifoAudioChannels = 16;

// Samples at 48 kHz before field tick `tick` of a board ticking
// rate_n/rate_d times a second (48 kHz times the tick's time, rounded down,
// as the board numbers them): frame k at 25 Hz starts at 1920 k, at
// 29.97 Hz the frames take 1602, 1601, 1602, 1601, 1602 samples.
int64_t samples_before(int64_t tick, int rate_n, int rate_d);
// The sample nearest to `ns` nanoseconds.
int64_t sample_at(uint64_t ns);

// The first `channels` channels of `samples` FIFO sample steps, as
// interleaved samples.
void steps_to_interleaved(const int32_t *steps, size_t samples, unsigned channels, int32_t *out);

// Interleaved samples of `channels` channels, indexed by their position
// in the stream (sample 0: running time 0). The writer appends; the
// reader takes ranges in ascending order and releases what lies below.
class SampleRing {
public:
    SampleRing(unsigned channels, size_t capacity);

    unsigned channels() const { return channels_; }
    int64_t end() const { return end_ < read_ ? read_ : end_; }
    size_t room() const;
    // Writes `count` samples meant for stream position `at`; returns how
    // many it took (fewer when the ring is full). Samples below what was
    // written or read already are dropped; a jump ahead is filled with
    // silence.
    size_t write(int64_t at, const int32_t *samples, size_t count);
    // Reads [at, at + count) as FIFO sample steps (`steps`: count x 16
    // samples; channels beyond ours are silent); samples not written are
    // silence and counted missing. Everything below at + count is released.
    void read(int64_t at, size_t count, int32_t *steps);

    uint64_t missing = 0; // samples read before they were written
    uint64_t dropped = 0; // samples written too late, or twice
    uint64_t silence = 0; // samples of silence filled into jumps

private:
    int32_t *slot(int64_t index) { return &samples_[static_cast<size_t>(index % int64_t(capacity_)) * channels_]; }
    unsigned channels_;
    size_t capacity_;
    std::vector<int32_t> samples_;
    int64_t read_ = 0; // below: released
    int64_t end_ = 0;  // below: written
};

} // namespace zaqgst
