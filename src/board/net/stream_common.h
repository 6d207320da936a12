// What the network jacks' stream threads share: random starting values for
// SSRCs and sequence numbers, and the monotonic clock they pace by.
#pragma once

#include <sys/random.h>
#include <time.h>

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

// Where an input reads the sound and ANC of a sender on its own clock: the
// frame that began a frame before the tick's, the picture a network input
// takes once frames arrive steadily; the sound kAudioReadDelayNs earlier
// still, so that the packet the sender holds for the next frame's first
// samples has left.
inline uint64_t picture_start_ns(uint64_t tick_ns, uint64_t frame_ns)
{
    return tick_ns > frame_ns ? tick_ns - frame_ns : 0;
}
constexpr uint64_t kAudioReadDelayNs = 10000000;

// Sleeps until the monotonic clock reads `ns`.
inline void sleep_until(uint64_t ns)
{
    const timespec due{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

} // namespace kx::board::net
