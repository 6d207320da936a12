// The repack's conversion kernels, one per supported pair of packings, and
// the instruction-set flavours they are built in. Internal to the repack;
// the tests use it to check every flavour this machine can run.
#pragma once

#include "memory/repack.h"

#include <cstddef>
#include <cstdint>

namespace kx::memory {

// Components per block of a kernel: whole groups of every packing, small
// enough that the staged values and both blocks of bytes stay in the
// first-level cache.
constexpr size_t kBlock = 768;
static_assert(kBlock % 48 == 0);

// Converts `components` components, a whole number of the pair's groups,
// taking the blocks from `runs` equal runs of the buffers in turn (1: front
// to back).
using RepackKernel = void (*)(uint8_t *dst, const uint8_t *src, size_t components, size_t runs);

// Kernels by [destination packing][source packing]; NULL where no conversion
// exists.
struct KernelTable {
    RepackKernel kernel[kPackingCount][kPackingCount];
};

// The pairs with a conversion, destination packing first.
constexpr bool pair_supported(int dst, int src)
{
    if (dst < 0 || dst >= kPackingCount || src < 0 || src >= kPackingCount)
        return false;
    constexpr uint16_t sources[kPackingCount] = {
        0b1101'0111'1111, // 0 <- 0 1 2 3 4 5 6 8 10 11
        0b0000'0100'1111, // 1 <- 0 1 2 3 6
        0b0001'1111'1111, // 2 <- 0 ... 8
        0b1111'1111'1111, // 3 <- all
        0b0000'0011'1101, // 4 <- 0 2 3 4 5
        0b0000'0011'1101, // 5 <- 0 2 3 4 5
        0b0000'0100'1111, // 6 <- 0 1 2 3 6
        0b0000'1000'1101, // 7 <- 0 2 3 7
        0b0001'0100'1111, // 8 <- 0 1 2 3 6 8
        0b0010'0000'1000, // 9 <- 3 9
        0,                // 10: none
        0,                // 11: none
    };
    return (sources[dst] >> src) & 1;
}

// The components of one group of a pair: a trailing partial group is left
// alone.
constexpr uint32_t pair_group(int dst, int src)
{
    auto ten_bit = [](int p) { return p == 1 || p == 6 || p == 8 || p == 10 || p == 11; };
    if (dst == 9 || src == 9)
        return 8;
    if (dst == 7 || src == 7)
        return 2;
    if (ten_bit(dst) || ten_bit(src))
        return 3;
    return 1;
}

// The instruction-set flavours of the kernels, slowest first: the plain
// loops vectorised for the build's target, the same loops built for SSE4.1
// (byte shuffles among it), for AVX2 with block steps of its own, and for
// AVX-512 (F, BW, VL, VBMI) with wider block steps.
enum class Flavour { baseline, sse41, avx2, avx512 };
constexpr Flavour kFlavours[] = {Flavour::baseline, Flavour::sse41, Flavour::avx2, Flavour::avx512};
// "baseline", "sse4.1", "avx2", "avx512".
const char *flavour_name(Flavour flavour);
// A flavour's kernels; NULL when this build or this processor has none.
const KernelTable *kernels_of(Flavour flavour);
// The flavour `repack` runs, and the widest vector unit the board's render
// kernels use: the fastest this processor has, or the one ZAQ_SIMD names
// (read once; a flavour the processor lacks, or an unknown name, falls back
// to the fastest).
Flavour chosen_flavour();
// Each flavour's own table, behind kernels_of.
const KernelTable &baseline_kernels();
const KernelTable *sse41_kernels();
const KernelTable *avx2_kernels();
const KernelTable *avx512_kernels();

// The kernels of a flavour are compiled for its instruction set between
// these two (after every header: nothing outside the flavour's own code may
// be built for it).
#define KX_REPACK_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define KX_REPACK_TARGET_BEGIN(isa)                                                                \
    KX_REPACK_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define KX_REPACK_TARGET_END KX_REPACK_PRAGMA(clang attribute pop)
#else
#define KX_REPACK_TARGET_BEGIN(isa)                                                                \
    KX_REPACK_PRAGMA(GCC push_options) KX_REPACK_PRAGMA(GCC target(isa))
#define KX_REPACK_TARGET_END KX_REPACK_PRAGMA(GCC pop_options)
#endif

// The repack on one table of kernels, taking blocks from `runs` runs.
int repack_with(const KernelTable &kernels, size_t runs, void *dst, size_t dst_size,
                int dst_packing, const void *src, size_t src_size, int src_packing,
                RepackTable table);

// The run counts `repack` chooses between, at run time (see repack.cpp).
constexpr size_t kRunChoices[] = {1, 2, 4};

} // namespace kx::memory
