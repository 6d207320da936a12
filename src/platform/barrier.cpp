#include "platform/barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kx::platform {

namespace {

long membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

} // namespace

// The process registers for the expedited barrier, which reaches only its
// own threads.
bool register_asymmetric()
{
    const long supported = membarrier(MEMBARRIER_CMD_QUERY);
    return supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

void heavy_barrier()
{
    // Once registered, the expedited barrier does not fail.
    if (barriers_asymmetric())
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace kx::platform
