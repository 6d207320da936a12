// JPEG2000 codestream headers for the board: the compaction of a main
// header, the info-block items of a frame and the parse of the frame
// containers the render operations decode. Pure logic: no driver, no
// handle; messages go to a callback.
//
// Every function reads only within the sizes it is given and writes only
// within the capacities it is given, whatever the bytes say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::fifo::jp2k {

// The storage code of a FIFO that plays JPEG2000 codestreams.
constexpr uint32_t kStorageCode = 0x4b32504a;
// Room for the compacted headers of one frame, both eyes together.
constexpr size_t kHeaderCapacity = 1024;
// Tile parts a compaction can list for a synthesised TLM marker.
constexpr size_t kMaxTileParts = 41;
// Slice descriptions a container parse can return.
constexpr int kMaxSlices = 6;
constexpr size_t kSliceWords = 10;

// Format flags of the header summary.
constexpr uint32_t kFormat2K = 0x10;
constexpr uint32_t kFormat4K = 0x30;
constexpr uint32_t kFormatFourComponents = 0x40;
constexpr uint32_t kFormatStereo = 0x80;
constexpr uint32_t kFormatSubsampled = 0x100;
constexpr uint32_t kFormatOther = 0x200;
constexpr uint32_t kFormatMct = 0x400;
constexpr uint32_t kFormatApplicationHeader = 0x80000000;
constexpr uint32_t kFormatTwoParts = 0x10000;

// The frame-buffer flag that adds the third video pair (the second eye).
constexpr uint32_t kFlagStereo = 0x8000000;
// The descriptor type word of a valid descriptor ("AES ").
constexpr uint32_t kDescriptorValid = 0x20534541;

// Info-block tags.
constexpr uint32_t kTagSotOffset = 0x046c504a;   // "JPl"
constexpr uint32_t kTagSummary = 0x1c49504a;     // "JPI"
constexpr uint32_t kTagSlice = 0x24495344;       // "DSI"
constexpr uint32_t kTagHeader = 0x004c504a;      // "JPL", length << 24 added
constexpr uint32_t kTagDescriptors = 0x3058504a; // "JPX"
constexpr uint32_t kTagArs = 0x14535241;         // "ARS"
constexpr size_t kHeaderChunkBytes = 252;

// The header summary, as the "JPI" item carries it.
struct HeaderInfo {
    uint32_t flags = 0;
    uint32_t components = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tiles_across = 0;
    uint32_t tiles_down = 0;
    uint32_t depth = 0;
};
static_assert(sizeof(HeaderInfo) == 28);

// A slice description. Words as this library fills them:
//  0 byte offset of the slice's codestream in its frame (or buffer)
//  1 size of that codestream
//  2 byte offset of its compacted header in the header buffer
//  3 length of its compacted header (0: nothing compacted)
//  4 byte offset of its first SOT marker in its codestream
//  5..9 the container entry's other fields as they stand, else 0
// A "DSI" item carries words 0..8.
struct SliceInfo {
    uint32_t words[kSliceWords] = {};
};

// Where messages go: one complete line (ending in a line feed) at a time.
// A null function drops them.
struct Messages {
    void (*line)(void *context, const char *text) = nullptr;
    void *context = nullptr;
};

// The boards served directly, or the second backend (no summary, no
// stereo pair, no "ZAQ" container).
enum class Backend { direct, second };

struct Codestream {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

// The result of one compaction.
struct Compaction {
    size_t used = 0;       // bytes of the compacted header
    size_t sot_offset = 0; // byte offset of the first SOT marker in the data
    HeaderInfo info;
};

// Compacts the main header of the codestream (or JP2 file) in `data` into
// `out`, at most `capacity` bytes. Returns KX_OK, KX_ERROR_JPEG2K_CODESTREAM
// for any fault of the codestream (with a message), or KX_ERROR_PARAMETER
// when the final SOT marker does not fit.
// `result` is written on success only.
int compact(const uint8_t *data, size_t size, uint8_t *out, size_t capacity, Compaction &result,
            const Messages &messages);

// What the info-block writer needs of a frame's buffer record.
struct FrameHeader {
    Codestream field1;        // video field 1
    Codestream pair3;         // the third video pair: the second eye
    uint32_t flags = 0;       // the record's flags word (kFlagStereo)
    uint32_t header_mode = 0; // 0: the library compacts; else the application made the header
    // Words 1-4 and the type word of the first, second and third descriptor.
    uint32_t descriptors[3][5] = {};
    uint32_t ars[5] = {};
    uint32_t xsize = 0;
    uint32_t ysize = 0;
};

// The FrameHeader fields read from a 784-byte buffer record at their fixed
// offsets; the codestreams are the caller's (host addresses).
FrameHeader frame_header_from_record(const void *record, Codestream field1, Codestream pair3);

// Appends a frame's codestream items to an info block: `block` holds
// `capacity_words` words, `position` is the word where the next tag goes
// (in) and the end word written behind the items (out). Returns 0, or the
// code of the first failure: 199 codestream, 1 descriptor checks or a
// header past its buffer, 35 header too long, 107 codestream missing, 4 the
// items do not fit the block. On failure the block and `position` are left
// as they were.
int write_info_block(uint32_t *block, size_t capacity_words, size_t &position,
                     const FrameHeader &frame, Backend backend, const Messages &messages);

// Writes `bytes` of header as "JPL" items into `out` (at most
// `capacity_words`); the number of words written, 0 when they do not fit.
size_t write_header_chunks(uint32_t *out, size_t capacity_words, const uint8_t *header,
                           size_t bytes);
// Words the "JPL" items of `bytes` of header take.
size_t header_chunk_words(size_t bytes);

// A frame to decode: the whole of it, and with kFormatTwoParts in `flags`
// its two parts (offsets relative to `data`); 0x20000 in `flags` swaps them.
struct ContainerFrame {
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint32_t flags = 0;
    size_t part_offset[2] = {};
    size_t part_size[2] = {};
};
constexpr uint32_t kContainerTwoParts = 0x10000;
constexpr uint32_t kContainerSwapped = 0x20000;

struct ContainerResult {
    HeaderInfo info;
    size_t header_used = 0; // bytes of compacted headers
    size_t sot_offset = 0;  // first SOT of the first codestream compacted
    int slices = 0;         // slice descriptions written
};

// Recognises the frame by its first bytes (raw codestream, JP2 file, "ZAQ"
// container, counted container) and compacts its headers into `header`
// (`capacity` bytes), writing at most `max_slices` (0..6) slice
// descriptions. Returns KX_OK, KX_ERROR_JPEG2K_CODESTREAM (codestream
// faults, parts that disagree, slices past the frame) or KX_ERROR_PROGRAM
// (arguments missing, too many slices, an unknown beginning). `result` is written on success only.
int parse_container(const ContainerFrame &frame, uint8_t *header, size_t capacity,
                    SliceInfo *slices, int max_slices, ContainerResult &result, Backend backend,
                    const Messages &messages);

} // namespace kx::fifo::jp2k
