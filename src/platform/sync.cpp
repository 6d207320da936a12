#include "platform/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kx::platform::event {

namespace {
long futex(uint32_t *word, int op, uint32_t value)
{
    return syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}
} // namespace

void set(uint32_t &word)
{
    __atomic_store_n(&word, 1u, __ATOMIC_RELEASE);
    futex(&word, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void reset(uint32_t &word) { __atomic_store_n(&word, 0u, __ATOMIC_RELAXED); }

bool is_set(const uint32_t &word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE) != 0; }

void wait(uint32_t &word)
{
    while (__atomic_load_n(&word, __ATOMIC_ACQUIRE) == 0) {
        // EAGAIN (the word changed) and EINTR both mean: look again.
        futex(&word, FUTEX_WAIT_PRIVATE, 0);
    }
}

} // namespace kx::platform::event
