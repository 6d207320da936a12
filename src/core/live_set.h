// The records a family has handed out and not yet taken back, so that a
// call can tell a live record from a freed or foreign pointer without
// touching the memory behind it.
#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace kx::core {

class LiveSet {
public:
    void add(const void *record)
    {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    // False when `record` was not live.
    bool remove(const void *record)
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(records_.begin(), records_.end(), record);
        if (it == records_.end())
            return false;
        records_.erase(it);
        return true;
    }
    // Every live record, the set left empty.
    std::vector<const void *> take_all()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(records_, {});
    }
    bool contains(const void *record) const
    {
        std::lock_guard lock(mutex_);
        return std::find(records_.begin(), records_.end(), record) != records_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<const void *> records_;
};

} // namespace kx::core
