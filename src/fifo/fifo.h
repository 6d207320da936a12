// The FIFO record and what the FIFO files share.
#pragma once

#include "core/handle.h"
#include "core/request.h"
#include "fifo/anclist.h"
#include "fifo/infoblock.h"
#include "fifo/protocol.h"
#include "stats/stream_stats.h"
#include "zaqoem/fifo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kx::fifo {

constexpr uint32_t kMagic = 0x82342304u;
constexpr int kBuffers = KX_FIFO_MAXBUFFERS;
constexpr int kChannels = static_cast<int>(protocol::kAudioStreams);
constexpr int kChannelsPerArray = 4;
constexpr uint32_t kIdBit = 0x80000000u;

// Transfer-mode bits.
constexpr uint32_t kModeVideoDma = 0x04;
constexpr uint32_t kModeAudioDma = 0x08;

// Where a buffer's parts lie in board memory (driver offsets).
struct BufferLayout {
    uint32_t audio_offset = 0, audio_total = 0;
    uint32_t video_offset = 0, video_total = 0;
    uint32_t video2_offset = 0, video2_total = 0;
};

// A buffer's info blocks in mapped board memory and the output write
// position (in words).
struct InfoPart {
    uint8_t *block = nullptr;
    uint32_t size = 0;
    uint8_t *block2 = nullptr;
    uint32_t size2 = 0;
    uint32_t position = 0;
};

// A board region for the ancillary-data, LUT and matrix functions.
struct Descriptor {
    uint8_t *address = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// An aligned scratch area of the library's own.
struct Scratch {
    std::unique_ptr<uint8_t[]> allocation;
    uint8_t *aligned = nullptr;
    size_t size = 0;
};

struct Rectangle {
    int xoffset = 0, yoffset = 0, xsize = 0, ysize = 0, lineoffset = 0;
};

// One buffer of the ring as the library keeps it.
struct BufferSlot {
    BufferLayout layout;
    kx_fifo_buffer driver{};      // absolute addresses in the mapped windows
    kx_fifo_buffer application{}; // the record getbuffer hands out
    InfoPart info;
    Descriptor descriptors[protocol::kDescriptorKinds];
    uint32_t anc_raw[2] = {};    // ancillary parts: driver offsets
    uint32_t channel_mask = 0;   // input: the masked channels ("ACL")
    uint32_t chained_length = 0; // input: the video offset a chained block gives
    AncListState anc_list;
    bool out = false; // handed out, not yet given back
    uint32_t due = 0; // output handed out: the tick its frame is due
};

} // namespace kx::fifo

struct kx_fifo_record {
    uint32_t magic = 0;
    uint32_t tick = 0;
    uint32_t mode = 0;
    int jack = 0;
    uint32_t direction = 0; // 0 plays (output), non-zero records (input)
    int nframes = 0;
    int fields = 0;
    int channels = 0;
    int xsize = 0, ysize = 0;
    uint32_t storage_code = 0;
    int devtype = 0; // KX_QUERY_DEVTYPE
    // The jack's KX_QUERY_RASTER_FPS and KX_QUERY_RASTER_INTERLACE: their
    // product is the field rate of timed buffers.
    int raster_fps = 0, raster_interlace = 0;
    uint32_t flagbase = 0;
    uint32_t memorymode = 0; // KX_QUERY_FIFO_MEMORYMODE (0 when it cannot be read)
    int jpeg2k = 0;          // JPEG2000 codestream FIFOs allowed (0 when it cannot be read)
    kx_fifo_buffer relative{};
    kx::fifo::BufferSlot buffers[kx::fifo::kBuffers];
    uint32_t alignment = 0;
    uint32_t info_words = 0;
    kx::fifo::Rectangle rectangle;
    bool interleave = false;
    kx::fifo::Scratch audio_scratch[2];
    int hdcam = 0; // the jack's audio travels in the HDCAM layout
    kx::fifo::Scratch hdcam_buffer;
    kx::fifo::Scratch hdcam_staging;         // the application's audio, copied for the re-ordering
    std::vector<uint8_t> codestream_copy[2]; // DMA mode: the codestreams of pairs 1 and 3, copied

    // Buffer exchange and ancillary data.
    bool audio_missing = false;
    kx::fifo::AncSlots anc_staged; // raw ANC blocks for output, or received
    uint32_t ancdata_calls = 0;
    uint32_t anc_capacity = 0; // words of every buffer's ANC list

    // Mapped board memory: the windows' bases and the mapping's size.
    uint8_t *window1 = nullptr, *window2 = nullptr, *window3 = nullptr;
    size_t window_bytes = 0;
    bool second_backend = false;
    // What a free that failed half-way already ended, so that freeing again
    // neither closes the driver's FIFO twice nor releases a second use of
    // the mapped memory.
    bool driver_closed = false, unmapped = false;

    kx::stats::Stream stats;
};

namespace kx::fifo {

// The FIFO checks of every FIFO function: NULL is KX_ERROR_KXNULL; a record
// that is not a live FIFO of this handle KX_ERROR_KXMAGIC. The record is
// only read once known.
int check(kx_handle kx, kx_fifo *fifo);

// Command 54 of the FIFO's jack.
int fifo_request(kx_handle kx, int jack, uint32_t subcode,
                 core::Request<protocol::kFifoBytes> &block);

// The live FIFOs, so a freed or foreign record is recognised without being
// read.

inline bool is_output(const kx_fifo *fifo) { return fifo->direction == 0; }

// Allocates `size` bytes (zeroed) at a multiple of `alignment`; false
// leaves the scratch empty.
bool allocate_aligned(Scratch &scratch, size_t size, size_t alignment);

// Whether `bytes` at `address` lie inside the FIFO's mapping.
bool in_window(const kx_fifo *fifo, const uint8_t *address, size_t bytes);
// The same, on a 32-bit word boundary: a block the library writes as words
// (info blocks, ANC lists) at an address the driver gave.
bool words_in_window(const kx_fifo *fifo, const uint8_t *address, size_t bytes);
// Buffer n's ANC list in board memory, or null when it has none.
uint32_t *anc_list_of(kx_fifo *fifo, int n);

} // namespace kx::fifo
