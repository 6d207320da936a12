#include "platform/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace kx::platform::event {

namespace {

// The word's states: not signalled, signalled, not signalled with a waiter
// asleep on it. Only the last one costs a system call to signal.
constexpr uint32_t kClear = 0;
constexpr uint32_t kSignalled = 1;
constexpr uint32_t kWaiting = 2;

long futex(uint32_t *word, int op, uint32_t value)
{
    return syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

} // namespace

void set(uint32_t &word)
{
    if (__atomic_exchange_n(&word, kSignalled, __ATOMIC_ACQ_REL) == kWaiting)
        futex(&word, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void reset(uint32_t &word)
{
    // A waiter already asleep keeps the word at kWaiting. Most resets find
    // the word clear and need no atomic exchange.
    uint32_t expected = kSignalled;
    if (__atomic_load_n(&word, __ATOMIC_RELAXED) != expected)
        return;
    __atomic_compare_exchange_n(&word, &expected, kClear, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

void wait(uint32_t &word)
{
    for (;;) {
        uint32_t state = __atomic_load_n(&word, __ATOMIC_ACQUIRE);
        if (state == kSignalled)
            return;
        if (state == kClear &&
            !__atomic_compare_exchange_n(&word, &state, kWaiting, false, __ATOMIC_ACQUIRE,
                                         __ATOMIC_ACQUIRE))
            continue; // it changed: look again
        // EAGAIN (the word changed) and EINTR both mean: look again.
        futex(&word, FUTEX_WAIT_PRIVATE, kWaiting);
    }
}

} // namespace kx::platform::event
