// A pair of memory barriers for a fast side that runs often and a slow side
// that runs rarely: a light barrier on the fast side and a heavy one on the
// slow side order each side's stores before its later loads, as two full
// barriers would. Where the system offers it (Linux membarrier), the light
// barrier costs the fast side nothing at run time and the heavy one makes
// every running thread of the process pass a full barrier; elsewhere both
// are full barriers.
#pragma once

#include <atomic>

namespace kx::platform {

// Whether the light barrier can be a compiler barrier alone; decided once.
bool register_asymmetric();
inline bool barriers_asymmetric()
{
    static const bool asymmetric = register_asymmetric();
    return asymmetric;
}

inline void light_barrier()
{
    if (barriers_asymmetric())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

void heavy_barrier();

} // namespace kx::platform
