// What the network jacks' streams share: random starting values for SSRCs
// and sequence numbers, the monotonic clock they pace by, and where an
// input finds the played frame of its picture.
#pragma once

#include "board/clock.h"
#include "board/net/jacks.h"
#include "board/net/rtp.h"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace kx::board::net {

// A random 32-bit word (the clock's count when the system gives none).
inline uint32_t random_word()
{
    uint32_t word = 0;
    if (getrandom(&word, sizeof word, 0) != sizeof word)
        word = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return word;
}

inline uint64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec);
}

// The frame a sender on this board's clock played that a network input
// takes: without a picture, the one before the input's tick; with one, the
// one its RTP timestamp stamps, at the input's tick nearest to that time
// when the two lie within a 90 kHz period (a sender on this board's ticks),
// at the picture's own time otherwise (a board of this host with ticks of
// its own).
struct PlayedFrame {
    uint64_t tick;
    uint64_t time_ns;
};
inline PlayedFrame played_frame(const Card &card, const NetTake &take)
{
    const uint64_t fields = std::max(take.frame.fields, 1u);
    if (!take.picture_stamped) {
        const uint64_t tick = take.tick > fields ? take.tick - fields : 0;
        return {tick, tick_time_ns(card, tick)};
    }
    const uint64_t period = field_period_ns(card), tick_ns = tick_time_ns(card, take.tick);
    const int32_t ahead = int32_t(take.picture_timestamp - rtp_timestamp(tick_ns, kVideoClockHz));
    const int64_t before_ns = -int64_t(ahead) * 1000000000 / kVideoClockHz;
    const uint64_t picture_ns =
        before_ns < int64_t(tick_ns) ? uint64_t(int64_t(tick_ns) - before_ns) : 0;
    const uint64_t back = before_ns > 0 ? (uint64_t(before_ns) + period / 2) / period : 0;
    const uint64_t tick = take.tick > back ? take.tick - back : 0, at = tick_time_ns(card, tick);
    const uint64_t apart = at > picture_ns ? at - picture_ns : picture_ns - at;
    return {tick, apart <= 1000000000 / kVideoClockHz ? at : picture_ns};
}
// An input reads the sound of such a sender from this long before the
// played frame's start, so that the packet the sender holds for the next
// frame's first samples has left.
constexpr uint64_t kAudioReadDelayNs = 10000000;

// Sleeps until the monotonic clock reads `ns`.
inline void sleep_until(uint64_t ns)
{
    const timespec due{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

} // namespace kx::board::net
