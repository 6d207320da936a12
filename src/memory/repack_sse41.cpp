// The repack's plain loops built for processors with SSE4.1, whose byte
// shuffles let the compiler vectorise the packings that straddle bytes;
// chosen at run time where AVX2 is missing.
#include "memory/repack_kernels.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define KX_REPACK_SSE41 1
KX_REPACK_TARGET_BEGIN("sse4.1")
#include "memory/repack_kernels.inc"
KX_REPACK_TARGET_END
#endif

namespace kx::memory {

const KernelTable *sse41_kernels()
{
#ifdef KX_REPACK_SSE41
    if (__builtin_cpu_supports("sse4.1"))
        return &kKernels;
#endif
    return nullptr;
}

} // namespace kx::memory
