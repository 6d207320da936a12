// Fault-sweep entries of the stream statistics: each reads the record of a
// stream made in setup; on a failure the caller's record stays as it was.
#include "hardening/sweep.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The record the call fills, pre-set so a write on failure shows, and the
// stream setup made, ended once.
class StatsCase : public kxsweep::Case {
public:
    StatsCase()
    {
        std::memset(&stats_, 0x5a, sizeof stats_);
        stats_.size = sizeof stats_;
        before_ = stats_;
    }
    void check_untouched() override { EXPECT_EQ(std::memcmp(&stats_, &before_, sizeof stats_), 0); }
    bool end_objects(kx_handle kx) override
    {
        teardown(kx);
        return true;
    }
    void teardown(kx_handle kx) override
    {
        if (made_)
            end(kx);
        made_ = false;
    }

protected:
    // Records whether setup made its stream.
    int made(int result)
    {
        made_ = result == KX_OK;
        return result;
    }
    virtual void end(kx_handle kx) = 0;
    kx_stream_stats stats_;

private:
    kx_stream_stats before_;
    bool made_ = false;
};

class FifoStatsCase : public StatsCase {
public:
    int setup(kx_handle kx) override { return made(kx_fifo_init(kx, &fifo_, 0, 0, 0, 0, 4)); }
    int call(kx_handle kx) override { return kx_fifo_stats(kx, fifo_, &stats_); }

private:
    void end(kx_handle kx) override { kx_fifo_free(kx, fifo_); }
    kx_fifo *fifo_ = nullptr;
};

class QueueStatsCase : public StatsCase {
public:
    int setup(kx_handle kx) override
    {
        return made(kx_queue_open(kx, &queue_, KX_QUEUE_VIDEOOUTPUT, 0));
    }
    int call(kx_handle kx) override { return kx_queue_stats(kx, queue_, &stats_); }

private:
    void end(kx_handle kx) override { kx_queue_close(kx, queue_); }
    kx_queue *queue_ = nullptr;
};

class DirectStatsCase : public StatsCase {
public:
    int setup(kx_handle kx) override { return made(kx_direct_init(kx, &direct_, "ZAQ", 0, 2, 0)); }
    int call(kx_handle kx) override { return kx_direct_stats(kx, direct_, &stats_); }

private:
    void end(kx_handle kx) override { kx_direct_free(kx, direct_); }
    kx_direct_handle direct_ = nullptr;
};

KX_SWEEP_CASE(kx_fifo_stats, kxsweep::kDefault, FifoStatsCase, nullptr);
KX_SWEEP_CASE(kx_queue_stats, kxsweep::kDirectHandlesOnly, QueueStatsCase, nullptr);
KX_SWEEP_CASE(kx_direct_stats, kxsweep::kDefault, DirectStatsCase, nullptr);

} // namespace
