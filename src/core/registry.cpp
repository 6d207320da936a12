#include "core/registry.h"

#include "platform/barrier.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

namespace kx::core {

namespace {

// A process holds a few handles (a board has at most eight cards): calls
// search a short chain of fixed blocks without a lock. Blocks and records
// are only ever added, never freed, so no search reads freed memory;
// registering and retiring take the mutex among themselves.
constexpr size_t kSlotsPerBlock = 16;

struct Block {
    std::atomic<kx_handle> slots[kSlotsPerBlock] = {};
    std::atomic<Block *> next{nullptr};
};

struct Registry {
    std::mutex mutex;
    Block first;
    std::atomic<ThreadUses *> threads{nullptr};
};

// Constant-initialised and never destroyed: a call may run before other
// statics are made or after they are gone, and a handle may be closed from
// another static's destructor.
static_assert(std::is_trivially_destructible_v<Registry>);
constinit Registry the_registry;

Registry &registry() { return the_registry; }

std::atomic<kx_handle> *slot_of(kx_handle kx)
{
    for (Block *block = &registry().first; block;
         block = block->next.load(std::memory_order_acquire))
        for (std::atomic<kx_handle> &slot : block->slots)
            if (slot.load(std::memory_order_acquire) == kx)
                return &slot;
    return nullptr;
}

// Gives the thread's record back when the thread ends; made on its first
// call.
struct GiveBack {
    ~GiveBack()
    {
        if (own_record)
            own_record->owned.store(false, std::memory_order_release);
        own_record = nullptr;
    }
};

ThreadUses *free_or_new_record()
{
    Registry &r = registry();
    for (ThreadUses *t = r.threads.load(std::memory_order_acquire); t; t = t->next) {
        bool free = false;
        if (t->owned.compare_exchange_strong(free, true, std::memory_order_acquire))
            return t;
    }
    auto *added = new (std::nothrow) ThreadUses;
    if (!added)
        return nullptr;
    added->owned.store(true, std::memory_order_relaxed);
    std::lock_guard lock(r.mutex);
    added->next = r.threads.load(std::memory_order_relaxed);
    r.threads.store(added, std::memory_order_release);
    return added;
}

bool in_use(kx_handle kx)
{
    for (ThreadUses *t = registry().threads.load(std::memory_order_acquire); t; t = t->next)
        for (const std::atomic<kx_handle> &h : t->handles)
            if (h.load(std::memory_order_acquire) == kx)
                return true;
    return false;
}

} // namespace

constinit thread_local ThreadUses *own_record = nullptr;

ThreadUses *take_record()
{
    thread_local GiveBack give_back;
    return own_record = free_or_new_record();
}

bool registered(kx_handle kx) { return slot_of(kx) != nullptr; }

bool register_handle(kx_handle kx)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::atomic<kx_handle> *slot = slot_of(nullptr);
    if (!slot) {
        Block *last = &r.first;
        while (Block *next = last->next.load(std::memory_order_relaxed))
            last = next;
        auto *added = new (std::nothrow) Block;
        if (!added)
            return false;
        slot = &added->slots[0];
        last->next.store(added, std::memory_order_release);
    }
    slot->store(kx, std::memory_order_release);
    return true;
}

bool retire_handle(kx_handle kx)
{
    {
        std::lock_guard lock(registry().mutex);
        std::atomic<kx_handle> *slot = kx ? slot_of(kx) : nullptr;
        if (!slot)
            return false;
        slot->store(nullptr, std::memory_order_relaxed);
    }
    // After the barrier every call either saw the slot empty, or has its
    // handle published where in_use finds it.
    platform::heavy_barrier();
    // Closing is rare and a call on a handle being closed is a fault of the
    // application: polling keeps the cost off every call's path.
    while (in_use(kx))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

} // namespace kx::core
