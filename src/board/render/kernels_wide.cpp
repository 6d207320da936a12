#include "board/render/kernels_wide.h"

#include "memory/repack_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

KX_REPACK_TARGET_BEGIN("avx2")

namespace kx::board::render {

namespace {

__m256i splat(int32_t value) { return _mm256_set1_epi32(value); }

__m256i clip(__m256i value)
{
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(value, 16), _mm256_setzero_si256()),
                            splat(255));
}

// The mean chroma of a pair: ((2 (a Cb + b Cr + offset) + cy (Y0 + Y1)) >> 1) + centre.
__m256i chroma(__m256i a, __m256i b, __m256i cy, __m256i cb, __m256i cr, __m256i offset, __m256i ysum)
{
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(a, cb), _mm256_mullo_epi32(b, cr)), offset);
    const __m256i mean =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(sum, 1), _mm256_mullo_epi32(cy, ysum)), 1);
    return clip(_mm256_add_epi32(mean, splat(kChromaCentre + kHalf)));
}

// Eight pairs at a time, one 32-bit lane each.
uint32_t matrix_pairs_avx2(const uint8_t *in, uint8_t *out, uint32_t pairs, const int32_t *c,
                           const int32_t *o)
{
    const __m256i byte = splat(0xff), middle = splat(128);
    const __m256i c0 = splat(c[0]), c1 = splat(c[1]), c2 = splat(c[2]), c3 = splat(c[3]);
    const __m256i c4 = splat(c[4]), c5 = splat(c[5]), c6 = splat(c[6]), c7 = splat(c[7]);
    const __m256i c8 = splat(c[8]);
    const __m256i luma_offset = splat(o[0] + kHalf), o1 = splat(o[1]), o2 = splat(o[2]);
    uint32_t p = 0;
    for (; p + 8 <= pairs; p += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * p));
        const __m256i cb = _mm256_sub_epi32(_mm256_and_si256(v, byte), middle);
        const __m256i y0 = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
        const __m256i cr = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte), middle);
        const __m256i y1 = _mm256_srli_epi32(v, 24);
        const __m256i luma = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(c1, cb), _mm256_mullo_epi32(c2, cr)), luma_offset);
        const __m256i ysum = _mm256_add_epi32(y0, y1);
        const __m256i u = chroma(c4, c5, c3, cb, cr, o1, ysum);
        const __m256i w = chroma(c7, c8, c6, cb, cr, o2, ysum);
        const __m256i first = clip(_mm256_add_epi32(_mm256_mullo_epi32(c0, y0), luma));
        const __m256i second = clip(_mm256_add_epi32(_mm256_mullo_epi32(c0, y1), luma));
        const __m256i packed =
            _mm256_or_si256(_mm256_or_si256(u, _mm256_slli_epi32(first, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(w, 16), _mm256_slli_epi32(second, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * p), packed);
    }
    return p;
}

} // namespace

} // namespace kx::board::render

KX_REPACK_TARGET_END

namespace kx::board::render {

uint32_t matrix_pairs_wide(const uint8_t *in, uint8_t *out, uint32_t pairs, const int32_t *c,
                           const int32_t *o)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? matrix_pairs_avx2(in, out, pairs, c, o) : 0;
}

} // namespace kx::board::render

#else

namespace kx::board::render {

uint32_t matrix_pairs_wide(const uint8_t *, uint8_t *, uint32_t, const int32_t *, const int32_t *)
{
    return 0;
}

} // namespace kx::board::render

#endif
