// The library's own cost per call: one kx_black round trip on a driver that
// answers at once, against an uncontended mutex lock/unlock pair measured
// in the same run. The ratio printed at the end is the figure to watch.
#include "ratio_reporter.h"

#include <zaqoem.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

int open_fn(void *, const char *, void **device)
{
    static int dummy;
    *device = &dummy;
    return 0;
}
void close_fn(void *) {}
void cancel_fn(void *) {}

// Answers every request at once; the open request stays pending as a
// board's does.
int ioctl_fn(void *, unsigned, void *block, unsigned, kx_driver_io *, unsigned *)
{
    auto *words = static_cast<uint32_t *>(block);
    words[3] = 0;
    if (words[2] == KX_DRIVER_COMMAND_OPEN) {
        words[6] = 0x600d600d;
        return KX_DRIVER_PENDING;
    }
    return KX_DRIVER_DONE;
}

const kx_driver_ops kInstantDriver = {sizeof(kx_driver_ops), open_fn, close_fn, ioctl_fn,
                                      nullptr, nullptr, cancel_fn};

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

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter("BlackRoundTrip", "MutexLockPair",
                                    "kx_black round trip = %.2f uncontended mutex lock pairs\n");
    return kxbench::run_with_ratio(argc, argv, reporter);
}
