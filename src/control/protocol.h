// The device-control requests as the library and the driver both speak
// them: options and queries, option menus, display and transport commands,
// status and device information, jacks and their memory setup, look-up
// tables, the mixer and zoom, overlays, colour matrices and keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::control::protocol {

// ---- options (command 71) and scheduled option sets (command 101)

constexpr size_t kOptionBytes = 28;
constexpr size_t kOptionOperation = 4, kOptionCode = 5, kOptionValue = 6;
constexpr uint32_t kOptionGet = 0, kOptionSet = 1, kOptionLoad = 2, kOptionSave = 3;

constexpr size_t kOptionAtBytes = 32;
constexpr size_t kOptionAtWhen = 7; // code and value as in an option request

// ---- queries (command 74): the query, its parameter, the answer

constexpr size_t kQueryBytes = 28;
constexpr size_t kQueryCode = 4, kQueryParameter = 5, kQueryValue = 6;

// ---- option menus (command 81)

constexpr size_t kMenuBytes = 108;
// Word 4: menu, submenu and label index in bits 16-23, 8-15 and 0-7.
constexpr size_t kMenuSelector = 4;
constexpr unsigned kMenuShift = 16, kSubmenuShift = 8;
constexpr uint32_t kMenuFieldMask = 0xff;
constexpr size_t kMenuLabelOffset = 20;
constexpr size_t kMenuValue = 21, kMenuMask = 22;

// ---- display (command 23): what the outputs show, by sub-code

constexpr size_t kDisplayBytes = 48;
constexpr size_t kDisplaySubcode = 5;
constexpr uint32_t kDisplayBlack = 1, kDisplayInput = 2, kDisplayLive = 5, kDisplayColorbar = 11;

// ---- transport commands (command 41)

constexpr size_t kTransportBytes = 36;
constexpr size_t kTransportCommand = 4, kTransportValue = 5, kTransportExtra = 6;
constexpr uint32_t kTransportInpoint = 3, kTransportOutpoint = 4, kTransportGoto = 13,
                   kTransportRepeat = 17, kTransportPreset = 39;
// The pulldown start phase, LTC and VTR timecode commands follow each other.
constexpr uint32_t kTransportPulldownStartPhase = 40, kTransportPulldownStartLtc = 41,
                   kTransportPulldownStartVtrTc = 42;

// ---- status: the mode (command 21), raster (42) and configuration (17)
// blocks, which carry no payload

constexpr size_t kModeBytes = 160;
constexpr size_t kModeVideoMode = 5, kModeSync = 6, kModeIoMode = 7, kModeXsize = 11,
                 kModeYsize = 12, kModeRate = 18, kModeAudioChannels = 23, kModeFractional = 24;

// The raster block describes the current raster and the frame store. Host
// transfers read the store's words: whether it is locked (closed to them),
// the stored frame's x and y size, whether raw frames may be read back, the
// alignment mask of host transfers, the video and the auxiliary data's
// format words.
constexpr size_t kRasterBytes = 164;
constexpr size_t kRasterTotalSamples = 4, kRasterTotalLines = 5, kRasterFrames = 6,
                 kRasterStoreFrames = 7, kRasterFields = 8, kRasterSegmented = 9,
                 kRasterLocked = 10, kRasterStoreXsize = 11, kRasterStoreYsize = 12,
                 kRasterFrameBytes = 13, kRasterMemoryBytes = 14, kRasterColour = 15,
                 kRasterBitDepth = 20, kRasterRate = 22, kRasterRawReadback = 25,
                 kRasterAlignmentMask = 26, kRasterLinePitch = 27, kRasterVideoFormat = 29,
                 kRasterAuxFormat = 30, kRasterBottomUp = 38;

constexpr size_t kConfigBytes = 88;
constexpr size_t kConfigCard = 4, kConfigJacks = 19, kConfigMemoryMiB = 20;

// The raster description (command 64): word 4 the raster asked for, word 5
// the number of rasters, the description from byte 56.
constexpr size_t kRasterInfoBytes = 388;
constexpr size_t kRasterInfoId = 4, kRasterInfoCount = 5;
constexpr size_t kRasterInfoOffset = 56;

// Monitor information (command 99): word 4 the monitor, its data from byte 48.
constexpr size_t kMonitorInfoBytes = 304;
constexpr size_t kMonitorInfoId = 4;
constexpr size_t kMonitorInfoOffset = 48;

// Timecode feedback (command 100): each path's record of 33 words, the
// output's from word 71, the input's from word 5.
constexpr size_t kFeedbackBytes = 544;
constexpr size_t kFeedbackOutput = 71, kFeedbackInput = 5;

// The hardware check (command 108): its five words from word 4.
constexpr size_t kHwCheckBytes = 68;
constexpr size_t kHwCheckFirst = 4;

// The board's clock (command 128): word 5 which clock, the answer's eight
// words from word 12.
constexpr size_t kClockBytes = 80;
constexpr size_t kClockWhich = 5, kClockFirst = 12;

// ---- jacks (command 102)

constexpr size_t kJackBytes = 92;
constexpr size_t kJackOperation = 4, kJackNumber = 5, kJackCode = 6, kJackArgument = 7,
                 kJackValue = 12;
constexpr uint32_t kJackName = 0, kJackFind = 1, kJackOptionSet = 2, kJackOptionGet = 3,
                   kJackQuery = 4, kJackStatus = 7;
// A jack's name, NUL-padded (words 13-20).
constexpr size_t kJackNameOffset = 52;
constexpr size_t kJackNameBytes = 32;
// The status answer: the jack's direction and its flags.
constexpr size_t kJackDirection = 21, kJackFlags = 22;

// ---- a jack's colour matrix (command 153)

constexpr size_t kJackMatrixBytes = 236;
constexpr size_t kJackMatrixOperation = 4; // the jack in kJackNumber
constexpr uint32_t kJackMatrixSetV1 = 1, kJackMatrixSetV2 = 2, kJackMatrixQuery = 3;
// Version 1's 18 coefficients in 16.16 fixed point from word 9, then the
// words of the caller's ints: the extra pair both versions send (version
// 1's ints after the coefficients, version 2's ints 2 and 3) and version
// 2's first two ints.
constexpr size_t kJackMatrixFirstCoefficient = 9;
constexpr size_t kJackMatrixExtraFirst = 27, kJackMatrixExtraSecond = 6, kJackMatrixV2First = 7,
                 kJackMatrixV2Second = 8;

// ---- the jacks' memory setup (command 106)

constexpr size_t kMemorySetupBytes = 1600;
constexpr size_t kMemorySetupQuery = 4, kMemorySetupJacks = 5;
// One entry of 24 words per jack from word 16: usage, share, then the
// setup words; the driver reports frames, size and start in words 9-11.
constexpr size_t kMemoryFirstEntry = 16, kMemoryEntryWords = 24;
constexpr size_t kMemoryUsage = 0, kMemoryShare = 1, kMemoryFirstSetup = 2, kMemorySetupWords = 7;
constexpr size_t kMemoryFrames = 9, kMemorySize = 10, kMemoryStart = 11;
static_assert(kMemoryFirstSetup + kMemorySetupWords == kMemoryFrames);
// The jack's stream geometry a FIFO reads from a query: its video mode,
// frame raster, audio streams and fields per frame. They overlay setup
// words 1-4, which a query therefore reports as this geometry.
constexpr size_t kMemoryMode = 3, kMemoryXsize = 4, kMemoryYsize = 5, kMemoryAudio = 6,
                 kMemoryFields = 12;
constexpr uint32_t kMemoryDefaultShare = 100;

// The block word of a jack's entry word.
constexpr size_t memory_entry_word(size_t jack, size_t word)
{
    return kMemoryFirstEntry + jack * kMemoryEntryWords + word;
}

// ---- look-up tables (command 104, values inside the request 131)

constexpr size_t kLutBytes = 52;
constexpr size_t kLutCommand = 4, kLutOperation = 5;
constexpr uint32_t kLutDescribe = 0, kLutActivate = 1;
// A description: the table's board address, its alignment and its entries.
constexpr size_t kLutAddress = 6, kLutAlignment = 7, kLutEntries = 8;
// The in-request form: offset and count of the values from word 16, and
// whether the table is activated with them.
constexpr size_t kLutInlineBytes = 576;
constexpr size_t kLutInlineOffset = 5, kLutInlineCount = 6, kLutInlineActivate = 7;
constexpr size_t kLutInlineFirstValue = 16;
constexpr uint32_t kLutInlineChunk = 128;
static_assert((kLutInlineFirstValue + kLutInlineChunk) * 4 == kLutInlineBytes);

// ---- mixer and zoom (command 56)

constexpr size_t kMixerBytes = 88;
// Word 4: the parts a request sets (none: a status request).
constexpr size_t kMixerParts = 4;
constexpr uint32_t kMixerStatus = 0, kMixerInput = 1, kMixerMode = 2, kMixerEdge = 4,
                   kMixerZoom = 8;
constexpr size_t kMixerPortA = 5, kMixerPortB = 6, kMixerPortC = 7;
constexpr size_t kMixerModeWord = 8, kMixerStart = 9, kMixerEnd = 10, kMixerFrames = 11,
                 kMixerParameter = 16;
constexpr size_t kMixerEdgeWord = 12, kMixerEdgeParameter = 13, kMixerWidth = 14;
constexpr size_t kMixerActive = 15; // answer: whether a mix is set up
constexpr size_t kZoomX = 17, kZoomY = 18, kZoomFlags = 19, kPanX = 20, kPanY = 21;

// ---- overlays (command 98)

constexpr size_t kOverlayBytes = 312;
constexpr size_t kOverlayEntry = 4, kOverlayXsize = 5, kOverlayYsize = 6, kOverlayXoffset = 7,
                 kOverlayYoffset = 8, kOverlayBackColor = 9, kOverlayTextColor = 10,
                 kOverlayFlags = 11;
constexpr size_t kOverlayTextOffset = 56;
constexpr size_t kOverlayTextBytes = 256; // 255 characters and the NUL

// ---- the colour matrix (command 73)

constexpr size_t kMatrixBytes = 124;
// Word 4: which values the request carries; a custom matrix carries both.
constexpr size_t kMatrixContents = 4;
constexpr uint32_t kMatrixValuesSent = 3;
constexpr size_t kMatrixExtra = 5, kMatrixMode = 6, kMatrixFirstValue = 7;
constexpr size_t kMatrixValues = 20;
constexpr size_t kMatrixExchange = 27; // two words
static_assert(kMatrixFirstValue + kMatrixValues <= kMatrixExchange);

// ---- the extended colour matrix (command 92)

constexpr size_t kMatrixExBytes = 192;
constexpr size_t kMatrixExMode = 4, kMatrixExSet = 5, kMatrixExLast = 6, kMatrixExFirstValue = 12;
constexpr size_t kMatrixExValues = 36;

// ---- keys (commands 122, 124) and the security requests (129, 130)

constexpr size_t kKeyLoadBytes = 284;
constexpr size_t kKeyId = 4, kKeyFlags = 5, kKeyLength = 6;
constexpr size_t kKeyOffset = 28;
constexpr size_t kKeyFieldBytes = 256;
static_assert(kKeyOffset + kKeyFieldBytes == kKeyLoadBytes);
constexpr size_t kKeyReadbackBytes = 160;
constexpr size_t kKeyReadbackDataOffset = 20;
constexpr size_t kSecurityBytes = 560;
constexpr size_t kSecurityDataOffset = 48;

} // namespace kx::control::protocol
