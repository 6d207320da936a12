// A 1080p matrix job on the virtual board (push an 8-bit 4:2:2 image, a
// colour matrix, pop into another buffer) against a plain loop that reads
// and writes the same bytes, measured in the same run. The ratio printed at
// the end (loop time / job time) is the figure to watch; the goal is 0.5
// or more.
#include "ratio_reporter.h"

#include <zaqoem.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 2;

void PlainLoop(benchmark::State &state)
{
    std::vector<uint8_t> source(kBytes), target(kBytes);
    for (size_t i = 0; i < kBytes; ++i)
        source[i] = static_cast<uint8_t>(i);
    for (auto _ : state) {
        const uint8_t *s = source.data();
        uint8_t *t = target.data();
        for (size_t i = 0; i < kBytes; i += 2) {
            t[i] = static_cast<uint8_t>(s[i + 1] + 1); // every byte read, every byte written
            t[i + 1] = static_cast<uint8_t>(s[i] + 2);
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void MatrixJob(benchmark::State &state)
{
    setenv("ZAQ_VIRTUAL", "state=none", 1);
    kx_handle kx = kx_open("PCI");
    kx_render_handle render = nullptr;
    if (!kx || kx_render_open(kx, &render) != KX_OK) {
        state.SkipWithError("no virtual board");
        return;
    }
    kx_render_buffer_desc_v2 desc{kWidth, kHeight, 0, 0, 0, 0};
    kx_render_buffer source = nullptr, target = nullptr;
    kx_render_malloc(kx, render, &source, 2, 0, &desc);
    kx_render_malloc(kx, render, &target, 2, 0, &desc);
    std::vector<uint8_t> pixels(kBytes, 0x80);
    kx_render_dma(kx, render, KX_DMA_TO_BOARD, source, pixels.data(), 0, static_cast<int>(kBytes), nullptr);
    const double matrix[14] = {1.1, 0, 0, 0, 0.9, 0.1, 0, 0.1, 0.9, 1, 0.01, 0, 0, 0};
    kx_render_job job = nullptr;
    kx_render_begin(kx, render, &job);
    for (auto _ : state) {
        kx_render_reuse(kx, render, job);
        kx_render_push_image(kx, render, job, source);
        kx_render_push_matrix(kx, render, job, 1, 0, matrix);
        kx_render_pop_image(kx, render, job, target);
        if (kx_render_issue(kx, render, job, nullptr) != KX_OK)
            state.SkipWithError("job failed");
    }
    kx_render_end(kx, render, job);
    kx_render_close(kx, render);
    kx_close(kx);
}

BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(MatrixJob)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter("PlainLoop", "MatrixJob",
                                    "matrix job speed: %.3fx the plain loop (goal: 0.5x or more)\n");
    return kxbench::run_with_ratio(argc, argv, reporter);
}
