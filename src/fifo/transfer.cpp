#include "fifo/transfer.h"

#include "core/commands.h"
#include "core/transport.h"
#include "diag/report_sites.h"
#include "diag/trace.h"
#include "fifo/hdcam.h"
#include "fifo/jp2k.h"
#include "fifo/jp2k_trace.h"
#include "memory/protocol.h"
#include "platform/checked_copy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace kx::fifo {

namespace {

constexpr uint32_t kOutputVideo = 0x20000, kOutputAudio = 0x30000;
constexpr uint32_t kInputVideo = 0x40000, kInputAudio = 0x50000;
constexpr uint32_t kMarkedAudio = 0x10000000;
constexpr uint32_t kPage = 4096;
constexpr size_t kSampleStep = 8; // bytes per channel per sample step

uint8_t *bytes_of(char *address) { return reinterpret_cast<uint8_t *>(address); }
uintptr_t offset_of(const char *relative) { return reinterpret_cast<uintptr_t>(relative); }

uint32_t clamp_size(int32_t size) { return size > 0 ? static_cast<uint32_t>(size) : 0; }

uint32_t round_up(uint32_t size, uint32_t to)
{
    return to > 1 ? static_cast<uint32_t>((static_cast<uint64_t>(size) + to - 1) / to * to) : size;
}

char *channel_address(const kx_fifo_buffer &b, int field, int channel)
{
    return channel < kChannelsPerArray ? b.audio[field].addr[channel]
                                       : b.audio_addr2[field][channel - kChannelsPerArray];
}

bool is_audio(uint32_t kind) { return kind == kKindAudioInterleaved || kind == kKindAudioChannel; }

// The interleaving buffer of field 1, allocated on first need and whole
// multiples of the DMA alignment long.
Scratch &audio_scratch(kx_fifo *fifo)
{
    Scratch &s = fifo->audio_scratch[0];
    if (!s.allocation && s.size) {
        const size_t alignment = std::max<size_t>(fifo->alignment, kSampleStep);
        allocate_aligned(s, (s.size + alignment - 1) / alignment * alignment, alignment);
    }
    return s;
}

} // namespace

void TransferTable::add(const Entry &entry)
{
    Entry piece = entry;
    while (piece.size > kSplitBytes && count < kSplitWhileBelow) {
        Entry first = piece;
        first.size = kSplitBytes;
        if (count >= kMaxEntries) {
            overflow = true;
            return;
        }
        entries[count++] = first;
        piece.host += kSplitBytes;
        piece.board += kSplitBytes;
        piece.size -= kSplitBytes;
    }
    if (count >= kMaxEntries) {
        overflow = true;
        return;
    }
    entries[count++] = piece;
}

namespace {

// Builds the entries of one buffer's table from the record as the
// application hands it in, the template and the buffer's layout. Without
// addresses of their own the parts take their room from the host buffer in
// turn, and none reaches past it, whatever the layout says.
class TableBuilder {
public:
    TableBuilder(kx_fifo *fifo, int n, kx_fifo_buffer &b, TransferTable &table)
        : fifo_(fifo), slot_(fifo->buffers[n]), b_(b), t_(fifo->relative), table_(table),
          flags_(static_cast<uint32_t>(b.flags)), own_((flags_ & KX_FIFO_FLAG_DMAADDR) != 0),
          host_(bytes_of(b.dma.addr)), remaining_(own_ ? 1 : b.dma.size),
          host_bytes_(clamp_size(b.dma.size)), fields_(std::clamp(fifo->fields, 1, 2)),
          one_field_((flags_ & KX_FIFO_FLAG_FIELD) != 0), only_(b.tick & 1)
    {
    }

    void add_video()
    {
        if (!(fifo_->mode & kModeVideoDma) || (flags_ & KX_FIFO_FLAG_NOVIDEO))
            return;
        const uint32_t video_base =
            slot_.chained_length ? slot_.chained_length : slot_.layout.video_offset;
        if (flags_ & KX_FIFO_FLAG_DMAWHOLE) {
            table_.add({host_, clamp_size(b_.dma.size), video_base, kKindVideo});
            return;
        }
        const bool pairs34 = !fifo_->second_backend && (flags_ & KX_FIFO_FLAG_VIDEO34);
        const uint32_t video2_base = slot_.layout.video2_offset;
        add_video_pair(b_.video, t_.video, video_base, video_base);
        if (flags_ & KX_FIFO_FLAG_VIDEO2)
            add_video_pair(b_.video2, t_.video2, video_base, video_base);
        if (pairs34)
            add_video_pair(b_.video3, t_.video3, video2_base, video_base);
        if (pairs34 && (flags_ & KX_FIFO_FLAG_VIDEO2))
            add_video_pair(b_.video4, t_.video4, video2_base, video_base);
    }

    // Audio by DMA: interleaved through the scratch buffer or as the
    // application's block, and channel by channel. KX_ERROR_MALLOC when the
    // scratch buffer cannot be had.
    int add_audio()
    {
        if (!(fifo_->mode & kModeAudioDma) || (flags_ & KX_FIFO_FLAG_NOAUDIO))
            return KX_OK;
        const int channels = std::clamp(fifo_->channels, 0, kChannels);
        const uint32_t marked = (flags_ & KX_FIFO_FLAG_AUDIOMARKED) ? kMarkedAudio : 0;
        if (fifo_->interleave && channels > 0)
            if (int result = add_interleaved(marked))
                return result;
        if (!(flags_ & KX_FIFO_FLAG_AUDIOALL))
            for (int f = 0; f < 2; ++f)
                if (moves(f) && b_.audio[f].size != 0)
                    add_channels(f, channels, marked);
        return KX_OK;
    }

    // The ancillary parts of the fields that move; a field left out has
    // its part cleared in the record.
    void add_anc()
    {
        if (!(flags_ & KX_FIFO_FLAG_ANC) || !own_ ||
            fifo_->memorymode == protocol::kMemoryModeNoDma)
            return;
        for (int f = 0; f < 2; ++f) {
            if (!moves(f)) {
                b_.anc[f].addr = nullptr;
                b_.anc[f].size = 0;
                continue;
            }
            const uint32_t board_size = clamp_size(slot_.driver.anc[f].size);
            if (b_.anc[f].size > 0 && board_size)
                table_.add({bytes_of(b_.anc[f].addr),
                            std::min(clamp_size(b_.anc[f].size), board_size), slot_.anc_raw[f],
                            kKindAnc});
        }
    }

private:
    bool moves(int f) const { return f < fields_ && (!one_field_ || f == only_); }

    // Room for a part from the host buffer's remaining size.
    uint32_t take(uint32_t wanted)
    {
        uint32_t size = static_cast<uint32_t>(std::clamp<int64_t>(remaining_, 0, wanted));
        remaining_ -= size;
        return size;
    }
    // A part at `offset` of the host buffer: what of `size` lies inside it,
    // and where it starts (nowhere when outside).
    uint32_t inside(uint64_t offset, uint32_t size) const
    {
        return offset >= host_bytes_
                   ? 0u
                   : static_cast<uint32_t>(std::min<uint64_t>(size, host_bytes_ - offset));
    }
    uint8_t *host_at(uint64_t offset) const
    {
        return offset < host_bytes_ ? host_ + offset : nullptr;
    }

    // The fields of one video pair at `board` (its fields' offsets from the
    // template); in the host buffer a field lies as far from its start as on
    // the board from `video_base`.
    void add_video_pair(kx_fifo_part *record, const kx_fifo_part *relative, uint32_t board,
                        uint32_t video_base)
    {
        for (int f = 0; f < 2; ++f) {
            if (!moves(f) || record[f].size == 0)
                continue;
            Entry entry{nullptr, 0, board + static_cast<uint32_t>(offset_of(relative[f].addr)),
                        kKindVideo};
            const uint32_t template_size = clamp_size(relative[f].size);
            if (own_) {
                entry.host = bytes_of(record[f].addr);
                entry.size = std::min(clamp_size(record[f].size), round_up(template_size, kPage));
            } else {
                const uint32_t offset = entry.board - video_base;
                entry.host = host_at(offset);
                entry.size = inside(offset, take(template_size));
            }
            table_.add(entry);
        }
    }

    int add_interleaved(uint32_t marked)
    {
        Entry entry{nullptr, 0, slot_.layout.audio_offset, kKindAudioInterleaved, marked};
        if (flags_ & KX_FIFO_FLAG_AUDIOALL) {
            const uintptr_t offset = offset_of(t_.audio[0].addr[0]);
            entry.host = own_ ? bytes_of(b_.audio[0].addr[0]) : host_at(offset);
            entry.size =
                round_up(std::min(8 * clamp_size(t_.audio[0].size), clamp_size(b_.audio[0].size)),
                         fifo_->alignment);
            if (!own_)
                entry.size = inside(offset, entry.size);
        } else {
            Scratch &scratch = audio_scratch(fifo_);
            if (!scratch.aligned)
                return KX_ERROR_MALLOC;
            entry.host = scratch.aligned;
            entry.size = static_cast<uint32_t>(scratch.size);
        }
        table_.add(entry);
        return KX_OK;
    }

    void add_channels(int f, int channels, uint32_t marked)
    {
        const uintptr_t channel0 = offset_of(t_.audio[0].addr[0]);
        const int64_t field_size = b_.audio[f].size;
        const uint32_t template_size = clamp_size(t_.audio[f].size);
        for (int c = 0; c < channels; ++c) {
            const uintptr_t relative = offset_of(channel_address(t_, f, c));
            Entry entry{nullptr,
                        0,
                        static_cast<uint32_t>(slot_.layout.audio_offset + relative - channel0),
                        kKindAudioChannel,
                        marked,
                        c,
                        f};
            if (own_) {
                entry.host = bytes_of(channel_address(b_, f, c));
                entry.size =
                    static_cast<uint32_t>(std::clamp<int64_t>(field_size, 0, template_size));
            } else {
                entry.host = host_at(relative);
                entry.size = inside(relative, take(template_size));
            }
            table_.add(entry);
        }
    }

    kx_fifo *fifo_;
    const BufferSlot &slot_;
    kx_fifo_buffer &b_;
    const kx_fifo_buffer &t_;
    TransferTable &table_;
    const uint32_t flags_;
    const bool own_;
    uint8_t *const host_;
    int64_t remaining_;
    const uint64_t host_bytes_;
    const int fields_;
    const bool one_field_;
    const int only_;
};

// Every entry with a size has an address, and every address the board
// moves lies on the DMA alignment (KX_ERROR_BUFFER_NOTALIGNED with its
// warning line).
int check_entries(kx_handle kx, const kx_fifo *fifo, const TransferTable &table)
{
    for (size_t i = 0; i < table.count; ++i) {
        const Entry &e = table.entries[i];
        if (e.size && !e.host)
            return KX_ERROR_BUFFER_NULL;
        // Channels that go through the interleaving scratch buffer are
        // copied, not transferred: only what the board moves is aligned.
        const bool copied = e.kind == kKindAudioChannel && fifo->interleave;
        if (e.host && !copied && fifo->alignment > 1 &&
            reinterpret_cast<uintptr_t>(e.host) % fifo->alignment != 0) {
            diag::trace_line(
                kx,
                "DebugWarning: Buffer %d (%08x) is not aligned, needs to be aligned to %d bytes.\n",
                static_cast<int>(i), static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.host)),
                static_cast<int>(fifo->alignment));
            return KX_ERROR_BUFFER_NOTALIGNED;
        }
    }
    return KX_OK;
}

} // namespace

int build_table(kx_handle kx, kx_fifo *fifo, int n, kx_fifo_buffer &b, TransferTable &table)
{
    if (!(static_cast<uint32_t>(b.flags) & KX_FIFO_FLAG_DMAADDR) && !b.dma.addr) {
        diag::trace_line(kx, "DebugWarning: Buffer is NULL.");
        return KX_ERROR_BUFFER_NULL;
    }
    TableBuilder builder(fifo, n, b, table);
    builder.add_video();
    if (int result = builder.add_audio())
        return result;
    builder.add_anc();
    if (table.overflow)
        return KX_ERROR_BUFFER_TOLARGE;
    return check_entries(kx, fifo, table);
}

namespace {

// A posted transfer of command 77 on the direction's own record.
int posted(kx_handle kx, kx_fifo *fifo, const Entry &e, bool output, bool rectangle,
           core::LockSlot &slot)
{
    using namespace memory::protocol::dma_request;
    core::Request<kBytes> block;
    auto address = reinterpret_cast<uintptr_t>(e.host);
    block[kHostLow] = static_cast<uint32_t>(address);
    block[kHostHigh] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
    block[kSize] = e.size;
    block[kToHost] = output ? 0 : 1;
    block[kForm] = rectangle ? protocol::kDmaRectangleForm : protocol::kDmaPlainForm;
    block[kOffset] = e.board;
    const Rectangle &r = fifo->rectangle;
    block[kRectLineoffset] = static_cast<uint32_t>(r.lineoffset);
    block[kRectXoffset] = static_cast<uint32_t>(r.xoffset);
    block[kRectYoffset] = static_cast<uint32_t>(r.yoffset);
    block[kRectXsize] = static_cast<uint32_t>(r.xsize);
    block[kRectYsize] = static_cast<uint32_t>(r.ysize);
    block[kEngine] = (output ? kEngineToBoard : kEngineToHost) << kEngineShift;
    int result =
        tq_driver_post(kx, static_cast<int>(command::kDma), block.data(), &slot.overlapped);
    result = tq_driver_ready(kx, block.data(), &slot.overlapped, result);
    if (result != KX_OK)
        diag::failure_report(diag::site::kFifoDma, result);
    return result;
}

int device_move(kx_handle kx, const Entry &e, bool output)
{
    uint32_t kind = is_audio(e.kind) ? (output ? kOutputAudio : kInputAudio)
                                     : (output ? kOutputVideo : kInputVideo);
    if (is_audio(e.kind))
        kind |= e.flags;
    int64_t moved = output ? core::device_write(kx, e.host, e.size, e.board, kind)
                           : core::device_read(kx, e.host, e.size, e.board, kind);
    return moved == static_cast<int64_t>(e.size) ? KX_OK : KX_ERROR_TRANSFER;
}

// Interleaved audio: the channels of field 1 side by side in the scratch
// buffer, one sample step (8 bytes) of each in turn. `into` fills the
// scratch from the channels (a missing channel gives zeros); otherwise the
// channels are filled from it. The channels are the application's memory:
// false when one cannot be read (or written).
bool interleave(const TransferTable &table, uint8_t *scratch, size_t bytes, int channels, bool into)
{
    if (into)
        std::memset(scratch, 0, bytes);
    const size_t stride = kSampleStep * static_cast<size_t>(channels);
    for (size_t i = 0; i < table.count; ++i) {
        const Entry &e = table.entries[i];
        if (e.kind != kKindAudioChannel || e.field != 0 || !e.host)
            continue;
        const size_t steps = std::min(bytes / stride, e.size / kSampleStep);
        uint8_t *mixed = scratch + kSampleStep * static_cast<size_t>(e.channel);
        const bool copied = into ? platform::checked_copy_runs(mixed, stride, e.host, kSampleStep,
                                                               kSampleStep, steps)
                                 : platform::checked_copy_runs(e.host, kSampleStep, mixed, stride,
                                                               kSampleStep, steps);
        if (!copied)
            return false;
    }
    return true;
}

bool zero_masked_channels(const TransferTable &table, uint32_t mask)
{
    for (size_t i = 0; i < table.count; ++i) {
        const Entry &e = table.entries[i];
        if (e.kind == kKindAudioChannel && e.host && (mask >> (2 * e.channel) & 3) &&
            !platform::checked_zero(e.host, e.size))
            return false;
    }
    return true;
}

} // namespace

namespace {

// HDCAM audio moves through the re-ordering buffer, re-ordered outside the
// transfer lock (the re-ordering traces): the first interleaved entry that
// fits is pointed at it, and on output re-ordered into it. The application's
// bytes are staged by a checked copy: the re-ordering reads plain memory.
// KX_ERROR_TRANSFER when the application's audio cannot be read.
int reorder_hdcam(kx_handle kx, kx_fifo *fifo, TransferTable &table, bool output,
                  std::optional<Entry> &reordered)
{
    Scratch &hdcam = fifo->hdcam_buffer, &staged = fifo->hdcam_staging;
    if (!fifo->hdcam || !hdcam.aligned || !staged.aligned)
        return KX_OK;
    for (size_t i = 0; i < table.count; ++i) {
        Entry &e = table.entries[i];
        if (e.kind != kKindAudioInterleaved || e.size >= hdcam.size)
            continue;
        reordered = e;
        if (output) {
            if (!platform::checked_copy(staged.aligned, e.host, e.size))
                return KX_ERROR_TRANSFER;
            kx_audio_hdcam_mux(kx, reinterpret_cast<int32_t *>(hdcam.aligned),
                               reinterpret_cast<const int32_t *>(staged.aligned),
                               static_cast<int>(e.size));
        }
        e.host = hdcam.aligned;
        return KX_OK;
    }
    return KX_OK;
}

// The table's transfers under the direction's lock, up to the first that
// fails; what moved counts in the stream's statistics.
int transfer_entries(kx_handle kx, kx_fifo *fifo, const TransferTable &table, uint32_t flags,
                     bool output)
{
    core::LockSlot &slot = output ? kx->write : kx->read;
    platform::CriticalSectionGuard guard(slot.lock);
    const stats::DmaTimer timer;
    const bool rectangle = (flags & KX_FIFO_FLAG_DMARECTANGLE) != 0;
    uint64_t moved = 0;
    for (size_t i = 0; i < table.count; ++i) {
        const Entry &e = table.entries[i];
        if (e.size == 0 || (e.kind == kKindAudioChannel && fifo->interleave))
            continue;
        const int result = rectangle || (e.kind == kKindVideo && (flags & KX_FIFO_FLAG_DMAWHOLE))
                               ? posted(kx, fifo, e, output, rectangle, slot)
                               : device_move(kx, e, output);
        if (result != KX_OK)
            return result;
        moved += e.size;
    }
    fifo->stats.add_dma(moved, timer.elapsed());
    return KX_OK;
}

} // namespace

int move_data(kx_handle kx, kx_fifo *fifo, int n, kx_fifo_buffer &buffer)
{
    TransferTable table;
    if (int result = build_table(kx, fifo, n, buffer, table))
        return result;
    const bool output = is_output(fifo);
    const uint32_t flags = static_cast<uint32_t>(buffer.flags);
    const int channels = std::clamp(fifo->channels, 0, kChannels);
    Scratch &scratch = fifo->audio_scratch[0];
    const bool via_scratch =
        fifo->interleave && !(flags & KX_FIFO_FLAG_AUDIOALL) && scratch.aligned;
    if (output && via_scratch && !interleave(table, scratch.aligned, scratch.size, channels, true))
        return KX_ERROR_TRANSFER;
    std::optional<Entry> reordered;
    if (int result = reorder_hdcam(kx, fifo, table, output, reordered))
        return result;
    if (int result = transfer_entries(kx, fifo, table, flags, output))
        return result;
    if (output)
        return KX_OK;
    if (reordered) {
        Scratch &staged = fifo->hdcam_staging;
        kx_audio_hdcam_demux(kx, reinterpret_cast<int32_t *>(staged.aligned),
                             reinterpret_cast<const int32_t *>(fifo->hdcam_buffer.aligned),
                             static_cast<int>(reordered->size));
        if (!platform::checked_copy(reordered->host, staged.aligned, reordered->size))
            return KX_ERROR_TRANSFER;
    }
    if (via_scratch && !interleave(table, scratch.aligned, scratch.size, channels, false))
        return KX_ERROR_TRANSFER;
    return zero_masked_channels(table, fifo->buffers[n].channel_mask) ? KX_OK : KX_ERROR_TRANSFER;
}

namespace {

// Where a video part's codestream lies for the library to read: in mapped
// board memory, or in DMA mode the application's host memory, staged in
// `copy` by a checked copy. False when the application's bytes cannot be
// read.
bool codestream_of(const kx_fifo *fifo, const kx_fifo_buffer &b, const kx_fifo_part &part,
                   const kx_fifo_part &relative, std::vector<uint8_t> &copy,
                   jp2k::Codestream &codestream)
{
    const uint32_t flags = static_cast<uint32_t>(b.flags);
    const bool dma = (fifo->mode & kModeVideoDma) && !(flags & KX_FIFO_FLAG_MAPPED);
    uint32_t size = clamp_size(part.size);
    codestream = {};
    if (!dma) {
        // Within the mapping.
        const auto *address = reinterpret_cast<const uint8_t *>(part.addr);
        if (in_window(fifo, address, size))
            codestream = {address, size};
        return true;
    }
    const uint8_t *host = reinterpret_cast<const uint8_t *>(part.addr);
    if (!(flags & KX_FIFO_FLAG_DMAADDR)) {
        // Within the application's host buffer.
        const uint64_t offset = offset_of(relative.addr), host_bytes = clamp_size(b.dma.size);
        if (!b.dma.addr || offset >= host_bytes)
            return true;
        host = reinterpret_cast<const uint8_t *>(b.dma.addr) + offset;
        size = static_cast<uint32_t>(std::min<uint64_t>(size, host_bytes - offset));
    }
    if (!host || size == 0)
        return true;
    try {
        copy.resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!platform::checked_copy(copy.data(), host, size))
        return false;
    codestream = {copy.data(), size};
    return true;
}

} // namespace

int write_codestream_items(kx_handle kx, kx_fifo *fifo, const kx_fifo_buffer &buffer,
                           uint32_t *block, size_t capacity_words, size_t &position)
{
    jp2k::Codestream field1, pair3;
    if (!codestream_of(fifo, buffer, buffer.video[0], fifo->relative.video[0],
                       fifo->codestream_copy[0], field1) ||
        !codestream_of(fifo, buffer, buffer.video3[0], fifo->relative.video3[0],
                       fifo->codestream_copy[1], pair3))
        return KX_ERROR_TRANSFER;
    const jp2k::FrameHeader frame = jp2k::frame_header_from_record(&buffer, field1, pair3);
    return jp2k::write_info_block(block, capacity_words, position, frame,
                                  fifo->second_backend ? jp2k::Backend::second
                                                       : jp2k::Backend::direct,
                                  jp2k_trace_messages(kx));
}

} // namespace kx::fifo
