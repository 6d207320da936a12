// Synchronisation services the library relies on: re-entrant critical
// sections and manual-reset events, on POSIX threads and Linux futexes.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/single_threaded.h>

#if defined(__SANITIZE_THREAD__)
#define KX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KX_THREAD_SANITIZER 1
#endif
#endif
#ifdef KX_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace kx::platform {

// A critical section: a lock that its owning thread may enter again. One
// futex word and its owner: an uncontended enter and leave cost what a plain
// mutex's do (one atomic each, none while the process has a single thread);
// a recursive pthread mutex costs a third more, and every request to the
// driver pays for one.
class CriticalSection {
public:
    void enter()
    {
        const void *self = thread_tag();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        annotate_pre_lock();
        uint32_t expected = kFree;
        if (__libc_single_threaded)
            state_.store(kHeld, std::memory_order_relaxed); // no other thread to exclude
        else if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
            enter_contended();
        annotate_post_lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    void leave()
    {
        if (--depth_ != 0)
            return;
        owner_.store(nullptr, std::memory_order_relaxed);
        annotate_pre_unlock();
        // With one thread nobody can be waiting; a process never returns to
        // one thread while another could still be asleep here.
        if (__libc_single_threaded)
            state_.store(kFree, std::memory_order_relaxed);
        else if (state_.exchange(kFree, std::memory_order_release) == kHeldWaited)
            wake_one();
        annotate_post_unlock();
    }

private:
    static constexpr uint32_t kFree = 0, kHeld = 1, kHeldWaited = 2;

    // An address only the calling thread has: its identity, read with no call.
    static const void *thread_tag()
    {
        static thread_local char tag __attribute__((tls_model("initial-exec")));
        return &tag;
    }
    void enter_contended();
    void wake_one();
    // The thread sanitizer cannot see a lock made of a futex: tell it.
#ifdef KX_THREAD_SANITIZER
    void annotate_pre_lock() { __tsan_mutex_pre_lock(this, 0); }
    void annotate_post_lock() { __tsan_mutex_post_lock(this, 0, 0); }
    void annotate_pre_unlock() { __tsan_mutex_pre_unlock(this, 0); }
    void annotate_post_unlock() { __tsan_mutex_post_unlock(this, 0); }
#else
    void annotate_pre_lock() {}
    void annotate_post_lock() {}
    void annotate_pre_unlock() {}
    void annotate_post_unlock() {}
#endif

    std::atomic<uint32_t> state_{kFree};
    std::atomic<const void *> owner_{nullptr}; // only the owner writes itself here
    unsigned depth_ = 0;                       // the owner's alone
};

class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection &cs) : cs_(cs) { cs_.enter(); }
    ~CriticalSectionGuard() { cs_.leave(); }
    CriticalSectionGuard(const CriticalSectionGuard &) = delete;
    CriticalSectionGuard &operator=(const CriticalSectionGuard &) = delete;

private:
    CriticalSection &cs_;
};

// A manual-reset event kept in one 32-bit word: 0 not signalled, 1
// signalled. The word needs no creation or destruction, so an event can
// live in a caller's zeroed record.
namespace event {
constexpr uint32_t kClear = 0;
constexpr uint32_t kSignalled = 1;
constexpr uint32_t kWaiting = 2; // not signalled, with a waiter asleep on it
void set(uint32_t &word);
void wait(uint32_t &word);
// Every request resets its record's event: inline, and most resets find
// the word clear and need no atomic. A waiter already asleep keeps it at
// kWaiting.
inline void reset(uint32_t &word)
{
    uint32_t expected = kSignalled;
    if (__atomic_load_n(&word, __ATOMIC_RELAXED) != expected)
        return;
    __atomic_compare_exchange_n(&word, &expected, kClear, false, __ATOMIC_RELAXED,
                                __ATOMIC_RELAXED);
}
} // namespace event

} // namespace kx::platform
