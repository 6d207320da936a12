// The board's 8-bit 4:2:2 matrix on AVX2 and AVX-512 (F and BW).
#include "board/render/kernels_wide.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

KX_REPACK_TARGET_BEGIN("avx2")
namespace kx::board::render::avx2 {

// The packs interleave four pairs per 128-bit lane as u, first luma, v,
// second luma, four of each; the shuffle puts them back in pair order.
alignas(16) constexpr uint8_t kPairOrder[16] = {0, 4, 8,  12, 1, 5, 9,  13,
                                                2, 6, 10, 14, 3, 7, 11, 15};

struct Ops {
    typedef uint32_t U __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    static constexpr uint32_t kPairs = 8;
    static U codes(I u, I first, I v, I second)
    {
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(__m256i(u), __m256i(first)),
                                                  _mm256_packs_epi32(__m256i(v), __m256i(second)));
        return U(_mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(_mm_load_si128(
                                                reinterpret_cast<const __m128i *>(kPairOrder)))));
    }
};

#include "board/render/matrix_pairs.inc"

} // namespace kx::board::render::avx2
KX_REPACK_TARGET_END

// GCC 12's AVX-512 headers trip its own uninitialised-value warnings.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
KX_REPACK_TARGET_BEGIN("avx2,avx512f,avx512bw")
namespace kx::board::render::avx512 {

struct Ops {
    typedef uint32_t U __attribute__((vector_size(64)));
    typedef int32_t I __attribute__((vector_size(64)));
    static constexpr uint32_t kPairs = 16;
    static U codes(I u, I first, I v, I second)
    {
        const __m512i order = _mm512_broadcast_i32x4(
            _mm_load_si128(reinterpret_cast<const __m128i *>(avx2::kPairOrder)));
        return U(_mm512_shuffle_epi8(
            _mm512_packus_epi16(_mm512_packs_epi32(__m512i(u), __m512i(first)),
                                _mm512_packs_epi32(__m512i(v), __m512i(second))),
            order));
    }
};

#include "board/render/matrix_pairs.inc"

} // namespace kx::board::render::avx512
KX_REPACK_TARGET_END
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace kx::board::render {

uint32_t matrix_pairs_wide(memory::Flavour flavour, const uint8_t *in, uint8_t *out, uint32_t pairs,
                           const int32_t *c, const int32_t *o)
{
    if (!memory::kernels_of(flavour)) // the processor lacks it
        return 0;
    if (flavour == memory::Flavour::avx512)
        return avx512::matrix_pairs_vector<avx512::Ops>(in, out, pairs, c, o);
    if (flavour == memory::Flavour::avx2)
        return avx2::matrix_pairs_vector<avx2::Ops>(in, out, pairs, c, o);
    return 0;
}

} // namespace kx::board::render

#else

namespace kx::board::render {

uint32_t matrix_pairs_wide(memory::Flavour, const uint8_t *, uint8_t *, uint32_t, const int32_t *,
                           const int32_t *)
{
    return 0;
}

} // namespace kx::board::render

#endif
