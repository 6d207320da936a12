// The repack on a 4K frame (3840 x 2160, two components per pixel as in
// 4:2:2): every supported pair against a plain loop that reads the same
// source bytes once and writes the same destination bytes once, measured
// alternately in one benchmark so that both see the same machine. The
// "speed" counter is the plain loop's time over the kernel's (the goal is at
// least 0.9). When libavcodec is found, the 16-bit <-> 10-bit kernels are
// measured the same way against its v210 encoder and decoder on the same
// frame, and so are the public calls kx_host2kx and kx_kx2host of the frame
// (on the virtual board, and on a driver whose DMA costs the processor
// nothing); then the big transfers split across threads against one thread.
// ZAQ_SIMD=avx2 (sse4.1, baseline) measures a flavour as processors
// without the wider ones run it.
#include "instant_driver.h"
#include "memory/repack.h"
#include "memory/repack_kernels.h"

#include <zaqoem.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef ZAQOEM_BENCH_LIBAVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}
#endif

namespace {

using kx::memory::bytes_for;
using kx::memory::repack;

constexpr int kWidth = 3840, kHeight = 2160;
constexpr size_t kComponents = size_t{kWidth} * kHeight * 2;

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

// Page-aligned, touched (so that no page fault is timed), random bytes.
Buffer make_buffer(size_t bytes)
{
    size_t rounded = (bytes + 4095) / 4096 * 4096 + 4096;
    Buffer buffer(static_cast<uint8_t *>(std::aligned_alloc(4096, rounded)));
    std::mt19937_64 random(bytes);
    for (size_t i = 0; i < rounded; i += 8) {
        uint64_t v = random();
        std::memcpy(buffer.get() + i, &v, 8);
    }
    return buffer;
}

// Reads `src_bytes` once and writes `dst_bytes` once, in step, a chunk at a
// time, doing nothing else: the memory traffic of a conversion without one.
void same_traffic(uint8_t *__restrict dst, size_t dst_bytes, const uint8_t *__restrict src, size_t src_bytes)
{
    constexpr size_t kChunk = 4096; // destination bytes per step
    size_t steps = dst_bytes / kChunk;
    size_t src_chunk = src_bytes / steps / 64 * 64;
    uint64_t acc[8] = {};
    for (size_t s = 0; s < steps; ++s) {
        const uint8_t *from = src + s * src_chunk;
        for (size_t i = 0; i < src_chunk; i += 64)
            for (int k = 0; k < 8; ++k) {
                uint64_t v;
                std::memcpy(&v, from + i + 8 * k, 8);
                acc[k] ^= v;
            }
        uint8_t *to = dst + s * kChunk;
        for (size_t i = 0; i < kChunk; i += 64)
            for (int k = 0; k < 8; ++k)
                std::memcpy(to + i + 8 * k, &acc[k], 8);
    }
    benchmark::DoNotOptimize(acc);
}

using Step = std::function<void()>;

// Reads a buffer three times the size of the last-level cache, so that
// each timed step starts from the same cold cache, as a frame arriving
// for transfer does, whatever the step before left behind.
void evict_caches()
{
    constexpr size_t kBytes = size_t{96} << 20;
    static Buffer scratch = make_buffer(kBytes);
    uint64_t sum = 0;
    for (size_t i = 0; i < kBytes; i += 64)
        sum += scratch[i];
    benchmark::DoNotOptimize(sum);
}

// Runs `candidate` and `reference` alternately, each from a cold cache; the
// benchmark's time is the
// candidate's, "speed" the reference's best time over the candidate's best
// (above 1: the candidate is faster), "speed_mean" the same on the means.
void race(benchmark::State &state, const Step &candidate, const Step &reference, size_t bytes_moved)
{
    using Clock = std::chrono::steady_clock;
    double best_candidate = 1e30, best_reference = 1e30, sum_candidate = 0, sum_reference = 0;
    for (auto _ : state) {
        evict_caches();
        auto t0 = Clock::now();
        reference();
        auto t1 = Clock::now();
        evict_caches();
        auto t2 = Clock::now();
        candidate();
        auto t3 = Clock::now();
        double r = std::chrono::duration<double>(t1 - t0).count();
        double c = std::chrono::duration<double>(t3 - t2).count();
        best_reference = std::min(best_reference, r);
        best_candidate = std::min(best_candidate, c);
        sum_reference += r;
        sum_candidate += c;
        state.SetIterationTime(c);
    }
    state.counters["speed"] = best_reference / best_candidate;
    state.counters["speed_mean"] = sum_reference / sum_candidate;
    state.counters["GB/s"] = double(bytes_moved) / best_candidate / 1e9;
}

struct Frames {
    Buffer src[kx::memory::kPackingCount], dst[kx::memory::kPackingCount];
    Frames()
    {
        for (int p = 0; p < kx::memory::kPackingCount; ++p) {
            src[p] = make_buffer(bytes_for(p, kComponents));
            dst[p] = make_buffer(bytes_for(p, kComponents));
        }
    }
};

Frames &frames()
{
    static Frames f;
    return f;
}

// The repack as the library runs it, or on one flavour's kernels.
Step kernel_step(int dst, int src, const kx::memory::KernelTable *kernels = nullptr)
{
    return [dst, src, kernels] {
        size_t d = bytes_for(dst, kComponents), s = bytes_for(src, kComponents);
        if (kernels)
            kx::memory::repack_with(*kernels, 1, frames().dst[dst].get(), d, dst, frames().src[src].get(), s, src,
                                    kx::memory::RepackTable::standard);
        else
            repack(frames().dst[dst].get(), d, dst, frames().src[src].get(), s, src);
        benchmark::ClobberMemory();
    };
}

void pair_against_plain_loop(benchmark::State &state, int dst, int src, const kx::memory::KernelTable *kernels)
{
    size_t d = bytes_for(dst, kComponents), s = bytes_for(src, kComponents);
    Step plain = [dst, src, d, s] {
        same_traffic(frames().dst[dst].get(), d, frames().src[src].get(), s);
        benchmark::ClobberMemory();
    };
    race(state, kernel_step(dst, src, kernels), plain, d + s);
}

// One transfer split into `threads` ranges of whole groups, each repacked
// on a thread started for it, as a library without threads of its own would
// have to.
void pair_split_across_threads(benchmark::State &state, int dst, int src, int threads)
{
    size_t d = bytes_for(dst, kComponents), s = bytes_for(src, kComponents);
    uint32_t group = kx::memory::pair_group(dst, src) * 256;
    Step split = [=] {
        std::vector<std::thread> workers;
        size_t share = kComponents / threads / group * group;
        for (int t = 0; t < threads; ++t) {
            size_t first = t * share, count = t + 1 == threads ? kComponents - first : share;
            workers.emplace_back([=] {
                repack(frames().dst[dst].get() + bytes_for(dst, first), bytes_for(dst, count), dst,
                       frames().src[src].get() + bytes_for(src, first), bytes_for(src, count), src);
            });
        }
        for (auto &w : workers)
            w.join();
        benchmark::ClobberMemory();
    };
    race(state, split, kernel_step(dst, src), d + s);
}

#ifdef ZAQOEM_BENCH_LIBAVCODEC

void no_free(void *, uint8_t *) {}

// The v210 encoder writing into one buffer kept for the whole run, so that
// it pays for no allocation and no page fault, as the repack does not.
struct V210Encoder {
    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    Buffer out = make_buffer(bytes_for(6, kComponents) + AV_INPUT_BUFFER_PADDING_SIZE);

    static int fixed_buffer(AVCodecContext *c, AVPacket *pkt, int)
    {
        auto *self = static_cast<V210Encoder *>(c->opaque);
        pkt->buf = av_buffer_create(self->out.get(), pkt->size + AV_INPUT_BUFFER_PADDING_SIZE, no_free, nullptr, 0);
        pkt->data = pkt->buf ? pkt->buf->data : nullptr;
        return pkt->buf ? 0 : AVERROR(ENOMEM);
    }

    V210Encoder()
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_V210);
        context = avcodec_alloc_context3(codec);
        context->width = kWidth;
        context->height = kHeight;
        context->pix_fmt = AV_PIX_FMT_YUV422P10;
        context->time_base = {1, 25};
        context->thread_count = 1;
        context->opaque = this;
        context->get_encode_buffer = fixed_buffer;
        if (avcodec_open2(context, codec, nullptr) < 0)
            std::abort();
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV422P10;
        frame->width = kWidth;
        frame->height = kHeight;
        if (av_frame_get_buffer(frame, 64) < 0)
            std::abort();
        std::mt19937 random(10);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < kHeight; ++y) {
                auto *line = reinterpret_cast<uint16_t *>(frame->data[plane] + y * frame->linesize[plane]);
                for (int x = 0; x < (plane ? kWidth / 2 : kWidth); ++x)
                    line[x] = uint16_t(random() & 0x3ff);
            }
        packet = av_packet_alloc();
    }
    void encode()
    {
        if (avcodec_send_frame(context, frame) < 0 || avcodec_receive_packet(context, packet) < 0)
            std::abort();
        av_packet_unref(packet);
    }
};

struct V210Decoder {
    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    Buffer in = make_buffer(bytes_for(6, kComponents) + AV_INPUT_BUFFER_PADDING_SIZE);

    V210Decoder()
    {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_V210);
        context = avcodec_alloc_context3(codec);
        context->width = kWidth;
        context->height = kHeight;
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0)
            std::abort();
        // A valid v210 frame: the repack's own 10-bit packing of random samples.
        repack(in.get(), bytes_for(6, kComponents), 6, frames().src[3].get(), bytes_for(3, kComponents), 3);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        size_t size = bytes_for(6, kComponents);
        packet->buf = av_buffer_create(in.get(), size + AV_INPUT_BUFFER_PADDING_SIZE, no_free, nullptr, 0);
        packet->data = in.get();
        packet->size = int(size);
    }
    void decode()
    {
        if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0)
            std::abort();
        av_frame_unref(frame);
    }
};

Step v210_step(int dst)
{
    static V210Encoder encoder;
    static V210Decoder decoder;
    bool encoding = dst != 2 && dst != 3;
    return encoding ? Step([] { encoder.encode(); }) : Step([] { decoder.decode(); });
}

void pair_against_v210(benchmark::State &state, int dst, int src)
{
    race(state, kernel_step(dst, src), v210_step(dst), bytes_for(dst, kComponents) + bytes_for(src, kComponents));
}

// The virtual board's frame store at 3840 x 2160, 10 bits (stored as three
// components per little-endian word, packing 6), opened once. Its transfers
// are processor copies through the kernel, standing in for a DMA engine.
kx_handle virtual_board_4k()
{
    static kx_handle kx = [] {
        setenv("ZAQ_VIRTUAL", "state=none", 1);
        kx_driver_install(nullptr, nullptr);
        kx_handle h = kx_open("PCI");
        if (!h || kx_option_set(h, KX_OPTION_VIDEOMODE, 0x02000000 | 137) != KX_OK)
            std::abort();
        return h;
    }();
    return kx;
}

// A driver with the same frame store whose reads and writes move nothing, as
// a board's DMA engine costs the processor nothing: the library's own share
// of a call.
int dma_board_ioctl(void *, unsigned, void *block, unsigned, kx_driver_io *, unsigned *)
{
    constexpr unsigned kRaster = 42, kRegion = 49;
    auto *w = static_cast<uint32_t *>(block);
    w[3] = 0;
    if (kxbench::answer_open(w))
        return KX_DRIVER_PENDING;
    if (w[2] == kRaster) {
        w[10] = 0;
        w[11] = kWidth;
        w[12] = kHeight;
        w[26] = 0x3f;
        w[29] = 0x600;
    } else if (w[2] == kRegion) {
        w[7] = w[8] = 0x1000000;
        w[9] = static_cast<uint32_t>(bytes_for(6, kComponents));
        w[10] = 0;
    }
    return KX_DRIVER_DONE;
}

kx_handle dma_board_4k()
{
    static kx_handle kx = [] {
        kx_driver_install(&kxbench::instant_driver<dma_board_ioctl, true>(), nullptr);
        kx_handle h = kx_open("PCI");
        kx_driver_install(nullptr, nullptr);
        if (!h)
            std::abort();
        return h;
    }();
    return kx;
}

// The whole public call, kx_host2kx or kx_kx2host of one frame with the
// caller's 16-bit data, against FFmpeg's v210 encoder or decoder.
void call_against_v210(benchmark::State &state, int caller_packing, bool to_board, bool virtual_board)
{
    kx_handle kx = virtual_board ? virtual_board_4k() : dma_board_4k();
    const int datasize = caller_packing == 3 ? KX_DATASIZE_16BIT_LITTLE : KX_DATASIZE_16BIT_BIG;
    const int size = static_cast<int>(bytes_for(caller_packing, kComponents));
    uint8_t *caller = to_board ? frames().src[caller_packing].get() : frames().dst[caller_packing].get();
    Step call = [=] {
        int result = to_board ? kx_host2kx(kx, caller, size, kWidth, kHeight, 0, 1, datasize)
                              : kx_kx2host(kx, caller, size, kWidth, kHeight, 0, 1, datasize);
        if (result != KX_OK)
            std::abort();
        benchmark::ClobberMemory();
    };
    race(state, call, v210_step(to_board ? 6 : caller_packing),
         bytes_for(6, kComponents) + bytes_for(caller_packing, kComponents));
}

#endif

std::string pair_name(int dst, int src) { return std::to_string(dst) + "<-" + std::to_string(src); }

} // namespace

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("repack kernels", kx::memory::flavour_name(kx::memory::chosen_flavour()));
    // As the library runs it, then every other flavour this processor has,
    // as processors without the wider ones get it.
    using Flavour = std::pair<const kx::memory::KernelTable *, std::string>;
    std::vector<Flavour> flavours{{nullptr, "/vs_plain_loop"}};
    for (kx::memory::Flavour flavour : kx::memory::kFlavours)
        if (flavour != kx::memory::chosen_flavour() && kx::memory::kernels_of(flavour))
            flavours.emplace_back(kx::memory::kernels_of(flavour),
                                  std::string("/") + kx::memory::flavour_name(flavour) + "_vs_plain_loop");
    for (const auto &[kernels, suffix] : flavours)
        for (int dst = 0; dst < kx::memory::kPackingCount; ++dst)
            for (int src = 0; src < kx::memory::kPackingCount; ++src)
                if (kx::memory::repack_supported(dst, src))
                    benchmark::RegisterBenchmark(("Repack4K/" + pair_name(dst, src) + suffix).c_str(),
                                                 pair_against_plain_loop, dst, src, kernels)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
#ifdef ZAQOEM_BENCH_LIBAVCODEC
    // The 16-bit <-> 10-bit (three components in a 32-bit word) kernels.
    const int v210_pairs[][2] = {{6, 3}, {6, 2}, {8, 3}, {8, 2}, {3, 6}, {2, 6}, {3, 8}, {2, 8}, {3, 10}, {3, 11}};
    for (auto [dst, src] : v210_pairs)
        benchmark::RegisterBenchmark(("Repack4K/" + pair_name(dst, src) + "/vs_ffmpeg_v210").c_str(), pair_against_v210,
                                     dst, src)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    // The public calls, on the virtual board and on a driver whose DMA costs
    // the processor nothing.
    for (auto [board, virtual_board] : {std::pair{"virtual_board", true}, std::pair{"dma_board", false}})
        for (int caller : {3, 2})
            for (bool to_board : {true, false}) {
                std::string pair = to_board ? "kx_host2kx/6<-" + std::to_string(caller)
                                            : "kx_kx2host/" + std::to_string(caller) + "<-6";
                benchmark::RegisterBenchmark(("Call4K/" + pair + "/" + board + "_vs_ffmpeg_v210").c_str(),
                                             call_against_v210, caller, to_board, virtual_board)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
#endif
    const int split_pairs[][2] = {{6, 3}, {3, 6}, {0, 3}, {3, 0}};
    for (auto [dst, src] : split_pairs)
        for (int threads : {2, 4, 8})
            benchmark::RegisterBenchmark(
                ("Repack4K/" + pair_name(dst, src) + "/threads:" + std::to_string(threads) + "_vs_one").c_str(),
                pair_split_across_threads, dst, src, threads)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
