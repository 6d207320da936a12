// The handles open in this process. A call looks its handle up here and
// holds a use of it while it runs; kx_close takes the handle out first and
// frees it only once no call uses it any more. So a closed or never-opened
// handle is refused, and nothing is read through it.
#pragma once

#include "platform/barrier.h"
#include "zaqoem/types.h"

#include <atomic>

namespace kx::core {

// Makes an opened handle known; false when the registry cannot grow.
bool register_handle(kx_handle kx);

// Takes the handle out, so that no call can begin on it, then waits until
// the calls already running on it have ended; false when it was not there
// (never opened, or closed before).
bool retire_handle(kx_handle kx);

// The handles the calls of one thread use, published for kx_close to see.
// A call writes its handle here with a plain store and a light barrier;
// kx_close pays for the heavy one (platform/barrier.h), so a call costs no
// atomic read-modify-write. Records are never freed: a thread that ends
// gives its record to the next thread that needs one.
constexpr unsigned kNesting = 16; // distinct handles of calls nested in one thread

struct alignas(64) ThreadUses {
    std::atomic<kx_handle> handles[kNesting] = {};
    unsigned depth = 0; // the owning thread's alone
    std::atomic<bool> owned{false};
    ThreadUses *next = nullptr; // set before the record is published
};

// The calling thread's record, or null before its first call. Static TLS:
// read with a plain load on every call (constinit: no initialisation check).
extern thread_local constinit ThreadUses *own_record __attribute__((tls_model("initial-exec")));

// The record of a thread's first call (null when none can be made).
ThreadUses *take_record();

// Whether `kx` is open.
bool registered(kx_handle kx);

// A call's use of its handle, false when the handle is not open. Uses end
// in the reverse order of their start, as scopes do.
class HandleUse {
public:
    // The handle is published first, then looked up: either the lookup
    // sees it registered and kx_close, looking after its barrier, sees it in
    // use, or the lookup sees it gone and the call is refused.
    explicit HandleUse(kx_handle kx)
    {
        if (!kx)
            return;
        ThreadUses *t = own_record ? own_record : take_record();
        if (!t)
            return;
        for (unsigned i = 0; i < t->depth; ++i)
            if (t->handles[i].load(std::memory_order_relaxed) == kx) {
                held_ = true; // an enclosing call of this thread holds it
                return;
            }
        if (t->depth == kNesting)
            return;
        t->handles[t->depth].store(kx, std::memory_order_relaxed);
        ++t->depth;
        platform::light_barrier();
        if (registered(kx)) {
            uses_ = t;
            held_ = true;
        } else {
            unpublish(t); // the thread's record names only handles it holds
        }
    }
    ~HandleUse()
    {
        if (uses_)
            unpublish(uses_);
    }
    HandleUse(const HandleUse &) = delete;
    HandleUse &operator=(const HandleUse &) = delete;
    explicit operator bool() const { return held_; }

private:
    static void unpublish(ThreadUses *t)
    {
        --t->depth;
        t->handles[t->depth].store(nullptr, std::memory_order_release);
    }

    ThreadUses *uses_ = nullptr; // set when this use published the handle
    bool held_ = false;
};

} // namespace kx::core
