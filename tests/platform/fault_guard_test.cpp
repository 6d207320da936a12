// The library's fault guard leaves the application's own SIGSEGV handling
// as it was: faults that are not the library's reach the application's
// handler, and a handler installed after the library's is kept while bad
// host addresses still fail their transfer.
#include <zaqoem.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kHandled = 42, kHandledTooEarly = 5;
constexpr size_t kPage = 4096;

// Set just before the application's own fault: a fault the handler sees
// before that came from the library.
volatile sig_atomic_t faulting = 0;

void on_fault(int, siginfo_t *, void *) { _exit(faulting ? kHandled : kHandledTooEarly); }

[[noreturn]] void fault_on(uint8_t *page)
{
    faulting = 1;
    *static_cast<volatile uint8_t *>(page) = 1;
    _exit(2);
}

void install_own_handler()
{
    struct sigaction own = {};
    own.sa_sigaction = on_fault;
    own.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &own, nullptr);
}

// A page the process may not touch.
uint8_t *no_access_page()
{
    void *p = mmap(nullptr, kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

// Transfers from and to a page that cannot be touched: both must fail.
bool bad_transfers_fail(uint8_t *page)
{
    setenv("ZAQ_VIRTUAL", "state=none", 1);
    kx_handle kx = kx_open("PCI");
    if (!kx)
        return false;
    const bool failed = kx_memory_dma(kx, 1, page, 0x800000, kPage, nullptr) == KX_ERROR_TRANSFER &&
                        kx_memory_dma(kx, 0, page, 0x800000, kPage, nullptr) == KX_ERROR_TRANSFER;
    kx_close(kx);
    return failed;
}

// The application's handler first, then the library's guard: an
// application fault still reaches the application's handler.
[[noreturn]] void fault_after_the_guard()
{
    install_own_handler();
    uint8_t *page = no_access_page();
    if (!page || !bad_transfers_fail(page))
        _exit(1);
    fault_on(page);
}

// The library's guard first, then the application's handler: the library
// copies without its guard, and the application's handler stays.
[[noreturn]] void handler_installed_later()
{
    uint8_t *page = no_access_page();
    if (!page || !bad_transfers_fail(page))
        _exit(1);
    install_own_handler();
    if (!bad_transfers_fail(page))
        _exit(3);
    struct sigaction now = {};
    sigaction(SIGSEGV, nullptr, &now);
    if (now.sa_sigaction != on_fault)
        _exit(4);
    fault_on(page);
}

TEST(FaultGuard, LeavesTheApplicationsHandlersInCharge)
{
    // A fresh process for each: the guard is installed once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fault_after_the_guard(), ::testing::ExitedWithCode(kHandled), "");
    EXPECT_EXIT(handler_installed_later(), ::testing::ExitedWithCode(kHandled), "");
}

} // namespace
