#include "platform/fault_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace kx::platform {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kSignals[] = {SIGSEGV, SIGBUS};

// Where a fault of this thread's guarded copy jumps to; null outside one.
thread_local sigjmp_buf *recovery __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction previous[2];
bool installed = false;

int index_of(int signal) { return signal == SIGBUS ? 1 : 0; }

void on_fault(int signal, siginfo_t *info, void *context)
{
    if (sigjmp_buf *to = recovery) {
        recovery = nullptr;
        siglongjmp(*to, 1);
    }
    // Not ours: as if our handler were not there.
    const struct sigaction &before = previous[index_of(signal)];
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN) {
        // Put the default back: the faulting instruction runs again and
        // ends the process as it would have without us.
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigaction(signal, &plain, nullptr);
    } else {
        before.sa_handler(signal);
    }
}

bool install()
{
    if (kSanitized)
        return false;
    struct sigaction ours = {};
    ours.sa_sigaction = on_fault;
    // No mask to restore after the jump: the signal is not blocked while
    // the handler runs.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int signal : kSignals)
        if (sigaction(signal, &ours, &previous[index_of(signal)]) != 0)
            return false;
    return true;
}

// Ours is still the handler of both signals (an application may have
// replaced it since).
bool still_ours()
{
    for (int signal : kSignals) {
        struct sigaction now;
        if (sigaction(signal, nullptr, &now) != 0 || !(now.sa_flags & SA_SIGINFO) ||
            now.sa_sigaction != on_fault)
            return false;
    }
    return true;
}

bool guard_ready()
{
    static std::once_flag once;
    std::call_once(once, [] { installed = install(); });
    return installed && still_ours();
}

} // namespace

Guarded run_guarded(void (*work)(void *), void *context)
{
    if (!guard_ready())
        return Guarded::unavailable;
    sigjmp_buf here;
    // Not saving the mask keeps the guard free of system calls.
    if (sigsetjmp(here, 0) != 0)
        return Guarded::faulted;
    recovery = &here;
    work(context);
    recovery = nullptr;
    return Guarded::done;
}

} // namespace kx::platform
