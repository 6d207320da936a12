// The repack's kernels built for processors with AVX2, chosen at run time.
#include "memory/repack_kernels.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define KX_REPACK_AVX2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "memory/repack_kernels.inc"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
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
