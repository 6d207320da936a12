// The queue requests as the library and the driver both speak them: the
// sub-commands of command 86, the block sizes and the port sub-records of
// the video block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::queue::protocol {

constexpr uint32_t kOpen = 0;
constexpr uint32_t kClose = 1;
constexpr uint32_t kFlush = 2;
constexpr uint32_t kMalloc = 3;
constexpr uint32_t kFree = 4;
constexpr uint32_t kAvailable = 5;
constexpr uint32_t kCancel = 6;

// Answer words of kAvailable: free slots, items queued, then the queue's
// dropped frames and underruns, the items ready and not yet collected, and
// the board's tick now.
constexpr size_t kAvailableFree = 7, kAvailableQueued = 8, kAvailableDropped = 9,
                 kAvailableUnderruns = 10, kAvailableReady = 11, kAvailableTick = 12;

constexpr size_t kManageBytes = 52;
constexpr size_t kVideoBytes = 732;
constexpr size_t kAudioBytes = 104;
constexpr size_t kVsyncBytes = 224;
constexpr size_t kReadyBytes = 68;

// Port e's sub-record of the video block starts at word 47 + 34 e.
constexpr size_t kFirstPortWord = 47;
constexpr size_t kPortWords = 34;
// The four cropping values in a port's sub-record.
constexpr size_t kPortCroppingWord = 14;

// The render step in the video block: its address, x size, y size, render
// parameter, storage and matrix type, in that order.
constexpr size_t kRenderAddr = 31, kRenderXsize = 32, kRenderYsize = 33, kRenderParameter = 34,
                 kRenderStorage = 35, kRenderMatrix = 36;

} // namespace kx::queue::protocol
