#include "fifo/hdcam_order.h"

#include <cstdint>
#include <cstring>

namespace kx::fifo {

namespace {

constexpr size_t kSample = 4;
constexpr size_t kGroupSamples = kHdcamGroupBytes / kSample;
constexpr size_t kHalfSamples = kGroupSamples / 2;
constexpr size_t kRun = 8;

// Where sample `i` of a group goes: which half, and its index there. Runs
// A and C interleave in the first half, B and D in the second.
struct Place {
    size_t half;
    size_t index;
};

constexpr Place place(size_t i)
{
    const size_t run = i / kRun, within = i % kRun;
    return {run % 2, 2 * within + run / 2};
}

// Buffers need not be aligned to their samples.
uint32_t load(const uint8_t *base, size_t index)
{
    uint32_t value;
    std::memcpy(&value, base + index * kSample, kSample);
    return value;
}

void store(uint8_t *base, size_t index, uint32_t value)
{
    std::memcpy(base + index * kSample, &value, kSample);
}

// The layout of `bytes`: whole groups, then a tail whose first `first`
// bytes end the first half and whose `second` bytes end the second.
struct Layout {
    size_t half;
    size_t groups;
    size_t done; // bytes of each half that the groups fill
    size_t first;
    size_t second;
};

Layout layout(size_t bytes)
{
    Layout l;
    l.half = bytes / 2;
    l.groups = bytes / kHdcamGroupBytes;
    l.done = l.groups * kHdcamGroupBytes / 2;
    l.first = l.half - l.done;
    l.second = bytes - l.half - l.done;
    return l;
}

} // namespace

void hdcam_mux(void *dst, const void *src, size_t bytes)
{
    if (bytes == 0)
        return;
    const Layout l = layout(bytes);
    const auto *grouped = static_cast<const uint8_t *>(src);
    uint8_t *halves[2] = {static_cast<uint8_t *>(dst), static_cast<uint8_t *>(dst) + l.half};
    for (size_t g = 0; g < l.groups; ++g)
        for (size_t i = 0; i < kGroupSamples; ++i) {
            const Place p = place(i);
            store(halves[p.half], g * kHalfSamples + p.index,
                  load(grouped + g * kHdcamGroupBytes, i));
        }
    const uint8_t *tail = grouped + 2 * l.done;
    std::memcpy(halves[0] + l.done, tail, l.first);
    std::memcpy(halves[1] + l.done, tail + l.first, l.second);
}

void hdcam_demux(void *dst, const void *src, size_t bytes)
{
    if (bytes == 0)
        return;
    const Layout l = layout(bytes);
    auto *grouped = static_cast<uint8_t *>(dst);
    const uint8_t *halves[2] = {static_cast<const uint8_t *>(src),
                                static_cast<const uint8_t *>(src) + l.half};
    for (size_t g = 0; g < l.groups; ++g)
        for (size_t i = 0; i < kGroupSamples; ++i) {
            const Place p = place(i);
            store(grouped + g * kHdcamGroupBytes, i,
                  load(halves[p.half], g * kHalfSamples + p.index));
        }
    uint8_t *tail = grouped + 2 * l.done;
    std::memcpy(tail, halves[0] + l.done, l.first);
    std::memcpy(tail + l.first, halves[1] + l.done, l.second);
}

} // namespace kx::fifo
