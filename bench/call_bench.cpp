// The library's own cost per call: one kx_black round trip on a driver that
// answers at once, against an uncontended mutex lock/unlock pair measured
// in the same run. The ratio printed at the end is the figure to watch.
// While a process has one thread, locks skip their atomic instructions (the
// C library's mutex and the library's critical sections alike); the pair
// measured again with a second thread alive shows the cost of a threaded
// application.
#include "instant_driver.h"
#include "ratio_reporter.h"

#include <zaqoem.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Answers every request at once; the open request stays pending as a
// board's does.
int ioctl_fn(void *, unsigned, void *block, unsigned, kx_driver_io *, unsigned *)
{
    auto *words = static_cast<uint32_t *>(block);
    words[3] = 0;
    return kxbench::answer_open(words) ? KX_DRIVER_PENDING : KX_DRIVER_DONE;
}

const kx_driver_ops &kInstantDriver = kxbench::instant_driver<ioctl_fn>();

// A thread that waits, doing nothing, while a benchmark runs.
class SecondThread {
public:
    SecondThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              ended_.wait(lock, [this] { return end_; });
          })
    {
    }
    ~SecondThread()
    {
        {
            std::lock_guard lock(mutex_);
            end_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool end_ = false;
    std::thread thread_;
};

void MutexLockPair(benchmark::State &state)
{
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(MutexLockPair);

void BlackRoundTrip(benchmark::State &state)
{
    kx_driver_install(&kInstantDriver, nullptr);
    kx_handle kx = kx_open("PCI");
    if (!kx) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(kx_black(kx));
    kx_close(kx);
    kx_driver_install(nullptr, nullptr);
}
BENCHMARK(BlackRoundTrip);

// The process keeps its second-thread state once a thread was made: these
// run after the others.
void MutexLockPairThreaded(benchmark::State &state)
{
    SecondThread second;
    MutexLockPair(state);
}
BENCHMARK(MutexLockPairThreaded);

void BlackRoundTripThreaded(benchmark::State &state)
{
    SecondThread second;
    BlackRoundTrip(state);
}
BENCHMARK(BlackRoundTripThreaded);

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter("BlackRoundTrip", "MutexLockPair",
                                    "kx_black round trip = %.2f uncontended mutex lock pairs\n");
    reporter.add("BlackRoundTripThreaded", "MutexLockPairThreaded",
                 "with a second thread alive: %.2f uncontended mutex lock pairs\n");
    return kxbench::run_with_ratio(argc, argv, reporter);
}
