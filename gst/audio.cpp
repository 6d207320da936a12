// Sample counts and the sample ring.
#include "audio.h"

#include <algorithm>
#include <cstring>

namespace zaqgst {

// Converts ticks and nanoseconds to 48 kHz sample positions, unpacks FIFO sample steps and
// implements SampleRing. Writer and reader address the ring by absolute stream position: write
// advances end_, read advances read_, and the distance between them is what room subtracts from
// the capacity. The ring takes no lock itself.
int64_t samples_before(int64_t tick, int rate_n, int rate_d)
{
    __int128 scaled = static_cast<__int128>(tick) * kAudioRate * rate_d;
    __int128 q = scaled / rate_n;
    // Division truncates towards zero, so negative ticks need one less: tick -1 at 30000/1001 is
    // -1601.6 samples, which must give -1602.
    return static_cast<int64_t>(scaled % rate_n < 0 ? q - 1 : q);
}

int64_t sample_at(uint64_t ns)
{
    return static_cast<int64_t>((static_cast<unsigned __int128>(ns) * kAudioRate + 500000000u) / 1000000000u);
}

void steps_to_interleaved(const int32_t *steps, size_t samples, unsigned channels, int32_t *out)
{
    for (size_t i = 0; i < samples; ++i)
        std::memcpy(out + i * channels, steps + i * kFifoAudioChannels, channels * sizeof(int32_t));
}

SampleRing::SampleRing(unsigned channels, size_t capacity)
    : channels_(channels), capacity_(capacity), samples_(capacity * channels)
{
}

size_t SampleRing::room() const { return capacity_ - static_cast<size_t>(end() - read_); }

size_t SampleRing::write(int64_t at, const int32_t *samples, size_t count)
{
    // If the reader has run ahead, writing resumes at its position.
    end_ = end();
    size_t taken = 0;
    if (at < end_) {
        // Late samples count as taken, so the caller does not offer them again: 20 samples at 90
        // with end_ at 100 drop 10 and store 10.
        taken = static_cast<size_t>(std::min<int64_t>(int64_t(count), end_ - at));
        dropped += taken;
        at += int64_t(taken);
    }
    for (; end_ < at && room() > 0; ++end_, ++silence)
        std::memset(slot(end_), 0, channels_ * sizeof(int32_t));
    if (end_ < at)
        return taken; // full before the jump was filled
    size_t n = std::min(count - taken, room());
    for (size_t i = 0; i < n; ++i, ++end_)
        std::memcpy(slot(end_), samples + (taken + i) * channels_, channels_ * sizeof(int32_t));
    return taken + n;
}

void SampleRing::read(int64_t at, size_t count, int32_t *steps)
{
    for (size_t i = 0; i < count; ++i) {
        int32_t *step = steps + i * kFifoAudioChannels;
        int64_t index = at + int64_t(i);
        std::memset(step, 0, kFifoAudioChannels * sizeof(int32_t));
        if (index >= read_ && index < end_)
            std::memcpy(step, slot(index), std::min(channels_, kFifoAudioChannels) * sizeof(int32_t));
        else
            ++missing;
    }
    // Written samples that the reader jumped over are counted as dropped.
    if (at > read_)
        dropped += static_cast<uint64_t>(std::max<int64_t>(0, std::min(at, end_) - read_)); // frames skipped
    // Never moves back; rereading a released range gives silence counted as missing.
    read_ = std::max(read_, at + int64_t(count));
}

} // namespace zaqgst
