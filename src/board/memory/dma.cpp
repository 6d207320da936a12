// DMA engines of the virtual board: transfers between a host buffer of the
// calling process and board memory, linear, rectangular, strided (the
// extended form) or from a list of transfers.
#include "board/command.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "direct/protocol.h"
#include "memory/protocol.h"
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
    if ((word16 & ((1u << kEngineShift) - 1)) == 0 && engine >= kFirstEngine && engine <= kLastEngine)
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
        uint8_t *board = board_bytes(card, t.board + line * t.board_pitch, t.line_bytes);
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
    switch (block.get(kForm)) {
    case direct::protocol::kDmaChunk: // a chunk of a direct-service frame part: linear
    case direct::protocol::kDmaChunk | direct::protocol::kDmaMoreChunks:
    case KX_DMA_LINEAR:
        return move_lines(card, to_host,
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
                          {host, block.get(kOffset) + y * pitch + x, width, height, pitch, width}, size);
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
                           block.get(kExtHostPitch)}, size);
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
