// The memory family's requests as the library and the driver both speak
// them: DMA, capture, vertical-sync waits and the current time. Block
// sizes and word positions; the DMA and capture words are those of the
// public tarvex_dma and tarvex_capture records.
#pragma once

#include "zaqoem/memory.h"

#include <cstddef>
#include <cstdint>

namespace kx::memory::protocol {

// The DMA request. Word 16 names the engine (its code in the upper half)
// or, when it holds anything else, the high word of the board offset.
namespace dma_request {
constexpr size_t kBytes = sizeof(tarvex_dma);
constexpr size_t kHostLow = 4, kHostHigh = 5, kSize = 6, kToHost = 7, kForm = 8, kOffset = 9,
                 kArgs = 10, kEngine = 16;
// The rectangle form's arguments: the board image's line offset, the
// rectangle's x and y offset, its x and y size.
constexpr size_t kRectLineoffset = 10, kRectXoffset = 11, kRectYoffset = 12, kRectXsize = 13,
                 kRectYsize = 14;
// The extended form's: the offset added to word 9's base, the lines, their
// pitch on the board, the bytes of a line, their pitch in host memory.
constexpr size_t kExtOffset = 10, kExtLines = 11, kExtBoardPitch = 12, kExtLineBytes = 13,
                 kExtHostPitch = 14;
constexpr uint32_t kFirstEngine = 2, kLastEngine = 5;
constexpr uint32_t kEngineToBoard = 2, kEngineToHost = 4;
constexpr unsigned kEngineShift = 16;
static_assert(kBytes == 80 && offsetof(tarvex_dma, hostaddr_low) == kHostLow * 4 &&
              offsetof(tarvex_dma, memorysize) == kSize * 4 &&
              offsetof(tarvex_dma, tohost) == kToHost * 4 &&
              offsetof(tarvex_dma, form) == kForm * 4 &&
              offsetof(tarvex_dma, offset) == kOffset * 4 &&
              offsetof(tarvex_dma, arg) == kArgs * 4 &&
              offsetof(tarvex_dma, engine) == kEngine * 4);
} // namespace dma_request

// The capture request and its answer, and the capture unit's status
// (words 4-11 in the order of kx_capture_status_info).
namespace capture_request {
constexpr size_t kBytes = sizeof(tarvex_capture);
constexpr size_t kPrepareBytes = 80, kStatusBytes = 76;
constexpr size_t kBufferLow = 4, kBufferHigh = 5, kBufferSize = 6, kFlags = 7, kTick = 9,
                 kClockHigh = 10, kClockLow = 11, kXsize = 12, kYsize = 13, kSource = 14,
                 kArg4 = 18, kMatrixFrom = 20, kMatrixTo = 21, kTimecode = 22, kFrame = 23;
// The answer's words the library passes on as they come (the record's
// info19, info24, info25[6], info31, info35[2]) and the sub-region of the
// buffer: its data kind, byte offset and count, and the mask of the words
// to clear in each 64 bytes.
constexpr size_t kInfo19 = 19, kInfo24 = 24, kInfo25 = 25, kInfo31 = 31, kInfo35 = 35;
constexpr size_t kRegionKind = 32, kRegionOffset = 33, kRegionCount = 34, kRegionClear = 37;
constexpr size_t kStatus = 4;
// The matrix type a capture's flags ask for; 0 keeps the board's.
constexpr uint32_t wanted_matrix(uint32_t flags) { return flags >> 8 & 0xf; }
static_assert(kBytes == 192 && offsetof(tarvex_capture, buffersize) == kBufferSize * 4 &&
              offsetof(tarvex_capture, tick) == kTick * 4 &&
              offsetof(tarvex_capture, xsize) == kXsize * 4 &&
              offsetof(tarvex_capture, info14) == kSource * 4 &&
              offsetof(tarvex_capture, info18) == kArg4 * 4 &&
              offsetof(tarvex_capture, matrix_from) == kMatrixFrom * 4 &&
              offsetof(tarvex_capture, timecode) == kTimecode * 4 &&
              offsetof(tarvex_capture, frame) == kFrame * 4 &&
              offsetof(tarvex_capture, info19) == kInfo19 * 4 &&
              offsetof(tarvex_capture, info24) == kInfo24 * 4 &&
              offsetof(tarvex_capture, info25) == kInfo25 * 4 &&
              offsetof(tarvex_capture, info31) == kInfo31 * 4 &&
              offsetof(tarvex_capture, info35) == kInfo35 * 4 &&
              offsetof(tarvex_capture, region_kind) == kRegionKind * 4 &&
              offsetof(tarvex_capture, region_offset) == kRegionOffset * 4 &&
              offsetof(tarvex_capture, region_count) == kRegionCount * 4 &&
              offsetof(tarvex_capture, region_clear) == kRegionClear * 4);
} // namespace capture_request

// The vertical-sync wait: word 5 the kind to wait for; the answer has the
// tick in word 4, from word 8 the input clock, the output clock and (word
// 14) the clock again, then the field of the frame the tick begins and the
// fields per frame.
namespace vsync_request {
constexpr size_t kBytes = 104;
constexpr size_t kKind = 5, kReserved = 6;
constexpr size_t kTick = 4, kInputClock = 8, kOutputClock = 10, kClock = 14, kField = 18,
                 kFields = 19;
enum Kind : uint32_t { kNow = 0, kInput = 5, kOutput = 6, kFrame = 7 };
} // namespace vsync_request

// The current time: word 4 the clock's type; the answer has the tick in
// word 5 and the clock in microseconds in words 6-7 (high, low).
namespace time_request {
constexpr size_t kBytes = 32;
constexpr size_t kType = 4, kTick = 5, kClockHigh = 6, kClockLow = 7;
} // namespace time_request

// The region of a stored frame (command 49): word 4 a part code, or
// kBySelector to ask by the region selector in word 6; word 5 the frame.
// The answer: the addresses of the region's two parts, then their sizes.
namespace frame_region {
constexpr size_t kBytes = 44;
constexpr size_t kPart = 4, kFrame = 5, kSelector = 6, kAddress1 = 7, kAddress2 = 8, kSize1 = 9,
                 kSize2 = 10;
constexpr uint32_t kBySelector = 9;
// The part codes: the picture, the key, the eight auxiliary parts in their
// order, all of them at once.
enum Part : uint32_t {
    kVideo = 1,
    kKey = 2,
    kAux0 = 3,
    kAux1 = 4,
    kAux2 = 7,
    kAux3 = 5,
    kAux4 = 6,
    kAux5 = 10,
    kAux6 = 11,
    kAux7 = 12,
    kAuxAll = 13,
};
} // namespace frame_region

} // namespace kx::memory::protocol
