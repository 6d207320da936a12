// Simultaneous loopback streams on one host: stream i plays jack 0 and
// records jack 1 of card i of an eight-card virtual board, in DMA mode,
// 3840x2160 10-bit 4:2:2 at 60 Hz on the real clock, each in a thread of its
// own. Reported per run of 1, 2, 4 and 8 streams: frames and drops after
// the start-up, and the CPU time of the whole process (library, board and
// bench) per stream, as a share of one core.
#include "host_buffer.h"

#include <zaqoem.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMode2160p60 = 0x02000000 | 137; // 3840x2160 60p, 10 bits
constexpr int kRing = 4;
constexpr auto kStartUp = std::chrono::seconds(1);
constexpr auto kMeasured = std::chrono::seconds(4);

using kxbench::host_buffer;
using kxbench::HostBuffer;

double cpu_seconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// What a stream counted: frames recorded, and drops of both ends.
struct Counts {
    std::atomic<uint64_t> frames{0};
    std::atomic<int64_t> dropped{0};
    std::atomic<bool> failed{false};
};

// One stream on `card` until `stop`; its counts are kept current.
void stream(int card, const std::atomic<bool> &stop, Counts &counts)
{
    kx_handle kx = kx_open(("PCI,card=" + std::to_string(card)).c_str());
    if (!kx) {
        counts.failed = true;
        return;
    }
    kx_debugoption(kx, "reset");
    kx_option_set(kx, KX_OPTION_VIDEOMODE, kMode2160p60);
    kx_fifo *out = nullptr, *in = nullptr;
    if (kx_fifo_init(kx, &out, 0, 0, KX_FIFO_DMA, 0, kRing) != KX_OK ||
        kx_fifo_init(kx, &in, 1, 0, KX_FIFO_DMA, 0, kRing) != KX_OK) {
        counts.failed = true;
        kx_close(kx);
        return;
    }
    kx_fifo_configinfo config{};
    kx_fifo_configstatus(kx, out, &config);
    const size_t bytes = static_cast<size_t>(config.vbuffersize) + static_cast<size_t>(config.driver1);
    HostBuffer source = host_buffer(bytes), sink = host_buffer(bytes);
    auto move = [&](kx_fifo *fifo, uint8_t *host) {
        kx_fifo_buffer *buffer = nullptr;
        if (kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0) != KX_OK)
            return false;
        buffer->dma.addr = reinterpret_cast<char *>(host);
        buffer->dma.size = static_cast<int32_t>(bytes);
        return kx_fifo_putbuffer(kx, fifo, buffer, nullptr) == KX_OK;
    };
    bool ok = move(out, source.get()) && move(out, source.get()) && kx_fifo_start(kx, out) == KX_OK &&
              kx_fifo_start(kx, in) == KX_OK;
    while (ok && !stop.load(std::memory_order_relaxed)) {
        ok = move(in, sink.get()) && move(out, source.get());
        kx_fifo_info played{}, recorded{};
        kx_fifo_status(kx, out, &played);
        kx_fifo_status(kx, in, &recorded);
        counts.frames.fetch_add(1, std::memory_order_relaxed);
        counts.dropped.store(played.dropped + recorded.dropped, std::memory_order_relaxed);
    }
    if (!ok)
        counts.failed = true;
    kx_fifo_free(kx, in);
    kx_fifo_free(kx, out);
    kx_close(kx);
}

void Streams(benchmark::State &state)
{
    const int streams = static_cast<int>(state.range(0));
    setenv("ZAQ_VIRTUAL", "state=none,cards=8,clock=real", 1);
    kx_driver_install(nullptr, nullptr);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<Counts> counts(static_cast<size_t>(streams));
        std::vector<std::thread> threads;
        for (int i = 0; i < streams; ++i)
            threads.emplace_back(stream, i, std::cref(stop), std::ref(counts[static_cast<size_t>(i)]));
        auto totals = [&] {
            uint64_t frames = 0;
            int64_t dropped = 0;
            for (const Counts &c : counts) {
                frames += c.frames.load();
                dropped += c.dropped.load();
            }
            return std::pair{frames, dropped};
        };
        std::this_thread::sleep_for(kStartUp);
        const auto [frames0, dropped0] = totals();
        const double cpu0 = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kMeasured);
        const auto [frames1, dropped1] = totals();
        const double cpu = cpu_seconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        for (std::thread &t : threads)
            t.join();
        bool failed = false;
        for (const Counts &c : counts)
            failed |= c.failed.load();
        if (failed)
            state.SkipWithError("a stream failed");
        state.counters["fps/stream"] = static_cast<double>(frames1 - frames0) / wall / streams;
        state.counters["drops_at_startup"] = static_cast<double>(dropped0);
        state.counters["drops_after"] = static_cast<double>(dropped1 - dropped0);
        state.counters["cpu%/stream"] = 100 * cpu / wall / streams;
    }
}
BENCHMARK(Streams)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
