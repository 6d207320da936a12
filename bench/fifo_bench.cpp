// FIFO streaming costs, each beside its baseline in the same run:
//  - a play -> record loopback through the virtual board (fast clock,
//    10-bit 4:2:2, DMA and mapped mode) in frames per second, against plain
//    memcpy of the bytes the loop moves per frame between as many buffers as
//    the board's ring has; each also against streaming-store copies of the
//    same frames (x_stream_copy), the fastest copy of the machine;
//  - the library's own time per frame (getbuffer + putbuffer) on a driver
//    that answers at once, against a 60 Hz frame period;
//  - heap allocations per frame in steady state, counted by replacing
//    malloc for the whole process (the library, the board and the bench).
#include "host_buffer.h"
#include "instant_driver.h"

#include <zaqoem.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_memalign(size_t, size_t);

namespace {
std::atomic<uint64_t> allocations{0};
}

extern "C" void *malloc(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *pointer, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
extern "C" int posix_memalign(void **pointer, size_t alignment, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    *pointer = __libc_memalign(alignment, size);
    return *pointer ? 0 : ENOMEM;
}
extern "C" void *aligned_alloc(size_t alignment, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

namespace {

constexpr int kMode1080p = 0x02000000 | 58;  // 1920x1080 60p, 10 bits
constexpr int kMode2160p = 0x02000000 | 137; // 3840x2160 60p, 10 bits
constexpr double kFramePeriod60 = 1.0 / 60;

using kxbench::host_buffer;
using kxbench::HostBuffer;

// Bytes of one frame's picture in the board's 10-bit packing.
size_t picture_bytes(int mode)
{
    size_t width = mode == kMode1080p ? 1920 : 3840, height = mode == kMode1080p ? 1080 : 2160;
    return (width + 5) / 6 * 16 * height;
}

void report(benchmark::State &state, uint64_t frames, uint64_t allocated)
{
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = frames ? static_cast<double>(allocated) / static_cast<double>(frames) : 0;
}

// The virtual board in loopback, jack 0 cabled to jack 1, both FIFOs
// initialised in `bdma` mode (fast clock); `ok` false when it failed.
struct LoopbackBoard {
    static constexpr int kRequested = 8; // buffers asked for; the board may give fewer
    kx_handle kx = nullptr;
    kx_fifo *out = nullptr, *in = nullptr;
    kx_fifo_configinfo config{};
    bool ok = false;

    LoopbackBoard(int mode, int bdma)
    {
        setenv("ZAQ_VIRTUAL", "state=none,clock=fast", 1);
        kx_driver_install(nullptr, nullptr);
        if (!(kx = kx_open("PCI")))
            return;
        kx_debugoption(kx, "reset");
        kx_option_set(kx, KX_OPTION_VIDEOMODE, mode);
        // Jacks 0 and 1 take the memory the four jacks share, for longer rings.
        kx_jack_memory_info memory[4] = {};
        void *info[4] = {&memory[0], &memory[1], &memory[2], &memory[3]};
        for (int jack = 0; jack < 4; ++jack) {
            memory[jack].usage = jack < 2 ? KX_JACK_USAGE_DEFAULT : KX_JACK_USAGE_NONE;
            memory[jack].share = 100;
        }
        kx_jack_memorysetup(kx, 0, info, 4, nullptr, 0);
        ok = kx_fifo_init(kx, &out, 0, 0, bdma, 0, kRequested) == KX_OK &&
             kx_fifo_init(kx, &in, 1, 0, bdma, 0, kRequested) == KX_OK &&
             kx_fifo_configstatus(kx, out, &config) == KX_OK;
    }
    ~LoopbackBoard()
    {
        if (in)
            kx_fifo_free(kx, in);
        if (out)
            kx_fifo_free(kx, out);
        if (kx)
            kx_close(kx);
    }
};

// The buffers of the board's ring for a mode, as the loopback gets them.
int ring_buffers(int mode, int bdma)
{
    LoopbackBoard board(mode, bdma);
    return board.ok ? board.config.nbuffers : 0;
}

// The fastest copy of the machine: streaming stores, which neither read the
// destination's lines first nor leave them in the cache.
// (The buffers are page-aligned.) Elsewhere than on x86, memcpy.
void stream_copy(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    size_t at = 0;
#if defined(__x86_64__) || defined(__i386__)
    for (; at + 64 <= bytes; at += 64)
        for (size_t k = 0; k < 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + at + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at + k)));
    _mm_sfence();
#endif
    std::memcpy(dst + at, src + at, bytes - at);
}

using Copy = void (*)(uint8_t *, const uint8_t *, size_t);

// The copies a loopback makes of each frame, between buffers laid out as the
// loop's are: a host source, rings of `ring` output and input buffers (as
// many as the board's), a host sink (so the bytes come from memory, not from
// the cache, as the loop's do). DMA mode makes three (host to board, across
// the cable, board to host); mapped mode one (across the cable: the
// application works in the rings themselves).
struct CopyBound {
    size_t bytes;
    int ring, bdma;
    HostBuffer source = host_buffer(bytes), sink = host_buffer(bytes);
    std::vector<HostBuffer> outputs, inputs;
    uint64_t frames = 0;

    CopyBound(size_t frame_bytes, int ring_buffers, int dma) : bytes(frame_bytes), ring(ring_buffers), bdma(dma)
    {
        for (int i = 0; i < ring; ++i) {
            outputs.push_back(host_buffer(bytes));
            inputs.push_back(host_buffer(bytes));
        }
    }
    void frame(Copy copy)
    {
        uint8_t *output = outputs[frames % ring].get(), *input = inputs[frames % ring].get();
        if (bdma)
            copy(output, source.get(), bytes); // host -> board
        copy(input, output, bytes);            // output buffer -> input buffer
        if (bdma)
            copy(sink.get(), input, bytes); // board -> host
        benchmark::ClobberMemory();
        ++frames;
    }
    // Frames a second with streaming-store copies, over about 0.2 s.
    double stream_rate()
    {
        auto start = std::chrono::steady_clock::now();
        uint64_t first = frames;
        double elapsed = 0;
        while ((elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) < 0.2)
            frame(stream_copy);
        return static_cast<double>(frames - first) / elapsed;
    }
};

void memcpy_copy(uint8_t *dst, const uint8_t *src, size_t bytes) { std::memcpy(dst, src, bytes); }

// Each streaming benchmark's rate over that of streaming-store copies of the
// same frames between the same buffers, measured right after it.
void report_against_stream_copy(benchmark::State &state, CopyBound &bound, uint64_t frames, double seconds)
{
    double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0, stream = bound.stream_rate();
    state.counters["x_stream_copy"] = stream > 0 ? rate / stream : 0;
    state.counters["ring"] = bound.ring;
}

void MemcpyBound(benchmark::State &state, int mode, int bdma)
{
    CopyBound bound(picture_bytes(mode), ring_buffers(mode, bdma), bdma);
    if (!bound.ring) {
        state.SkipWithError("FIFO init failed");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        bound.frame(memcpy_copy);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report(state, bound.frames, 0);
    report_against_stream_copy(state, bound, bound.frames, seconds);
}
BENCHMARK_CAPTURE(MemcpyBound, 1080p_dma, kMode1080p, KX_FIFO_DMA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemcpyBound, 2160p_dma, kMode2160p, KX_FIFO_DMA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemcpyBound, 1080p_mapped, kMode1080p, KX_FIFO_MAPPED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemcpyBound, 2160p_mapped, kMode2160p, KX_FIFO_MAPPED)->Unit(benchmark::kMillisecond);

// Plays on jack 0 and records jack 1 of the virtual board, one frame each
// per iteration: in DMA mode moving the frames from and to host buffers, in
// mapped mode leaving them in the rings.
void Loopback(benchmark::State &state, int mode, int bdma)
{
    LoopbackBoard board(mode, bdma);
    if (!board.ok) {
        state.SkipWithError("FIFO init failed");
        return;
    }
    kx_handle kx = board.kx;
    kx_fifo *out = board.out, *in = board.in;
    size_t bytes = static_cast<size_t>(board.config.vbuffersize) + static_cast<size_t>(board.config.driver1);
    HostBuffer source = host_buffer(bytes), sink = host_buffer(bytes);

    auto play = [&] {
        kx_fifo_buffer *buffer = nullptr;
        if (kx_fifo_getbuffer(kx, out, &buffer, nullptr, 0) != KX_OK)
            return false;
        buffer->dma.addr = reinterpret_cast<char *>(source.get());
        buffer->dma.size = static_cast<int32_t>(bytes);
        return kx_fifo_putbuffer(kx, out, buffer, nullptr) == KX_OK;
    };
    auto record = [&] {
        kx_fifo_buffer *buffer = nullptr;
        if (kx_fifo_getbuffer(kx, in, &buffer, nullptr, 0) != KX_OK)
            return false;
        buffer->dma.addr = reinterpret_cast<char *>(sink.get());
        buffer->dma.size = static_cast<int32_t>(bytes);
        return kx_fifo_putbuffer(kx, in, buffer, nullptr) == KX_OK;
    };
    bool ok = play() && play() && kx_fifo_start(kx, out) == KX_OK && kx_fifo_start(kx, in) == KX_OK;
    // A few frames to reach the steady state: every buffer touched once.
    for (int i = 0; ok && i < 16; ++i)
        ok = record() && play();
    uint64_t frames = 0, before = allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!ok || !(ok = record() && play()))
            break;
        ++frames;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t allocated = allocations.load() - before;
    kx_fifo_info status{};
    kx_fifo_status(kx, out, &status);
    if (!ok)
        state.SkipWithError("the loopback failed");
    report(state, frames, allocated);
    state.counters["dropped"] = status.dropped;
    CopyBound bound(picture_bytes(mode), board.config.nbuffers, bdma);
    report_against_stream_copy(state, bound, frames, seconds);
}
BENCHMARK_CAPTURE(Loopback, 1080p_dma, kMode1080p, KX_FIFO_DMA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loopback, 2160p_dma, kMode2160p, KX_FIFO_DMA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loopback, 1080p_mapped, kMode1080p, KX_FIFO_MAPPED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loopback, 2160p_mapped, kMode2160p, KX_FIFO_MAPPED)->Unit(benchmark::kMillisecond);

// A driver that answers at once: a ring of 8 buffers of 1080p60 laid out in
// a mapping it owns; everything else answers 0.
constexpr uint32_t kBuffers = 8, kStride = 0x600000, kVideoBytes = 5120 * 1080, kMapBytes = 64u << 20;
uint8_t *mapping()
{
    static HostBuffer memory = host_buffer(kMapBytes);
    return memory.get();
}
uint32_t next_buffer = 0;

int ioctl_fn(void *, unsigned, void *block, unsigned, kx_driver_io *, unsigned *)
{
    auto *w = static_cast<uint32_t *>(block);
    w[3] = 0;
    if (kxbench::answer_open(w))
        return KX_DRIVER_PENDING;
    switch (w[2]) {
    case 54:
        if (w[5] == 3)
            w[7] = kBuffers;
        if (w[5] == 1) {
            w[6] = next_buffer++ % kBuffers;
            w[8] = 800 * 8;
        }
        break;
    case 79: // the mapped memory: region 2 is the driver's buffer
        if (w[7] == 10) {
            w[8] = 4096;
            w[9] = kMapBytes;
        } else if (w[7] == 6) {
            auto address = reinterpret_cast<uintptr_t>(mapping());
            w[4] = static_cast<uint32_t>(address);
            w[5] = static_cast<uint32_t>(address >> 32);
            w[6] = kMapBytes;
        }
        break;
    case 106:
        w[5] = 16;
        w[20] = 1920;
        w[21] = 1080;
        w[22] = 8;
        w[28] = 1;
        break;
    case 107: {
        uint32_t base = 4096 + w[6] * kStride;
        if (w[6] >= kBuffers) {
            w[3] = KX_ERROR_VIDEOPAGE;
            break;
        }
        uint32_t part[][2] = {{base + kVideoBytes + 0x40000, 0x4000},
                              {base + kVideoBytes + 0x48000, 0x1000},
                              {base + kVideoBytes + w[7] * 0x2000, 0x2000},
                              {base, kVideoBytes}};
        uint32_t which = w[5] <= 3 ? w[5] : 1;
        w[8] = part[which][0];
        w[9] = w[5] == 3 ? base + kVideoBytes : part[which][0];
        w[10] = part[which][1];
        w[11] = 0;
        break;
    }
    }
    return KX_DRIVER_DONE;
}

const kx_driver_ops &kInstantDriver = kxbench::instant_driver<ioctl_fn>();

// The library's share of a frame: getbuffer and putbuffer of an output FIFO
// in mapped mode, with timecodes in the info block.
void LibraryPerFrame(benchmark::State &state)
{
    kx_driver_install(&kInstantDriver, nullptr);
    kx_handle kx = kx_open("PCI");
    kx_fifo *fifo = nullptr;
    if (!kx || kx_fifo_init(kx, &fifo, 0, 0, KX_FIFO_MAPPED, 0, 8) != KX_OK) {
        state.SkipWithError("FIFO init failed");
        kx_driver_install(nullptr, nullptr);
        return;
    }
    uint32_t timecode = 0;
    auto frame = [&] {
        kx_fifo_buffer *buffer = nullptr;
        if (kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0) != KX_OK)
            return false;
        buffer->ltc_tc = static_cast<int32_t>(++timecode);
        buffer->vitc_tc = static_cast<int32_t>(timecode);
        return kx_fifo_putbuffer(kx, fifo, buffer, nullptr) == KX_OK;
    };
    bool ok = frame();
    uint64_t frames = 0, before = allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!ok || !(ok = frame()))
            break;
        ++frames;
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t allocated = allocations.load() - before;
    if (!ok)
        state.SkipWithError("a frame failed");
    report(state, frames, allocated);
    state.counters["%_of_60Hz_frame"] = frames ? 100 * elapsed / static_cast<double>(frames) / kFramePeriod60 : 0;
    kx_fifo_free(kx, fifo);
    kx_close(kx);
    kx_driver_install(nullptr, nullptr);
}
BENCHMARK(LibraryPerFrame);

} // namespace

BENCHMARK_MAIN();
