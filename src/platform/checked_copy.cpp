#include "platform/checked_copy.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace kx::platform {

namespace {

// The kernel copies within the process: it checks both sides and answers a
// bad address with an error instead of a fault. `to` and `from` list the
// same number of bytes.
bool kernel_copy(const iovec *to, size_t to_count, const iovec *from, size_t from_count, size_t bytes)
{
    ssize_t moved = process_vm_readv(getpid(), to, to_count, from, from_count, 0);
    return moved >= 0 && static_cast<size_t>(moved) == bytes;
}

// Pieces per kernel call.
constexpr size_t kBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;

} // namespace

bool checked_copy(void *to, const void *from, size_t bytes)
{
    auto *target = static_cast<uint8_t *>(to);
    const auto *source = static_cast<const uint8_t *>(from);
    if (reinterpret_cast<uintptr_t>(target) + bytes < reinterpret_cast<uintptr_t>(target) ||
        reinterpret_cast<uintptr_t>(source) + bytes < reinterpret_cast<uintptr_t>(source))
        return false;
    // One call moves at most what a signed size holds.
    constexpr size_t kMostAtOnce = size_t{1} << 30;
    for (size_t done = 0; done < bytes;) {
        const size_t piece = std::min(bytes - done, kMostAtOnce);
        iovec local{target + done, piece};
        iovec remote{const_cast<uint8_t *>(source + done), piece};
        if (!kernel_copy(&local, 1, &remote, 1, piece))
            return false;
        done += piece;
    }
    return true;
}

bool checked_copy_runs(uint8_t *to, size_t to_stride, const uint8_t *from, size_t from_stride,
                       size_t run, size_t count)
{
    iovec local[kBatch], remote[kBatch];
    for (size_t first = 0; first < count; first += kBatch) {
        const size_t pieces = std::min(count - first, kBatch);
        for (size_t i = 0; i < pieces; ++i) {
            local[i] = {to + (first + i) * to_stride, run};
            remote[i] = {const_cast<uint8_t *>(from + (first + i) * from_stride), run};
        }
        if (!kernel_copy(local, pieces, remote, pieces, pieces * run))
            return false;
    }
    return true;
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
