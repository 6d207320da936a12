// Driver command numbers: word 2 of a request block. The library and the
// virtual board both speak this protocol, so each number is written once;
// every family's requests take their number from here.
#pragma once

#include "zaqoem/driver.h"

namespace kx::command {

// Takes its value from the public driver header, unlike the numbers below, which are defined here.
constexpr unsigned kOpen = KX_DRIVER_COMMAND_OPEN; // public: every driver answers it
constexpr unsigned kVsyncWait = 16;
// One of the four requests behind kx_status, with kMode, kVtrStatus and kRaster.
constexpr unsigned kConfig = 17;
constexpr unsigned kDebugOption = 18;
constexpr unsigned kMode = 21;
constexpr unsigned kDisplay = 23;
constexpr unsigned kVtrInfo = 24;
constexpr unsigned kVtrStatus = 26;
constexpr unsigned kSlave = 28;
constexpr unsigned kSlaveInfoGet = 29;
constexpr unsigned kSlaveInfoSet = 30;
constexpr unsigned kDebugPrint = 38;
constexpr unsigned kTrace = 39;
// Shared by all transport commands: the block's own command word tells goto, repeat, preset, in
// point and out point apart.
constexpr unsigned kTransport = 41;
constexpr unsigned kRaster = 42;
constexpr unsigned kFrameRegion = 49;
constexpr unsigned kFifo = 54;
constexpr unsigned kFifoStatus = 55;
constexpr unsigned kMixer = 56;
constexpr unsigned kFifoConfig = 60;
constexpr unsigned kCurrentTime = 61;
constexpr unsigned kVersion = 63;
// The request names a raster by id, and the reply brings its description together with the raster
// count; kRaster takes no id from kx_status.
constexpr unsigned kRasterInfo = 64;
constexpr unsigned kSerial = 65;
constexpr unsigned kOption = 71;
constexpr unsigned kMatrix = 73;
constexpr unsigned kQuery = 74;
constexpr unsigned kDma = 77;
constexpr unsigned kMapMemory = 79;
constexpr unsigned kMenu = 81;
constexpr unsigned kQueue = 86;
constexpr unsigned kQueueVideo = 87;
constexpr unsigned kQueueAudio = 88;
// Not the same as audio::kWait, which is 3. Inside the audio namespace the unqualified name finds
// that one.
constexpr unsigned kWait = 89; // a queue's vertical-sync wait
constexpr unsigned kQueueReady = 90;
constexpr unsigned kMatrixEx = 92;
constexpr unsigned kDisplayList = 93;
constexpr unsigned kCapture = 95;
constexpr unsigned kFirmware = 96;
constexpr unsigned kOverlay = 98;
constexpr unsigned kMonitorInfo = 99;
// One reply carries both the output and the input words, so kx_timecode_feedback fills its two
// records from a single request.
constexpr unsigned kFeedback = 100;
constexpr unsigned kOptionAt = 101;
constexpr unsigned kJack = 102;
constexpr unsigned kVtrRaw = 103;
constexpr unsigned kLut = 104;
constexpr unsigned kCaptureStatus = 105;
constexpr unsigned kMemorySetup = 106;
constexpr unsigned kFifoBuffer = 107;
constexpr unsigned kHwCheck = 108;
constexpr unsigned kRenderOpen = 116;
constexpr unsigned kRenderClose = 117;
constexpr unsigned kRenderIssue = 118;
constexpr unsigned kRenderAlloc = 120;
constexpr unsigned kRenderFree = 121;
constexpr unsigned kKeyLoad = 122;
constexpr unsigned kJp2kEncodeParameters = 123;
constexpr unsigned kKeyReadback = 124;
// The request selects a clock value by its `which` word. The reply's time fields are also used
// when the result is KX_ERROR_WRONG_TIME.
constexpr unsigned kClock = 128;
constexpr unsigned kPublicKey = 129;
constexpr unsigned kRandom = 130;
constexpr unsigned kLutInline = 131;
constexpr unsigned kRenderMemoryInfo = 132;
constexpr unsigned kRenderCapability = 133;
constexpr unsigned kRenderOptionSet = 137;
constexpr unsigned kRenderOptionGet = 138;
// Listed out of numeric order, after 138, so look through the whole list before taking a number
// that seems free.
constexpr unsigned kVdcp = 136;
constexpr unsigned kCaptureEx = 146;
constexpr unsigned kRenderRealloc = 148;
constexpr unsigned kDirect = 150;
constexpr unsigned kDirectStatus = 151;
constexpr unsigned kUnlocked = 152; // runs without a lock
constexpr unsigned kJackMatrix = 153;

// Requests of the audio channel (tq_audiodriver_call), a driver of its own.
namespace audio {
// Numbering starts afresh at 1 because these go to a separate driver. They must not be sent as
// board commands, where the same number would not carry this meaning.
constexpr unsigned kOptionSet = 1;
constexpr unsigned kOptionGet = 2;
constexpr unsigned kWait = 3;
constexpr unsigned kCancelWait = 4;
constexpr unsigned kGetSamples = 5;
constexpr unsigned kPutSamples = 6;
constexpr unsigned kGetDmaAddr = 7;
constexpr unsigned kReleaseDmaAddr = 8;
constexpr unsigned kSyncPattern = 9;
} // namespace audio

} // namespace kx::command
