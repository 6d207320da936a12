// Narrow linear pacing of a frame's packets: spread evenly over a span of
// the frame period, sent in bursts no closer than kBurstGapNs so that a
// sender sleeps between them without a system call per packet. Pure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kx::board::net {

constexpr uint64_t kBurstGapNs = 100000;
constexpr size_t kMaxBurst = 64;

struct Pacing {
    size_t packets = 0;
    uint64_t spread_ns = 0; // 0: all at once
    size_t burst = 1;

    // `packets` over `spread_ns`.
    static Pacing plan(size_t packets, uint64_t spread_ns)
    {
        const size_t burst =
            spread_ns
                ? std::clamp<size_t>(size_t(packets * kBurstGapNs / spread_ns) + 1, 1, kMaxBurst)
                : std::max<size_t>(packets, 1);
        return {packets, spread_ns, burst};
    }
    // When the burst beginning with packet `first` is due, after the start.
    uint64_t due_ns(size_t first) const { return packets ? spread_ns * first / packets : 0; }
};

} // namespace kx::board::net
