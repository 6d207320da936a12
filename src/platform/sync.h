// Synchronisation services the library relies on: re-entrant critical
// sections and manual-reset events, on POSIX threads and Linux futexes.
#pragma once

#include <cstdint>
#include <mutex>

namespace kx::platform {

// A critical section: a lock that its owning thread may enter again.
class CriticalSection {
public:
    void enter() { mutex_.lock(); }
    void leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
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
void set(uint32_t &word);
void reset(uint32_t &word);
void wait(uint32_t &word);
} // namespace event

} // namespace kx::platform
