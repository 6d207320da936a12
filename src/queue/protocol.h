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

// Words of the management request: the sub-command, the queue type, the
// sub-command's value (open: the ports, malloc: the size, free: the
// address, available: the value, cancel: the cookie) and the flags word
// (open: the queue's flags, malloc: the allocation's). Malloc answers the
// size taken, the offset in the mapping's data area and the board address.
constexpr size_t kManageSub = 4, kManageType = 5, kManageValue = 6, kManageFlags = 7;
constexpr size_t kMallocSize = 8, kMallocOffset = 9, kMallocAddress = 10;

// Word 4 of the video, audio, vertical-sync and ready requests is the queue
// type. A queued item's answer: its sequence number, the items queued, the
// board's tick (low word first for video, high word first for audio).
constexpr size_t kItemType = 4, kItemSequence = 5, kItemQueued = 6;
constexpr size_t kVideoTickLow = 8, kVideoTickHigh = 9;
constexpr size_t kAudioTickHigh = 8, kAudioTickLow = 9;

// Words of the video block before the ports: the port count, the
// timecode, argument 11, the flags, the user data (low, high), argument 16,
// the cookie, the tick asked for (high, low), argument 15.
constexpr size_t kVideoCount = 7, kVideoTimecode = 10, kVideoArg11 = 11, kVideoFlags = 12,
                 kVideoUserdataLow = 13, kVideoUserdataHigh = 14, kVideoArg16 = 15,
                 kVideoCookie = 16, kVideoTickAskedHigh = 17, kVideoTickAskedLow = 18,
                 kVideoArg15 = 37;

// Words of the audio block: the board address, the bytes, the cookie, the
// channels, argument 9, the user data (low, high).
constexpr size_t kAudioAddr = 7, kAudioSize = 10, kAudioCookie = 11, kAudioChannels = 18,
                 kAudioArg9 = 19, kAudioUserdataLow = 20, kAudioUserdataHigh = 21;

// Answer words of the ready request: the item's cookie, tick (high, low),
// status, timecode, user data (high, low) and size, then the queue's
// dropped frames and underruns.
constexpr size_t kReadyCookie = 5, kReadyTickHigh = 6, kReadyTickLow = 7, kReadyStatus = 8,
                 kReadyTimecode = 9, kReadyUserdataHigh = 10, kReadyUserdataLow = 11,
                 kReadySize = 12, kReadyDropped = 13, kReadyUnderruns = 14;

// Words of the vertical-sync wait: the syncs to wait for; the answer puts
// the field there, then the tick (high, low), per port from the given
// word the cookie, timecode and state showing, the clock (high, low), the
// queue's dropped frames and underruns.
constexpr size_t kVsyncValue = 5, kVsyncField = 5, kVsyncTickHigh = 6, kVsyncTickLow = 7,
                 kVsyncCookies = 8, kVsyncTimecodes = 20, kVsyncPortStates = 32,
                 kVsyncClockHigh = 44, kVsyncClockLow = 45, kVsyncDropped = 46,
                 kVsyncUnderruns = 47;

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
// A port's sub-record: the board address, the bytes, the port flags; the
// format's lines, storage and pitch (sent while a new format is pending)
// and its pixels per line; the four cropping values.
constexpr size_t kPortAddr = 0, kPortSize = 1, kPortFlags = 2;
constexpr size_t kPortYsize = 3, kPortStorage = 4, kPortPitch = 5, kPortXsize = 6;
constexpr size_t kPortCroppingWord = 14;

// The render step in the video block: its address, x size, y size, render
// parameter, storage and matrix type, in that order.
constexpr size_t kRenderAddr = 31, kRenderXsize = 32, kRenderYsize = 33, kRenderParameter = 34,
                 kRenderStorage = 35, kRenderMatrix = 36;

} // namespace kx::queue::protocol
