// Driver command numbers: word 2 of a request block. The library and the
// virtual board both speak this protocol, so each number is written once.
#pragma once

namespace kx::command {

constexpr unsigned kOpen = 15;
constexpr unsigned kVsyncWait = 16;
constexpr unsigned kDebugOption = 18;
constexpr unsigned kDisplay = 23;
constexpr unsigned kDebugPrint = 38;
constexpr unsigned kTrace = 39;
constexpr unsigned kFifo = 54;
constexpr unsigned kWait = 89;
constexpr unsigned kCapture = 95;
constexpr unsigned kCaptureEx = 146;
constexpr unsigned kDirect = 150;
constexpr unsigned kUnlocked = 152;

} // namespace kx::command
