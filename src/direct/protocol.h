// The Direct API's request layouts, shared by the library and the virtual
// board: the sub-requests of the direct service (command 150), its status
// (command 151) and the chunked DMA of frame parts. No driver in here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::direct::protocol {

constexpr unsigned kServiceBytes = 64;
constexpr unsigned kStatusBytes = 104;

// Word 4 of both requests is the jack; word 5 of the service request is the
// sub-request code.
constexpr size_t kJackWord = 4, kSubWord = 5;

// Sub-request codes.
enum Sub : uint32_t {
    kStop = 1,   // the jack's direct service ends: its frames are released
    kAudio = 3,  // the audio part of the frame in word 14
    kCommit = 4, // the frame in word 14 is transferred: played (display) or released (record)
    kParts = 6,  // board offsets and sizes of the frame in word 14
    kFrame = 7,  // the next frame to fill (display) or read (record)
};

// Words of the frame request (sub-request 7). Request: the buffer index,
// the caller's flags, the tick asked for (0: the next), and the frame's
// geometry as the library computed it. Reply: the frame's tick and clock,
// the board's tick now, the frame's slot and timecode. The commit's reply
// has the tick now too.
namespace frame {
constexpr size_t kIndex = 6, kFlags = 7, kWhen = 8;
constexpr size_t kSize1 = 9, kSize2 = 10, kXsize = 11, kYsize = 12, kMode = 13;
constexpr size_t kTick = 9, kClockHigh = 10, kClockLow = 11, kNow = 12, kSlot = 14, kTimecode = 15;
} // namespace frame

// Reply of sub-request 6 (and 3, first part only).
namespace parts {
constexpr size_t kOffset1 = 7, kSize1 = 8, kOffset2 = 9, kSize2 = 10;
} // namespace parts

// Words of the direct DMA request's form word (word 8 of command 77).
constexpr uint32_t kDmaChunk = 8, kDmaMoreChunks = 16;
constexpr unsigned kMaxChunks = 8;

// Reply words of the status request; an output's repeats are the frame
// ticks that found no new frame once it had played, the frames waiting are
// an output's filled frames not yet played or an input's captured frames
// not yet handed out.
namespace status {
constexpr size_t kDropped = 5, kAvailable = 6, kTick = 7, kFrames = 8, kReserved = 9,
                 kRepeated = 10, kWaiting = 11;
} // namespace status

} // namespace kx::direct::protocol
