// The records a family has handed out and not yet taken back, so that a
// call can tell a live record from a freed or foreign pointer without
// touching the memory behind it. Records still live when the set goes (a
// handle closed with them open) are released by the function each was
// added with.
#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace kx::core {

class LiveSet {
public:
    using Release = void (*)(const void *record);

    LiveSet() = default;
    LiveSet(const LiveSet &) = delete;
    LiveSet &operator=(const LiveSet &) = delete;
    ~LiveSet()
    {
        for (const Entry &entry : take())
            entry.release(entry.record);
    }

    void add(const void *record, Release release)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({record, release});
    }
    // False when `record` was not live.
    bool remove(const void *record)
    {
        std::lock_guard lock(mutex_);
        auto it = find(record);
        if (it == entries_.end())
            return false;
        entries_.erase(it);
        return true;
    }
    bool contains(const void *record) const
    {
        std::lock_guard lock(mutex_);
        return const_cast<LiveSet *>(this)->find(record) != entries_.end();
    }
    // Every live record, the set left empty.
    std::vector<const void *> take_all()
    {
        std::vector<const void *> records;
        for (const Entry &entry : take())
            records.push_back(entry.record);
        return records;
    }

private:
    struct Entry {
        const void *record;
        Release release;
    };

    std::vector<Entry>::iterator find(const void *record)
    {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry &e) { return e.record == record; });
    }
    std::vector<Entry> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace kx::core
