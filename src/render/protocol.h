// The render command list as the library writes it and the board reads it:
// tagged records in board memory, the capability block's words, the
// request layouts of the render service. No driver in here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::render::protocol {

constexpr uint32_t kListMarker = 0xFEEDF00D;
constexpr uint32_t kListBytes = 4096;
constexpr uint32_t kReplyBytes = 256; // the driver's reply area at the end of a job buffer
// The list proper ends where the reply area begins; one word of it is the
// terminating 0 that issuing writes.
constexpr uint32_t kListWords = (kListBytes - kReplyBytes) / 4;

// A tag: the opcode's three ASCII letters (first letter in the lowest
// byte) and the payload length in bytes in the top byte.
constexpr uint32_t tag(const char (&opcode)[4], uint32_t payload_bytes)
{
    return static_cast<uint8_t>(opcode[0]) |
           static_cast<uint32_t>(static_cast<uint8_t>(opcode[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(opcode[2])) << 16 | payload_bytes << 24;
}
constexpr uint32_t opcode_of(uint32_t tag_word) { return tag_word & 0xffffff; }
constexpr uint32_t payload_bytes_of(uint32_t tag_word) { return tag_word >> 24; }
constexpr uint32_t opcode(const char (&letters)[4]) { return tag(letters, 0); }

// Payload lengths, bytes.
constexpr uint32_t kMatrixV1Bytes = 56, kMatrixV2Bytes = 76, kMatrixV3Bytes = 12;
constexpr uint32_t kLutBytes = 16, kLutExtraBytes = 20, kCubeBytes = 16;
constexpr uint32_t kDebayerBytes = 12, kDrxBytes = 16, kScalerBytes = 24, kWipeBytes = 16;
constexpr uint32_t kImageBytes = 32, kJpegEncodeBytes = 40;
constexpr uint32_t kJpegDecodeBytes = 16, kJpegInfoBytes = 28, kJpegAreaBytes = 48,
                   kJpegSotBytes = 4, kJpegSliceBytes = 36;

// Payload words of the records the board reads. An image record (PUI,
// PUM, POI): the image's board address, x and y size, line offset, storage
// mode and format, then two further words of a pushed image. A table record
// (LUT, LTN, CM3): the table's board offset and bytes, then the unit. A
// debayer record: the flags, the pattern, whether to debayer at all.
namespace image_record {
constexpr size_t kAddress = 0, kXsize = 1, kYsize = 2, kLineoffset = 3, kStorage = 4, kFormat = 5,
                 kExtra = 6;
constexpr size_t kWords = kImageBytes / 4;
} // namespace image_record
namespace table_record {
constexpr size_t kOffset = 0, kBytes = 1, kUnit = 2;
} // namespace table_record
namespace debayer_record {
constexpr size_t kFlags = 0, kPattern = 1, kEnable = 2;
} // namespace debayer_record
// A preset matrix record (version 3): the matrix types from and to, the
// unit.
namespace preset_record {
constexpr size_t kFrom = 0, kTo = 1, kUnit = 2;
} // namespace preset_record

// Words of the capability block (the whole reply block of its request,
// header included).
namespace cap {
constexpr size_t kPopImage = 4;
constexpr size_t kWipe = 6, kWipeKinds = 7;
constexpr size_t kLut1d = 38, kLut3d = 39, kMatrix = 40, kDebayer = 43, kScaler = 44;
constexpr size_t kScalerUpscale = 45, kScalerMaxWidth = 46, kLutLarge = 47, kDebayerMaxWidth = 48;
constexpr size_t kDrx = 49;
constexpr size_t kWords = 77;
} // namespace cap

// The wipe kinds a board with restricted wipes (capability word 7) accepts.
constexpr uint32_t kWipeMix = 33, kWipeCut = 34;
// A wipe record's words: the kind, then its three parameters.
constexpr size_t kWipeKindWord = 0, kWipeParamsWord = 1;

// Board table sizes of the 1D LUT unit: four component tables of 1024
// (small) or 4096 (large) 32-bit entries.
constexpr uint32_t kLutSmallTable = 0x4000, kLutLargeTable = 0x10000;
constexpr uint32_t kCubeMinBytes = 0x8000;

// Allocation kinds of the render memory request.
constexpr uint32_t kKindImage = 0, kKindList = 1;

// The render service's requests: block sizes in bytes.
constexpr unsigned kOpenBytes = 36, kCapabilityBytes = cap::kWords * 4, kMemoryBytes = 64,
                   kIssueBytes = 56, kMemoryInfoBytes = 60, kOptionBytes = 40;

// Word 4 of the service open and close requests.
constexpr size_t kServiceWord = 4;
constexpr uint32_t kRenderService = 1;

// Words of the memory requests. Allocation sends the ten description words
// from word 4 (kind, two flags words, size, then the geometry); the board
// answers the area in words 5-7, which free and reallocate name in turn.
// The geometry: x size, y size, line offset, storage mode, format, data
// offset; a reallocation's reply holds the geometry in force.
namespace memory_request {
constexpr size_t kDescription = 4, kDescriptionWords = 10;
constexpr size_t kKind = 4, kSize = 7;
constexpr size_t kId = 5, kOffset = 6, kBytes = 7;
constexpr size_t kGeometry = 8, kGeometryWords = 6;
// A geometry word's place in the geometry; the geometry's place in the
// description.
constexpr size_t kGeometryXsize = 0, kGeometryYsize = 1, kGeometryLineoffset = 2,
                 kGeometryStorage = 3, kGeometryFormat = 4, kGeometryDataoffset = 5;
constexpr size_t kDescriptionGeometry = kGeometry - kDescription;
} // namespace memory_request

// Reply words of the memory information request, in bytes.
namespace memory_info {
constexpr size_t kTotal = 4, kFree = 5, kLargest = 6;
} // namespace memory_info

// Words of the option requests.
namespace option_request {
constexpr size_t kOption = 4, kValue = 5;
} // namespace option_request

// Words of the issue request: the job, its list (offset and the bytes
// before the reply area), a word that always holds 1, the reply area, the
// context's option word. The reply holds the job's result and the image id.
namespace issue_request {
constexpr size_t kJob = 4, kListOffset = 5, kListBytes = 6, kConstant = 9, kReplyOffset = 10,
                 kReplyBytes = 11, kOption = 12;
constexpr uint32_t kConstantValue = 1;
constexpr size_t kResult = 7, kImageId = 13;
} // namespace issue_request

// Words of the job reply area the board fills: its result, the image id,
// the bytes of an encoded codestream.
namespace reply {
constexpr size_t kResult = 0, kImageId = 1, kEncodedBytes = 2;
} // namespace reply

} // namespace kx::render::protocol
