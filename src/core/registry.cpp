#include "core/registry.h"

#include "core/handle.h"

#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

namespace kx::core {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<kx_handle> open;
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
        r.open.insert(kx);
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
        if (r.open.erase(kx) == 0)
            return false;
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
    if (r.open.count(kx) != 0) {
        kx->uses.fetch_add(1, std::memory_order_relaxed);
        kx_ = kx;
    }
}

HandleUse::~HandleUse()
{
    if (kx_)
        kx_->uses.fetch_sub(1, std::memory_order_release);
}

} // namespace kx::core
