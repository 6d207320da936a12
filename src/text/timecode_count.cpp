#include "text/timecode_count.h"

#include "text/timecode_word.h"
#include "zaqoem/timecode.h"

#include <algorithm>

namespace kx::text {

namespace {

// Drop-frame counting: 2 labels left out a minute, but in each tenth; a day
// is 24 x 6 ten-minute blocks.
constexpr int64_t kDropped = 2, kPerMinute = 60 * 30 - kDropped,
                  kPerBlock = 10 * 60 * 30 - 9 * kDropped;
constexpr int64_t kBlocksPerDay = 24 * 6;

// How a rate counts: frames per count, counts a second, drop-frame.
struct Count {
    uint32_t group, fps;
    bool drop;
};

Count count_of(uint32_t fps, bool fractional)
{
    const uint32_t group = std::max(1u, (fps + 29) / 30);
    return {group, fps / group, fractional && fps / group == 30};
}

int64_t counts_per_day(const Count &count)
{
    return count.drop ? kBlocksPerDay * kPerBlock : int64_t{count.fps} * 86400;
}

} // namespace

uint32_t frames_timecode(int64_t frames, uint32_t fps, bool fractional)
{
    if (fps == 0)
        return 0;
    const Count rate = count_of(fps, fractional);
    const int64_t day = counts_per_day(rate) * rate.group;
    frames %= day;
    if (frames < 0)
        frames += day;
    const uint32_t mark = frames % rate.group ? KX_TIMECODE_GROUPFRAME : 0u;
    int64_t count = frames / rate.group;
    if (rate.drop) {
        const int64_t block = count / kPerBlock, rest = count % kPerBlock;
        count += 9 * kDropped * block +
                 (rest > kDropped ? kDropped * ((rest - kDropped) / kPerMinute) : 0);
    }
    const int64_t seconds = count / rate.fps;
    return timecode_word(static_cast<uint32_t>(seconds / 3600 % 24),
                         static_cast<uint32_t>(seconds / 60 % 60),
                         static_cast<uint32_t>(seconds % 60),
                         static_cast<uint32_t>(count % rate.fps)) |
           (rate.drop ? KX_TIMECODE_DROPFRAME : 0u) | mark;
}

bool timecode_frames(uint32_t tc, uint32_t fps, bool fractional, int64_t &frames)
{
    if (fps == 0)
        return false;
    const Count rate = count_of(fps, fractional);
    const bool later_in_group = rate.group > 1 && (tc & KX_TIMECODE_GROUPFRAME);
    tc &= ~(KX_TIMECODE_MARK | KX_TIMECODE_DROPFRAME |
            (rate.group > 1 ? KX_TIMECODE_GROUPFRAME : 0u));
    auto field = [tc](int shift, uint32_t &value) {
        uint32_t high = tc >> (shift + 4) & 0xf, low = tc >> shift & 0xf;
        value = high * 10 + low;
        return high <= 9 && low <= 9;
    };
    uint32_t hours, minutes, seconds, frame;
    bool bcd = field(24, hours) && field(16, minutes) && field(8, seconds) && field(0, frame);
    if (!bcd || hours > 23 || minutes > 59 || seconds > 59 || frame >= rate.fps)
        return false;
    if (rate.drop && seconds == 0 && frame < kDropped && minutes % 10 != 0)
        return false;
    int64_t count = ((int64_t{hours} * 60 + minutes) * 60 + seconds) * rate.fps + frame;
    if (rate.drop) {
        const int64_t total_minutes = int64_t{hours} * 60 + minutes;
        count -= kDropped * (total_minutes - total_minutes / 10);
    }
    frames = count * rate.group + (later_in_group ? 1 : 0);
    return true;
}

} // namespace kx::text
