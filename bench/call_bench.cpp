// The library's own cost per call: one kx_black round trip on a driver that
// answers at once, against an uncontended mutex lock/unlock pair measured
// in the same run. The ratio printed at the end is the figure to watch.
#include "instant_driver.h"
#include "ratio_reporter.h"

#include <zaqoem.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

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
