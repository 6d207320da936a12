// Repacking between packings: the packings' units, the supported pairs and
// the choice of kernel flavour.
#include "memory/repack.h"

#include "memory/repack_kernels.h"
#include "zaqoem/errors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "memory/repack_kernels.inc"

namespace kx::memory {

PackingUnit packing_unit(int packing)
{
    switch (packing) {
    case 0: return {1, 1};
    case 2:
    case 3: return {2, 1};
    case 4:
    case 5: return {4, 1};
    case 1:
    case 6:
    case 8:
    case 10:
    case 11: return {4, 3};
    case 7:
    case 9: return {3, 2};
    default: return {0, 0};
    }
}

uint64_t components_in(int packing, uint64_t bytes)
{
    PackingUnit unit = packing_unit(packing);
    return unit.bytes ? bytes * unit.components / unit.bytes : 0;
}

uint64_t bytes_for(int packing, uint64_t components)
{
    PackingUnit unit = packing_unit(packing);
    return unit.components ? components * unit.bytes / unit.components : 0;
}

bool repack_supported(int dst_packing, int src_packing, RepackTable table)
{
    if (table == RepackTable::second_backend && dst_packing == 3 &&
        (src_packing == 10 || src_packing == 11))
        return false;
    return pair_supported(dst_packing, src_packing);
}

const KernelTable &baseline_kernels() { return kKernels; }

const char *flavour_name(Flavour flavour)
{
    switch (flavour) {
    case Flavour::sse41: return "sse4.1";
    case Flavour::avx2: return "avx2";
    case Flavour::avx512: return "avx512";
    default: return "baseline";
    }
}

const KernelTable *kernels_of(Flavour flavour)
{
    switch (flavour) {
    case Flavour::sse41: return sse41_kernels();
    case Flavour::avx2: return avx2_kernels();
    case Flavour::avx512: return avx512_kernels();
    default: return &baseline_kernels();
    }
}

namespace {

Flavour fastest_flavour()
{
    Flavour fastest = Flavour::baseline;
    for (Flavour flavour : kFlavours)
        if (kernels_of(flavour))
            fastest = flavour;
    return fastest;
}

Flavour flavour_from_environment()
{
    const char *name = std::getenv("ZAQ_SIMD");
    for (Flavour flavour : kFlavours)
        if (name && std::strcmp(name, flavour_name(flavour)) == 0 && kernels_of(flavour))
            return flavour;
    return fastest_flavour();
}

// How many runs of the buffers a pass takes its blocks from in turn. More
// runs put more cache misses in flight, which some memory systems need to
// fill a core's bandwidth and others lose by (more streams than their
// prefetchers follow); nothing the processor reports tells which. So the
// first repacks of the process that move enough bytes to leave the cache
// try each choice in turn, timed, and the best time per byte of each decides
// for the rest of the process (another than one run only when at least 5 %
// faster). Races between threads only add samples.
class RunChoice {
public:
    static constexpr uint64_t kTrialBytes = 256 * 1024;
    static constexpr uint32_t kTrialsEach = 16;

    size_t runs(uint64_t bytes, uint32_t &trial)
    {
        size_t decided = decided_.load(std::memory_order_relaxed);
        if (decided || bytes < kTrialBytes) {
            trial = kNoTrial;
            return decided ? decided : kRunChoices[0];
        }
        trial = next_.fetch_add(1, std::memory_order_relaxed) % std::size(kRunChoices);
        return kRunChoices[trial];
    }

    void record(uint32_t trial, uint64_t bytes, std::chrono::steady_clock::duration elapsed)
    {
        if (trial == kNoTrial)
            return;
        const uint64_t picoseconds_per_kib =
            static_cast<uint64_t>(std::chrono::duration<double, std::pico>(elapsed).count() * 1024 /
                                  static_cast<double>(bytes));
        uint64_t best = best_[trial].load(std::memory_order_relaxed);
        while (picoseconds_per_kib < best &&
               !best_[trial].compare_exchange_weak(best, picoseconds_per_kib,
                                                   std::memory_order_relaxed)) {
        }
        if (samples_[trial].fetch_add(1, std::memory_order_relaxed) + 1 < kTrialsEach)
            return;
        for (const auto &samples : samples_)
            if (samples.load(std::memory_order_relaxed) < kTrialsEach)
                return;
        // One run, what prefetchers follow best, unless another is clearly
        // faster: a load that comes and goes must not decide.
        size_t winner = 0;
        uint64_t to_beat = best_[0].load(std::memory_order_relaxed) / 20 * 19;
        for (size_t k = 1; k < std::size(kRunChoices); ++k)
            if (uint64_t time = best_[k].load(std::memory_order_relaxed); time < to_beat) {
                winner = k;
                to_beat = time;
            }
        decided_.store(kRunChoices[winner], std::memory_order_relaxed);
    }

private:
    static constexpr uint32_t kNoTrial = ~uint32_t{0};
    std::atomic<size_t> decided_{0};
    std::atomic<uint32_t> next_{0};
    std::atomic<uint64_t> best_[std::size(kRunChoices)] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    std::atomic<uint32_t> samples_[std::size(kRunChoices)] = {};
};

RunChoice &run_choice()
{
    static RunChoice choice;
    return choice;
}

} // namespace

Flavour chosen_flavour()
{
    static const Flavour chosen = flavour_from_environment();
    return chosen;
}

int repack_with(const KernelTable &kernels, size_t runs, void *dst, size_t dst_size,
                int dst_packing, const void *src, size_t src_size, int src_packing,
                RepackTable table)
{
    if (!repack_supported(dst_packing, src_packing, table))
        return KX_ERROR_PROGRAM;
    uint64_t count =
        std::min(components_in(src_packing, src_size), components_in(dst_packing, dst_size));
    uint32_t group = pair_group(dst_packing, src_packing);
    count -= count % group;
    if (count)
        kernels.kernel[dst_packing][src_packing](static_cast<uint8_t *>(dst),
                                                 static_cast<const uint8_t *>(src),
                                                 static_cast<size_t>(count), runs);
    return KX_OK;
}

int repack(void *dst, size_t dst_size, int dst_packing, const void *src, size_t src_size,
           int src_packing, RepackTable table)
{
    static const KernelTable &kernels = *kernels_of(chosen_flavour());
    const uint64_t count =
        std::min(components_in(src_packing, src_size), components_in(dst_packing, dst_size));
    const uint64_t bytes = bytes_for(src_packing, count) + bytes_for(dst_packing, count);
    uint32_t trial;
    const size_t runs = run_choice().runs(bytes, trial);
    const auto start = std::chrono::steady_clock::now();
    int result =
        repack_with(kernels, runs, dst, dst_size, dst_packing, src, src_size, src_packing, table);
    if (result == KX_OK)
        run_choice().record(trial, bytes, std::chrono::steady_clock::now() - start);
    return result;
}

} // namespace kx::memory
