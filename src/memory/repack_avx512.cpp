// The repack's kernels built for processors with AVX-512 (F, BW, VL and
// VBMI), chosen at run time: the 10-bit word packings encode 64 bytes of
// words at a time with two-register byte permutations, the other block
// steps are the AVX2 ones in their EVEX forms.
#include "memory/repack_kernels.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KX_REPACK_AVX512 1
// GCC 12's AVX-512 headers trip its own uninitialised-value warnings.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__clang__)
KX_REPACK_TARGET_BEGIN("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")
#else
// 256-bit vectors for the plain loops: measured faster than 512-bit ones for
// their byte-by-byte decodes.
KX_REPACK_TARGET_BEGIN("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,prefer-vector-width=256")
#endif

#include "memory/repack_blocks_avx2.inc"

namespace kx::memory {
namespace {

// Byte permutations over two 64-byte registers (indices 64-127 take the
// second), with a mask of the bytes they set (the others are zero).
struct Permutation {
    alignas(64) uint8_t index[64];
    uint64_t mask;
};

// Encoding: 48 components (96 bytes of values) into 16 words; per word the
// pair (c0 and c1, or c2 and c1 for the packings with c0 at the top) as two
// 16-bit halves and the third component in the low half.
struct WideEncode {
    Permutation pair, third;
};

constexpr WideEncode wide_encode(bool reversed, bool swapped)
{
    WideEncode t{};
    for (int word = 0; word < 16; ++word) {
        const int first = 3 * word + (reversed ? 2 : 0), middle = 3 * word + 1;
        const int last = 3 * word + (reversed ? 0 : 2);
        for (int b = 0; b < 2; ++b) {
            const int in = swapped ? 1 - b : b;
            t.pair.index[4 * word + b] = uint8_t(2 * first + in);
            t.pair.index[4 * word + 2 + b] = uint8_t(2 * middle + in);
            t.third.index[4 * word + b] = uint8_t(2 * last + in);
        }
        t.pair.mask |= uint64_t{0xf} << (4 * word);
        t.third.mask |= uint64_t{0x3} << (4 * word);
    }
    return t;
}

template <bool Reversed, bool Swapped>
constexpr WideEncode kWideEncode = wide_encode(Reversed, Swapped);

// A 128-bit lane's bytes (the first 16 of an AVX2 table) in every lane.
inline __m512i lanes(const uint8_t *table) { return _mm512_broadcast_i32x4(load128(table)); }

inline __m512i permute(const Permutation &p, __m512i low, __m512i high)
{
    return _mm512_maskz_permutex2var_epi8(p.mask, low, _mm512_load_si512(p.index), high);
}

struct Avx512TenBit {
    // Decoding in 64-byte steps measured slower where the staged values
    // are read back at once: the AVX2 steps decode.
    template <int P, bool Swapped>
    static void decode(const uint8_t *src, uint8_t *values)
    {
        decode_block<P, Swapped>(src, values);
    }

    template <int P, bool Swapped>
    static void encode(const uint8_t *values, uint8_t *dst)
    {
        constexpr bool reversed = P == 8 || P == 10, big_endian = P == 8 || P == 11;
        const WideEncode &t = kWideEncode<reversed, Swapped>;
        const __m512i factors = _mm512_set1_epi32(reversed ? (4096 << 16 | 4) : (1024 << 16 | 1));
        for (size_t step = 0; step < kBlock / 48; ++step, values += 96, dst += 64) {
            // The last 32 bytes: a 64-byte load could run past the values.
            const __m512i low = _mm512_loadu_si512(values),
                          high = _mm512_castsi256_si512(load256(values + 64));
            const __m512i pair = _mm512_srli_epi16(permute(t.pair, low, high), 6);
            const __m512i third = _mm512_srli_epi16(permute(t.third, low, high), 6);
            __m512i word = _mm512_or_si512(_mm512_madd_epi16(pair, factors),
                                           _mm512_slli_epi32(third, reversed ? 22 : 20));
            if constexpr (big_endian)
                word = _mm512_shuffle_epi8(word, lanes(kSwap32));
            _mm512_storeu_si512(dst, word);
        }
    }
};

} // namespace
} // namespace kx::memory

#define KX_REPACK_FAST_BLOCKS 1
namespace kx::memory {
namespace {
template <int P>
struct FastBlock : FastBlocksOf<P, Avx512TenBit> {
};
} // namespace
} // namespace kx::memory

#include "memory/repack_kernels.inc"

KX_REPACK_TARGET_END
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace kx::memory {

const KernelTable *avx512_kernels()
{
#ifdef KX_REPACK_AVX512
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
        return &kKernels;
#endif
    return nullptr;
}

} // namespace kx::memory
