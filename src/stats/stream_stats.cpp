/*
 * Keeps one stream's statistics under a lock and copies them to callers whose record may be
 * shorter or longer than the library's. Transfers add to the record, a report overwrites the
 * board's counts in it, and the result is cut to whole fields. A caller's record has to pass
 * check_record before report or deliver, which read its size without a null check.
 */
#include "stats/stream_stats.h"

#include "zaqoem/errors.h"

#include <cstddef>
#include <cstring>
#include <ctime>

namespace kx::stats {

namespace {

constexpr uint32_t kMinSize = offsetof(kx_stream_stats, jack);

// Where each field of the record ends: a record is filled field by field.
constexpr uint32_t kFieldEnds[] = {
    offsetof(kx_stream_stats, kind),    offsetof(kx_stream_stats, jack),
    offsetof(kx_stream_stats, input),   offsetof(kx_stream_stats, frames),
    offsetof(kx_stream_stats, dropped), offsetof(kx_stream_stats, repeated),
    offsetof(kx_stream_stats, late),    offsetof(kx_stream_stats, buffered),
    offsetof(kx_stream_stats, buffers), offsetof(kx_stream_stats, dma_bytes),
    offsetof(kx_stream_stats, dma_ns),  offsetof(kx_stream_stats, last_dma_ns),
    offsetof(kx_stream_stats, tick),    sizeof(kx_stream_stats),
};

} // namespace

uint64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

int check_record(const kx_stream_stats *pstats)
{
    return pstats && pstats->size >= kMinSize ? KX_OK : KX_ERROR_PARAMETER;
}

void deliver(const kx_stream_stats &record, kx_stream_stats *pstats)
{
    uint32_t filled = 0;
    // The ends ascend, so the last one that fits wins; a size that falls inside a field is rounded
    // down to that field's start.
    for (uint32_t end : kFieldEnds)
        if (end <= pstats->size)
            filled = end;
    std::memcpy(pstats, &record, filled);
    // Set after the copy, which overwrites the caller's size with the library's own.
    pstats->size = filled;
}

void Stream::begin(uint32_t kind, int jack, bool input, int buffers)
{
    platform::CriticalSectionGuard guard(lock_);
    record_ = {};
    record_.size = sizeof record_;
    record_.kind = kind;
    record_.jack = jack;
    record_.input = input ? 1 : 0;
    record_.buffers = buffers;
}

void Stream::add_dma(uint64_t bytes, uint64_t ns)
{
    platform::CriticalSectionGuard guard(lock_);
    record_.dma_bytes += bytes;
    record_.dma_ns += ns;
    // Replaced, not summed: transfers of 5 and 7 ns leave dma_ns at 12 and last_dma_ns at 7.
    record_.last_dma_ns = ns;
}

void Stream::restart()
{
    platform::CriticalSectionGuard guard(lock_);
    // Kind, jack, input and buffers survive, so the stream need not begin again.
    record_.frames = record_.late = 0;
    record_.dma_bytes = record_.dma_ns = record_.last_dma_ns = 0;
}

kx_stream_stats Stream::snapshot() const
{
    platform::CriticalSectionGuard guard(lock_);
    return record_;
}

kx_stream_stats Stream::report(const BoardCounts &counts, kx_stream_stats *pstats)
{
    kx_stream_stats record;
    {
        platform::CriticalSectionGuard guard(lock_);
        record_.dropped = counts.dropped;
        record_.repeated = counts.repeated;
        record_.buffered = counts.buffered;
        if (counts.buffers >= 0)
            record_.buffers = counts.buffers;
        record_.tick = counts.tick;
        record = record_;
    }
    // Works on the local copy after the lock is released, so the caller's memory is not written
    // while other threads wait.
    deliver(record, pstats);
    return record;
}

} // namespace kx::stats
