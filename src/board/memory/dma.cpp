// DMA engines of the virtual board: transfers between a host buffer of the
// calling process and board memory, linear, rectangular, strided (the
// extended form) or from a list of transfers, and the FIFOs' own transfers
// in and out of their buffers.
#include "board/command.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/state.h"
#include "board/stream/pattern.h"
#include "direct/protocol.h"
#include "fifo/protocol.h"
#include "memory/protocol.h"
#include "zaqoem/fifo.h"
#include "zaqoem/memory.h"

namespace kx::board {

namespace {

using namespace memory::protocol::dma_request;
constexpr uint32_t kDirectionToHost = 1;
constexpr uint32_t kList = 3;
// More lines than any raster has: a request for more is refused rather
// than keeping the card busy line by line.
constexpr uint64_t kMaxLines = 65536;

// Word 16 names the engine (its code in the upper half) or, when it is
// anything else, carries the high word of the board offset.
uint64_t board_offset(uint32_t low, uint32_t word16)
{
    const uint32_t engine = word16 >> kEngineShift;
    if ((word16 & ((1u << kEngineShift) - 1)) == 0 && engine >= kFirstEngine &&
        engine <= kLastEngine)
        return low;
    return uint64_t{word16} << 32 | low;
}

// A transfer as lines: `lines` lines of `line_bytes`, `board_pitch` apart on
// the board and `host_pitch` apart in host memory.
struct Lines {
    uint64_t host;
    uint64_t board;
    uint64_t line_bytes;
    uint64_t lines;
    uint64_t board_pitch;
    uint64_t host_pitch;
    bool bottom_up = false; // the first host line is the last board line
};

// Checks every line against board memory and the host buffer's size before
// moving a byte, so a refused transfer leaves everything as it was. A
// transfer moves at most the request's size.
int move_lines(Card &card, bool to_host, const Lines &t, uint64_t host_bytes)
{
    if (t.lines == 0 || t.line_bytes == 0)
        return KX_OK;
    const uint64_t last = t.lines - 1;
    if (t.lines > kMaxLines || t.line_bytes > host_bytes || t.lines > host_bytes / t.line_bytes ||
        (t.host_pitch && last > (host_bytes - t.line_bytes) / t.host_pitch))
        return KX_ERROR_PARAMETER;
    if (t.board_pitch && last > (kCardMemoryBytes - t.line_bytes) / t.board_pitch)
        return KX_ERROR_PARAMETER;
    const uint64_t span = last * t.board_pitch + t.line_bytes;
    if (t.board > kCardMemoryBytes || !board_bytes(card, t.board, span))
        return KX_ERROR_PARAMETER;
    if (fault_dma(card))
        return KX_ERROR_TRANSFER;
    for (uint64_t line = 0; line < t.lines; ++line) {
        const uint64_t board_line = t.bottom_up ? last - line : line;
        uint8_t *board = board_bytes(card, t.board + board_line * t.board_pitch, t.line_bytes);
        if (!host_copy(to_host, t.host + line * t.host_pitch, board, t.line_bytes))
            return KX_ERROR_TRANSFER;
    }
    return KX_OK;
}

// The list form: the host address holds `size` bytes of entries, each four
// words: host address (low, high), board offset, byte count.
int move_list(Card &card, bool to_host, uint64_t list, uint32_t size)
{
    constexpr uint32_t kEntryWords = 4;
    if (size % (kEntryWords * 4))
        return KX_ERROR_PARAMETER;
    for (uint32_t at = 0; at < size; at += kEntryWords * 4) {
        uint32_t entry[kEntryWords];
        if (!host_copy(false, list + at, reinterpret_cast<uint8_t *>(entry), sizeof entry))
            return KX_ERROR_TRANSFER;
        const uint64_t host = uint64_t{entry[1]} << 32 | entry[0];
        int result = move_lines(card, to_host, {host, entry[2], entry[3], 1, 0, 0}, entry[3]);
        if (result != KX_OK)
            return result;
    }
    return KX_OK;
}

bool moves_by_dma(const FifoJack &fifo)
{
    return fifo.bdma == KX_FIFO_DMA || fifo.bdma == KX_FIFO_DMA_VIDEO ||
           fifo.bdma == KX_FIFO_DMA_AUDIO;
}

// The FIFO in DMA mode whose buffers hold board offset `offset` and that
// moves in this direction (an output's buffers are written, an input's
// read), or null. A mapped FIFO posts no transfers of its own.
const FifoJack *fifo_holding(const Card &card, uint64_t offset, bool to_host)
{
    for (const FifoJack &fifo : card.state.fifo.jacks) {
        const FifoLayout &l = fifo.layout;
        if (fifo.open && moves_by_dma(fifo) && (fifo.output != 0) != to_host && l.stride &&
            offset >= l.base && offset - l.base < uint64_t{fifo.nframes} * l.stride)
            return &fifo;
    }
    return nullptr;
}

// The request's FIFO when it is a FIFO's own transfer. Nothing in it names
// the FIFO and its plain form has the code of kx_memory_dma's rectangle
// (whose engine word is that of a FIFO output's), so it is told by its form
// and engine words together with where it goes: a buffer of a FIFO in DMA
// mode of its direction on this card. A memory rectangle written there
// while such a FIFO runs is taken for the FIFO's.
const FifoJack *fifo_transfer(const Card &card, const Block &block, bool to_host)
{
    const uint32_t form = block.get(kForm);
    const uint32_t engine = (to_host ? kEngineToHost : kEngineToBoard) << kEngineShift;
    if ((form != fifo::protocol::kDmaPlainForm && form != fifo::protocol::kDmaRectangleForm) ||
        block.get(kEngine) != engine)
        return nullptr;
    return fifo_holding(card, block.get(kOffset), to_host);
}

// A FIFO's entry as it lies. It stays inside its buffer: a host buffer
// larger than the board's would run on into the next buffer of the ring.
int fifo_plain(Card &card, const FifoJack &fifo, uint64_t host, uint64_t offset, uint32_t size,
               bool to_host)
{
    const uint64_t within = (offset - fifo.layout.base) % fifo.layout.stride;
    if (size > fifo.layout.stride - within)
        return KX_ERROR_PARAMETER;
    return move_lines(card, to_host, {host, offset, size, 1, 0, 0}, size);
}

// The FIFO's rectangle of the video part that `offset` lies in: from the
// offset's line to the end of that part (one field where fields are stored
// apart). Anything outside the video parts moves as it lies.
int fifo_rectangle(Card &card, const FifoJack &fifo, const Block &block, uint64_t host,
                   uint32_t size, bool to_host)
{
    const FifoLayout &l = fifo.layout;
    const uint64_t offset = block.get(kOffset);
    const uint64_t within = (offset - l.base) % l.stride;
    uint64_t part_end = 0;
    for (unsigned link = 0; link < kFifoVideoPairs && !part_end; ++link) {
        const uint64_t field1 = l.video[link], field2 = field1 + l.video_size[0];
        if (!(l.video_links >> link & 1) || within < field1 || within >= field2 + l.video_size[1])
            continue;
        part_end = within < field2 ? field1 + uint64_t{l.lines[0]} * l.pitch
                                   : field2 + uint64_t{l.lines[1]} * l.pitch;
    }
    if (!part_end || !l.pitch)
        return fifo_plain(card, fifo, host, offset, size, to_host);
    const uint64_t rows = within < part_end ? (part_end - within) / l.pitch : 0;
    const auto packing = static_cast<Packing>(l.packing);
    const uint32_t x = block.get(kRectXoffset), y = block.get(kRectYoffset),
                   width = block.get(kRectXsize);
    const int64_t ysize = static_cast<int32_t>(block.get(kRectYsize));
    const uint64_t height = static_cast<uint64_t>(ysize < 0 ? -ysize : ysize);
    if (uint64_t{x} + width > l.xsize || y + height > rows)
        return KX_ERROR_PARAMETER;
    if (width == 0 || height == 0)
        return KX_OK;
    // Bytes move in whole packing groups: a rectangle that starts inside
    // one has no byte offset (a group starts where one more pixel takes
    // more bytes).
    const uint64_t first = line_bytes(packing, x);
    if (line_bytes(packing, x + 1) == first)
        return KX_ERROR_PARAMETER;
    const uint64_t line = line_bytes(packing, x + width) - first;
    const uint64_t host_pitch = block.get(kRectLineoffset) ? block.get(kRectLineoffset) : line;
    return move_lines(card, to_host,
                      {host, offset + uint64_t{y} * l.pitch + first, line, height, l.pitch,
                       host_pitch, ysize < 0},
                      size);
}

int dma(Card &card, Block &block)
{
    if (!block.holds(kBytes))
        return KX_ERROR_PARAMETER;
    const uint64_t host = uint64_t{block.get(kHostHigh)} << 32 | block.get(kHostLow);
    const uint32_t size = block.get(kSize);
    const uint32_t direction = block.get(kToHost);
    if (direction > kDirectionToHost)
        return KX_ERROR_PARAMETER;
    const bool to_host = direction == kDirectionToHost;
    if (const FifoJack *fifo = fifo_transfer(card, block, to_host))
        return block.get(kForm) == fifo::protocol::kDmaRectangleForm
                   ? fifo_rectangle(card, *fifo, block, host, size, to_host)
                   : fifo_plain(card, *fifo, host, block.get(kOffset), size, to_host);
    switch (block.get(kForm)) {
    case direct::protocol::kDmaChunk: // a chunk of a direct-service frame part: linear
    case direct::protocol::kDmaChunk | direct::protocol::kDmaMoreChunks:
    case KX_DMA_LINEAR:
        return move_lines(
            card, to_host,
            {host, board_offset(block.get(kOffset), block.get(kEngine)), size, 1, 0, 0}, size);
    case KX_DMA_RECTANGLE: {
        // A rectangle of xsize bytes by ysize lines at (xoffset, yoffset) of
        // a board image of `lineoffset` bytes per line; packed in host memory.
        const uint64_t pitch = block.get(kRectLineoffset);
        const uint64_t x = block.get(kRectXoffset), y = block.get(kRectYoffset);
        const uint64_t width = block.get(kRectXsize), height = block.get(kRectYsize);
        if (x + width > pitch)
            return KX_ERROR_PARAMETER;
        return move_lines(card, to_host,
                          {host, block.get(kOffset) + y * pitch + x, width, height, pitch, width},
                          size);
    }
    case KX_DMA_EXTENDED: {
        // From the board base in word 9 (a render buffer's transfer adds the
        // buffer's offset there) plus the offset in word 10: word 11 lines
        // of word 13 bytes, word 12 apart on the board and word 14 apart in
        // host memory; no lines: one linear run of the whole size.
        const uint64_t offset = uint64_t{block.get(kOffset)} + block.get(kExtOffset);
        const uint32_t lines = block.get(kExtLines);
        if (lines == 0)
            return move_lines(card, to_host, {host, offset, size, 1, 0, 0}, size);
        return move_lines(card, to_host,
                          {host, offset, block.get(kExtLineBytes), lines, block.get(kExtBoardPitch),
                           block.get(kExtHostPitch)},
                          size);
    }
    case kList: return move_list(card, to_host, host, size);
    default: return KX_ERROR_PARAMETER;
    }
}

const CommandRegistration rows{
    {command::kDma, dma},
};

} // namespace

} // namespace kx::board
