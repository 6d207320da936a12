// The diagnostics requests as the library and the driver both speak them:
// trace lines for the driver's log (command 39), the log's read-back
// (command 38) and the debug options (command 18).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::diag::protocol {

// Trace lines (command 39) and the log's read-back (command 38) carry text
// from byte 24 of a 536-byte block. A trace line is NUL-terminated; for the
// read-back word 4 holds the bytes asked for, lowered by the driver to the
// bytes it gave.
constexpr size_t kTextBlockBytes = 536;
constexpr size_t kTextOffset = 24;
constexpr size_t kTextBytes = 512;
static_assert(kTextOffset + kTextBytes == kTextBlockBytes);
constexpr size_t kDebugPrintCount = 4;

// A debug option: word 4 the operation, the option's text from byte 48.
constexpr size_t kDebugOptionBytes = 304;
constexpr size_t kDebugOptionOperation = 4;
constexpr size_t kDebugOptionTextOffset = 48;
constexpr size_t kDebugOptionTextBytes = 256; // 255 characters and the NUL
static_assert(kDebugOptionTextOffset + kDebugOptionTextBytes == kDebugOptionBytes);
constexpr uint32_t kDebugOptionSet = 85;
constexpr uint32_t kDebugOptionClear = 87;

} // namespace kx::diag::protocol
