// The repack's kernels built for processors with AVX-512 (F, BW, VL and
// VBMI), chosen at run time: the AVX2 block steps in their EVEX forms and
// the plain loops vectorised 64 bytes at a time.
#include "memory/repack_kernels.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KX_REPACK_AVX512 1
#if defined(__clang__)
KX_REPACK_TARGET_BEGIN("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")
#else
KX_REPACK_TARGET_BEGIN("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,prefer-vector-width=512")
#endif

#include "memory/repack_blocks_avx2.inc"
#include "memory/repack_kernels.inc"

KX_REPACK_TARGET_END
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
