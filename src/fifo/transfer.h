// The data move of a buffer in DMA mode and the codestream items of a
// JPEG2000 frame.
#pragma once

#include "fifo/fifo.h"

#include <cstddef>
#include <cstdint>

namespace kx::fifo {

// Kinds of a transfer entry.
enum EntryKind : uint32_t {
    kKindVideo = 1,
    kKindAudioInterleaved = 2,
    kKindAudioChannel = 4,
    kKindAnc = 8,
};

struct Entry {
    uint8_t *host = nullptr;
    uint32_t size = 0;
    uint32_t board = 0; // board offset
    uint32_t kind = 0;
    uint32_t flags = 0; // 0x10000000 for marked audio
    int channel = -1;   // audio channel entries: the channel
    int field = 0;
};

constexpr size_t kMaxEntries = 32;
constexpr uint32_t kSplitBytes = 0x1000000;
constexpr size_t kSplitWhileBelow = 14;

struct TransferTable {
    Entry entries[kMaxEntries];
    size_t count = 0;
    bool overflow = false;
    void add(const Entry &entry);
};

// Builds the transfer table of buffer `n` as it stands in the record.
// KX_OK, or the code of the first fault found (KX_ERROR_BUFFER_NOTALIGNED
// with its warning line, KX_ERROR_BUFFER_NULL).
int build_table(kx_handle kx, kx_fifo *fifo, int n, kx_fifo_buffer &buffer, TransferTable &table);

// Moves a buffer's data between the host and the board in DMA mode.
int move_data(kx_handle kx, kx_fifo *fifo, int n, kx_fifo_buffer &buffer);

// Appends the codestream items of a JPEG2000 frame at `position` (the word
// where the next tag goes; on success the end word behind the items).
int write_codestream_items(kx_handle kx, kx_fifo *fifo, const kx_fifo_buffer &buffer,
                           uint32_t *block, size_t capacity_words, size_t &position);

} // namespace kx::fifo
