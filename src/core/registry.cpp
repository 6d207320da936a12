#include "core/registry.h"

#include "core/handle.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kx::core {

namespace {

// A process holds a few handles (a board has at most eight cards): a
// short list searched in place costs a call less than a hash.
struct Registry {
    std::mutex mutex;
    std::vector<kx_handle> open;
};

// Never destroyed: a handle may still be closed from another static's
// destructor.
Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

} // namespace

bool register_handle(kx_handle kx)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    try {
        r.open.push_back(kx);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool retire_handle(kx_handle kx)
{
    Registry &r = registry();
    {
        std::lock_guard lock(r.mutex);
        auto it = std::find(r.open.begin(), r.open.end(), kx);
        if (it == r.open.end())
            return false;
        *it = r.open.back();
        r.open.pop_back();
    }
    // Closing is rare and a call on a handle being closed is a fault of the
    // application: polling keeps the cost off every call's path.
    while (kx->uses.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

HandleUse::HandleUse(kx_handle kx) : kx_(nullptr)
{
    if (!kx)
        return;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (kx_handle open : r.open) {
        if (open != kx)
            continue;
        kx->uses.fetch_add(1, std::memory_order_relaxed);
        kx_ = kx;
        return;
    }
}

HandleUse::~HandleUse()
{
    if (kx_)
        kx_->uses.fetch_sub(1, std::memory_order_release);
}

} // namespace kx::core
