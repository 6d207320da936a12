// Records a family allocates for a handle and hands to the application as
// opaque pointers (queues). Every call looks its record up here before
// touching it, so a record already freed, or one of another handle, is
// refused instead of read; records the application leaves open go with the
// handle.
#pragma once

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace kx::core {

class OwnedRecords {
public:
    using Deleter = void (*)(void *);

    OwnedRecords() = default;
    OwnedRecords(const OwnedRecords &) = delete;
    OwnedRecords &operator=(const OwnedRecords &) = delete;
    ~OwnedRecords()
    {
        for (const Entry &entry : entries_)
            entry.deleter(entry.record);
    }

    // False when the table cannot grow.
    bool add(void *record, Deleter deleter)
    {
        std::lock_guard lock(mutex_);
        try {
            entries_.push_back({record, deleter});
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    bool contains(const void *record) const
    {
        std::lock_guard lock(mutex_);
        return find(record) != entries_.end();
    }

    // Takes the record out of the table without freeing it; false when it
    // was not there (so two threads closing one record cannot both free it).
    bool remove(const void *record)
    {
        std::lock_guard lock(mutex_);
        auto it = find(record);
        if (it == entries_.end())
            return false;
        entries_.erase(it);
        return true;
    }

    // Takes every record out of the table without freeing it.
    std::vector<void *> take_all()
    {
        std::lock_guard lock(mutex_);
        std::vector<void *> records;
        for (const Entry &entry : entries_)
            records.push_back(entry.record);
        entries_.clear();
        return records;
    }

private:
    struct Entry {
        void *record;
        Deleter deleter;
    };

    std::vector<Entry>::const_iterator find(const void *record) const
    {
        return std::find_if(entries_.begin(), entries_.end(),
                            [record](const Entry &entry) { return entry.record == record; });
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace kx::core
