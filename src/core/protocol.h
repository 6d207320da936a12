// The core requests as the library and the driver both speak them: the
// request header every block begins with, the open request a handle sends
// at open and its reply, and the memory-region request (command 79).
#pragma once

#include "zaqoem/driver.h"

#include <cstddef>
#include <cstdint>

namespace kx::core::protocol {

// The request header: the block's size in bytes, its key (the block marker,
// swapped for the connection key while the request runs), the command and
// the driver's result.
constexpr size_t kSizeWord = 0, kKeyWord = 1, kCommandWord = 2, kResultWord = 3;
constexpr size_t kHeaderWords = 4;

// The open request (command::kOpen): 64 bytes, sent once per handle and left pending in the
// driver until the handle closes. The driver writes its reply into the block
// before it answers pending.
constexpr size_t kOpenWords = 16;
constexpr size_t kOpenBytes = kOpenWords * 4;
// Request words: the open program, the open type and the channel.
constexpr size_t kOpenProgram = 4, kOpenType = 5, kOpenChannel = 13;
// Reply words: the connection key, the trace flags, the driver version, the
// driver's status word and the device type.
constexpr size_t kOpenKey = 6, kOpenTraceFlags = 8, kOpenDriverVersion = 9, kOpenDriverStatus = 10,
                 kOpenDeviceType = 11;
// The device type the second backend serves.
constexpr uint32_t kDeviceTypeSecondBackend = 6;

// The payload words the transport chooses a request's lock by: the jack of
// FIFO and Direct requests (and the queue type of a queue wait), and the
// sub-code of vertical-sync and FIFO requests.
constexpr size_t kRouteJack = 4, kRouteQueueType = 4, kRouteSubcode = 5;

// The memory-region request: a 64-bit address (low word first), a size, the
// operation, then the region a query reports: its start and end offsets and
// the driver's own value.
constexpr size_t kRegionBytes = 48;
constexpr size_t kRegionAddressLow = 4, kRegionAddressHigh = 5, kRegionSize = 6,
                 kRegionOperation = 7, kRegionStart = 8, kRegionEnd = 9, kRegionDriverValue = 10;

// Operations of the memory-region request.
constexpr uint32_t kQueryRegion = 0;        // regions 0 and 1
constexpr uint32_t kQueryMappedRegion = 10; // region 2
constexpr uint32_t kMap = 6;
constexpr uint32_t kUnmap = 5;

// The first bytes of the mapped region are the driver's header: never
// handed out to the library's families.
constexpr uint32_t kRegionHeaderBytes = 4096;

} // namespace kx::core::protocol
