#include "platform/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace kx::platform {

namespace {

long futex(uint32_t *word, int op, uint32_t value)
{
    return syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

} // namespace

// The waiter marks the word before it sleeps, so the holder's leave knows to
// wake someone.
void CriticalSection::enter_contended()
{
    while (state_.exchange(kHeldWaited, std::memory_order_acquire) != kFree)
        futex(reinterpret_cast<uint32_t *>(&state_), FUTEX_WAIT_PRIVATE, kHeldWaited);
}

void CriticalSection::wake_one()
{
    futex(reinterpret_cast<uint32_t *>(&state_), FUTEX_WAKE_PRIVATE, 1);
}

namespace event {

// Only a word with a waiter asleep on it costs a system call to signal.
void set(uint32_t &word)
{
    if (__atomic_exchange_n(&word, kSignalled, __ATOMIC_ACQ_REL) == kWaiting)
        futex(&word, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void wait(uint32_t &word)
{
    for (;;) {
        uint32_t state = __atomic_load_n(&word, __ATOMIC_ACQUIRE);
        if (state == kSignalled)
            return;
        if (state == kClear && !__atomic_compare_exchange_n(&word, &state, kWaiting, false,
                                                            __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
            continue; // it changed: look again
        // EAGAIN (the word changed) and EINTR both mean: look again.
        futex(&word, FUTEX_WAIT_PRIVATE, kWaiting);
    }
}

} // namespace event

} // namespace kx::platform
