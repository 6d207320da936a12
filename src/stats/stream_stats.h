// The statistics record of one stream, kept by the stream's library object
// and read by the family's stats function. No driver in here: the families
// feed it what their requests answered and what their transfers took.
#pragma once

#include "platform/sync.h"
#include "zaqoem/stats.h"

#include <cstdint>

namespace kx::stats {

// Nanoseconds of the host's monotonic clock.
uint64_t monotonic_ns();

// Whether board tick `tick` lies at or after `due`, in 32-bit tick words
// that may wrap.
inline bool at_or_after(uint32_t tick, uint32_t due)
{
    return static_cast<int32_t>(tick - due) >= 0;
}

// NULL or a size below the record's first two words -> KX_ERROR_PARAMETER.
int check_record(const kx_stream_stats *pstats);

// Copies the whole fields of `record` that fit in the caller's
// `pstats->size` bytes and sets `size` to the bytes filled.
void deliver(const kx_stream_stats &record, kx_stream_stats *pstats);

// What a status request of the stream answers; a negative `buffers` keeps
// the count the stream began with.
struct BoardCounts {
    uint64_t dropped = 0, repeated = 0;
    int32_t buffered = 0, buffers = -1;
    uint64_t tick = 0;
};

// A stream's record, guarded so that a thread may read it while another
// streams.
class Stream {
public:
    void begin(uint32_t kind, int jack, bool input, int buffers);

    // Runs `change` on the record under the lock.
    template <typename Change>
    void update(Change &&change)
    {
        platform::CriticalSectionGuard guard(lock_);
        change(record_);
    }

    // One transfer of a frame: its bytes and how long it took.
    void add_dma(uint64_t bytes, uint64_t ns);
    // The counts the library keeps start again (the board's are its own).
    void restart();

    kx_stream_stats snapshot() const;
    // Takes the board's counts and fills the caller's record (checked);
    // returns the whole record it filled from.
    kx_stream_stats report(const BoardCounts &counts, kx_stream_stats *pstats);

private:
    mutable platform::CriticalSection lock_;
    kx_stream_stats record_{};
};

// Times one frame's transfers on the host's monotonic clock.
class DmaTimer {
public:
    DmaTimer() : start_(monotonic_ns()) {}
    uint64_t elapsed() const { return monotonic_ns() - start_; }

private:
    uint64_t start_;
};

} // namespace kx::stats
