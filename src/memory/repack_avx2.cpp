// The repack's kernels built for processors with AVX2, chosen at run time.
#include "memory/repack_kernels.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KX_REPACK_AVX2 1
KX_REPACK_TARGET_BEGIN("avx2")

#include "memory/repack_blocks_avx2.inc"

#define KX_REPACK_FAST_BLOCKS 1
namespace kx::memory {
namespace {
template <int P>
struct FastBlock : FastBlocksOf<P, Avx2TenBit> {
};
} // namespace
} // namespace kx::memory

#include "memory/repack_kernels.inc"

KX_REPACK_TARGET_END
#endif

namespace kx::memory {

const KernelTable *avx2_kernels()
{
#ifdef KX_REPACK_AVX2
    if (__builtin_cpu_supports("avx2"))
        return &kKernels;
#endif
    return nullptr;
}

} // namespace kx::memory
