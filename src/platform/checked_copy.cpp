#include "platform/checked_copy.h"

#include "platform/fault_guard.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace kx::platform {

namespace {

// The kernel copies within the process: it checks both sides and answers a
// bad address with an error instead of a fault. `to` and `from` list the
// same number of bytes.
bool kernel_copy(const iovec *to, size_t to_count, const iovec *from, size_t from_count,
                 size_t bytes)
{
    ssize_t moved = process_vm_readv(getpid(), to, to_count, from, from_count, 0);
    return moved >= 0 && static_cast<size_t>(moved) == bytes;
}

// Pieces per kernel call.
constexpr size_t kBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;

struct Runs {
    uint8_t *to;
    size_t to_stride;
    const uint8_t *from;
    size_t from_stride, run, count;
};

void copy_runs(void *context)
{
    const Runs &r = *static_cast<const Runs *>(context);
    if (r.count == 1) {
        std::memcpy(r.to, r.from, r.run);
        return;
    }
    for (size_t i = 0; i < r.count; ++i)
        std::memcpy(r.to + i * r.to_stride, r.from + i * r.from_stride, r.run);
}

bool kernel_copy_runs(const Runs &r)
{
    iovec local[kBatch], remote[kBatch];
    for (size_t first = 0; first < r.count; first += kBatch) {
        const size_t pieces = std::min(r.count - first, kBatch);
        for (size_t i = 0; i < pieces; ++i) {
            local[i] = {r.to + (first + i) * r.to_stride, r.run};
            remote[i] = {const_cast<uint8_t *>(r.from + (first + i) * r.from_stride), r.run};
        }
        if (!kernel_copy(local, pieces, remote, pieces, pieces * r.run))
            return false;
    }
    return true;
}

// One call of the kernel moves at most what a signed size holds.
constexpr size_t kMostAtOnce = size_t{1} << 30;

bool kernel_copy_bytes(uint8_t *to, const uint8_t *from, size_t bytes)
{
    for (size_t done = 0; done < bytes;) {
        const size_t piece = std::min(bytes - done, kMostAtOnce);
        iovec local{to + done, piece};
        iovec remote{const_cast<uint8_t *>(from + done), piece};
        if (!kernel_copy(&local, 1, &remote, 1, piece))
            return false;
        done += piece;
    }
    return true;
}

// Under the fault guard where it runs (a plain copy), else through the
// kernel.
bool copy(const Runs &r)
{
    switch (run_guarded(copy_runs, const_cast<Runs *>(&r))) {
    case Guarded::done: return true;
    case Guarded::faulted: return false;
    case Guarded::unavailable: break;
    }
    return r.count == 1 ? kernel_copy_bytes(r.to, r.from, r.run) : kernel_copy_runs(r);
}

bool wraps(const void *address, size_t bytes)
{
    return reinterpret_cast<uintptr_t>(address) + bytes < reinterpret_cast<uintptr_t>(address);
}

} // namespace

bool checked_copy(void *to, const void *from, size_t bytes)
{
    if (wraps(to, bytes) || wraps(from, bytes))
        return false;
    return bytes == 0 ||
           copy({static_cast<uint8_t *>(to), 0, static_cast<const uint8_t *>(from), 0, bytes, 1});
}

bool checked_copy_runs(uint8_t *to, size_t to_stride, const uint8_t *from, size_t from_stride,
                       size_t run, size_t count)
{
    return count == 0 || run == 0 || copy({to, to_stride, from, from_stride, run, count});
}

bool checked_zero(void *to, size_t bytes)
{
    static const uint8_t zeros[4096] = {};
    const size_t whole = bytes / sizeof zeros, rest = bytes % sizeof zeros;
    auto *target = static_cast<uint8_t *>(to);
    return checked_copy_runs(target, sizeof zeros, zeros, 0, sizeof zeros, whole) &&
           checked_copy(target + whole * sizeof zeros, zeros, rest);
}

} // namespace kx::platform
