// The buffer exchange: taking the next buffer of the ring and handing it
// back, with its info block and, in DMA mode, its data.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "fifo/fifo.h"
#include "fifo/transfer.h"

#include <algorithm>
#include <cstring>

namespace kx::fifo {

namespace {

constexpr size_t kVsyncBytes = 104;
constexpr uint32_t kJpeg2k = KX_FIFO_COMPRESSION_JPEG2K;
constexpr int kQuery179Rim1 = 1, kQuery179Rim2 = 2;

int advance_of(int flags) { return ((flags & KX_FIFO_FLAG_ADVANCE_MASK) >> KX_FIFO_FLAG_ADVANCE_SHIFT) + 1; }

// The tick whose time lies closest to the bufferinfo's clock.
int timed_by_clock(kx_handle kx, kx_fifo *fifo, kx_fifo_bufferinfo *pinfo)
{
    core::Request<kVsyncBytes> block;
    block[5] = 0;
    int result = core::send(kx, command::kVsyncWait, block);
    if (result != KX_OK)
        return result;
    const int64_t rate = static_cast<int64_t>(fifo->query156) * fifo->query157;
    if (rate <= 0)
        return KX_ERROR_PARAMETER;
    const int64_t period = 1000000 / rate;
    if (period <= 0)
        return KX_ERROR_PARAMETER;
    const size_t word = is_output(fifo) ? 10 : 8;
    const uint64_t clock = static_cast<uint64_t>(block[word]) << 32 | block[word + 1];
    const uint64_t target = static_cast<uint64_t>(static_cast<uint32_t>(pinfo->clock_high)) << 32 |
                            static_cast<uint32_t>(pinfo->clock_low);
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(target - clock));
    const int64_t tick = block.signed_word(4);
    const int64_t when = tick + difference / period;
    const int64_t time = static_cast<int64_t>(clock) + (when - tick) * period;
    const int64_t off = time - static_cast<int64_t>(target);
    if (off > pinfo->tolerance || -off > pinfo->tolerance)
        return KX_ERROR_TOLERANCE;
    pinfo->when = static_cast<int32_t>(when);
    return KX_OK;
}

uint32_t *words_of(uint8_t *block) { return reinterpret_cast<uint32_t *>(block); }

// The words of buffer n's info block the library may use: the FIFO's block
// length, within the block the driver gave and within the mapping.
size_t info_capacity(const kx_fifo *fifo, int n)
{
    const InfoPart &info = fifo->info[n];
    if (!words_in_window(fifo, info.block, 4))
        return 0;
    const size_t room = (fifo->window_bytes - static_cast<size_t>(info.block - fifo->window3)) / 4;
    return std::min({static_cast<size_t>(fifo->info_words), static_cast<size_t>(info.size / 4), room});
}

void begin_output_block(kx_fifo *fifo, int n)
{
    InfoPart &info = fifo->info[n];
    if (info_capacity(fifo, n) >= 2) {
        words_of(info.block)[0] = kInfoMarker;
        words_of(info.block)[1] = 0;
        info.position = 1;
    } else {
        info.position = 0;
    }
    if (words_in_window(fifo, info.block2, 4))
        words_of(info.block2)[0] = 0;
}

void parse_input_block(kx_fifo *fifo, int n, kx_fifo_buffer &record)
{
    const InfoPart &info = fifo->info[n];
    if (!in_window(fifo, info.block, 4))
        return;
    InfoWindow window{fifo->window3, fifo->window_bytes,
                      static_cast<size_t>(info.block - fifo->window3), info_capacity(fifo, n)};
    InfoParsed parsed = parse_info(window, record, fifo->anc_staged);
    fifo->channel_mask[n] = parsed.channel_mask;
    fifo->chained_length[n] = parsed.chained ? parsed.chained_length : 0;
}

void fill_record(kx_fifo *fifo, int n, int flags, const core::Request<kFifoBytes> &answer)
{
    kx_fifo_buffer &record = fifo->application[n];
    const bool dma = (fifo->mode & (kModeVideoDma | kModeAudioDma)) != 0;
    if (!dma || (flags & KX_FIFO_FLAG_MAPPED)) {
        record = fifo->driver[n];
    } else {
        record = fifo->relative;
        record.id = fifo->driver[n].id;
        if (!(fifo->mode & kModeAudioDma)) {
            for (int f = 0; f < 2; ++f) {
                record.audio[f] = fifo->driver[n].audio[f];
                std::memcpy(record.audio_addr2[f], fifo->driver[n].audio_addr2[f],
                            sizeof record.audio_addr2[f]);
            }
        }
        // Video that stays mapped (audio alone by DMA) is reached through
        // its board addresses, as mapped audio is: an offset there would
        // point nowhere, and putbuffer moves no video in this mode.
        if (!(fifo->mode & kModeVideoDma)) {
            const kx_fifo_buffer &mapped = fifo->driver[n];
            std::memcpy(record.video, mapped.video, sizeof record.video);
            std::memcpy(record.video2, mapped.video2, sizeof record.video2);
            std::memcpy(record.video3, mapped.video3, sizeof record.video3);
            std::memcpy(record.video4, mapped.video4, sizeof record.video4);
        }
    }
    for (int f = 0; f < fifo->fields && f < 2; ++f)
        record.audio[f].size = answer.signed_word(8 + static_cast<size_t>(f));
}

// The getbuffer answer's words 10 and 11: the buffer's tick (an input's
// capture tick) and the board's tick now. An input frame is handed over late
// once a frame tick has passed since it was captured.
void note_getbuffer(kx_fifo *fifo, int n, uint32_t when, const core::Request<kFifoBytes> &answer)
{
    const uint32_t now = answer[11];
    if (is_output(fifo)) {
        fifo->due[n] = when;
        fifo->stats.update([&](kx_stream_stats &s) { s.tick = now; });
        return;
    }
    const uint32_t next_frame = answer[10] + static_cast<uint32_t>(fifo->fields > 1 ? fifo->fields : 1);
    const bool late = stats::at_or_after(now, next_frame);
    fifo->stats.update([&](kx_stream_stats &s) {
        ++s.frames;
        s.late += late;
        s.tick = now;
    });
}

// The putbuffer answer's word 11: the board's tick now. An output frame is
// handed over late when the board has reached the tick it was due; before
// the FIFO runs a frame is due at no tick (0).
void note_putbuffer(kx_fifo *fifo, int n, const core::Request<kFifoBytes> &answer)
{
    if (!is_output(fifo))
        return;
    const uint32_t now = answer[11];
    const bool late = fifo->due[n] != 0 && stats::at_or_after(now, fifo->due[n]);
    fifo->stats.update([&](kx_stream_stats &s) {
        ++s.frames;
        s.late += late;
        s.tick = now;
    });
}

int getbuffer_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer **pbuffer,
                   kx_fifo_bufferinfo *pinfo, int flags)
{
    int result = check(kx, fifo);
    const bool known = result == KX_OK;
    int n = -1;
    if (result == KX_OK && (!pbuffer || (pinfo && pinfo->size != KX_FIFO_BUFFERINFO_BYTES)))
        result = KX_ERROR_PARAMETER;
    if (result == KX_OK && (flags & KX_FIFO_FLAG_CLOCK))
        result = pinfo ? timed_by_clock(kx, fifo, pinfo) : KX_ERROR_PARAMETER;
    uint32_t when = 0;
    if (result == KX_OK && (flags & (KX_FIFO_FLAG_TIMED | KX_FIFO_FLAG_CLOCK))) {
        if (pinfo) {
            when = static_cast<uint32_t>(pinfo->when);
            fifo->tick = when;
        } else {
            result = KX_ERROR_PARAMETER;
        }
    } else if (result == KX_OK && is_output(fifo)) {
        core::Request<kFifoBytes> current;
        current[7] = static_cast<uint32_t>(flags);
        if (fifo_request(kx, fifo->jack, sub::kCurrentTick, current) == KX_OK)
            when = current[8];
    }
    if (result == KX_OK) {
        core::Request<kFifoBytes> block;
        block[6] = when;
        block[7] = static_cast<uint32_t>(flags);
        const uint32_t advance = static_cast<uint32_t>(advance_of(flags));
        block[8] = fifo->tick;
        fifo->tick += advance;
        if (fifo->fields == 2 && !(flags & KX_FIFO_FLAG_FIELD)) {
            block[9] = fifo->tick;
            fifo->tick += advance;
        }
        result = fifo_request(kx, fifo->jack, sub::kGetBuffer, block);

        fifo->audio_missing = false;
        fifo->anc_staged = {};
        fifo->ancdata_calls = 0;
        if (result == KX_OK || result == KX_ERROR_INPUT_AUDIO_NOAESEBU ||
            result == KX_ERROR_INPUT_AUDIO_NOAIV) {
            if (block[6] >= static_cast<uint32_t>(kBuffers)) {
                result = KX_ERROR_PROGRAM; // the driver named no buffer of this ring
            } else {
                n = static_cast<int>(block[6]);
                fifo->chained_length[n] = 0;
                fill_record(fifo, n, flags, block);
                kx_fifo_buffer &record = fifo->application[n];
                uint32_t *list = anc_list_of(fifo, n);
                if (is_output(fifo)) {
                    begin_output_block(fifo, n);
                    record.tick = static_cast<int32_t>(when);
                    if (list)
                        anc_list_begin(list, fifo->anc_capacity, fifo->anc_list[n]);
                    else
                        fifo->anc_list[n] = {};
                } else {
                    parse_input_block(fifo, n, record);
                    if (list)
                        anc_list_rewind(fifo->anc_capacity, fifo->anc_list[n]);
                    else
                        fifo->anc_list[n] = {};
                }
                record.flags = static_cast<int32_t>(fifo->flagbase | static_cast<uint32_t>(flags));
                fifo->current = n;
                fifo->out[n] = true;
                *pbuffer = &record;
                note_getbuffer(fifo, n, when, block);
            }
        }
    }
    if (known)
        KX_TRACE(kx, KX_TRACE_FIFO, result,
                 "kx_fifo_getbuffer(kx,jack=%d,buffer=%d,bufferinfo,flags=0x%x) = %s\n",
                 fifo->jack, n, static_cast<unsigned>(flags), diag::text(result));
    else
        KX_TRACE(kx, KX_TRACE_FIFO, result,
                 "kx_fifo_getbuffer(kx,jack=%d,buffer=%d,bufferinfo,flags=0x%x) = %s\n", -1, -1,
                 static_cast<unsigned>(flags), diag::text(result));
    return result;
}

// A record of this FIFO that is out with the application: its index.
int buffer_index(const kx_fifo *fifo, const kx_fifo_buffer *buffer)
{
    const uint32_t id = static_cast<uint32_t>(buffer->id);
    const uint32_t n = id & 0xffff;
    if (!(id & kIdBit) || ((id >> 16) & 0x7fff) != static_cast<uint32_t>(fifo->jack & 15) ||
        n >= static_cast<uint32_t>(kBuffers) || !fifo->out[n])
        return -1;
    return static_cast<int>(n);
}

bool anc_part_missing(const kx_fifo_buffer &b, int field)
{
    return !b.anc[field].addr || b.anc[field].size <= 0;
}

// The tags of an output frame, behind those already in the block.
int write_output_block(kx_handle kx, kx_fifo *fifo, int n, const kx_fifo_buffer &buffer)
{
    InfoPart &info = fifo->info[n];
    if (info.position == 0)
        return KX_OK; // the driver gave this buffer no info block
    const uint32_t flags = static_cast<uint32_t>(buffer.flags);
    InfoExtras extras;
    extras.audio_missing = fifo->audio_missing;
    extras.anc = &fifo->anc_staged;
    extras.rim = !fifo->second_backend &&
                 (fifo->query179 == kQuery179Rim1 || fifo->query179 == kQuery179Rim2) &&
                 (flags & KX_FIFO_FLAG_STORAGE) && buffer.storage9 != 0;
    const kx_fifo_part &rim = (flags & KX_FIFO_FLAG_DMAADDR) ? buffer.video[0] : buffer.dma;
    extras.rim_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rim.addr));
    extras.rim_size = static_cast<uint32_t>(rim.size);

    InfoWriter writer(words_of(info.block), info_capacity(fifo, n), info.position);
    if (!write_info(writer, buffer, extras))
        return KX_ERROR_BUFFERSIZE;
    if (fifo->storage_code != 0) {
        if (fifo->storage_code != kJpeg2k) {
            writer.rewind(info.position);
            writer.end();
            return KX_ERROR_PARAMETER;
        }
        size_t position = writer.position();
        int result = write_codestream_items(kx, fifo, buffer, words_of(info.block),
                                            info_capacity(fifo, n), position);
        if (result != KX_OK) {
            writer.rewind(info.position);
            writer.end();
            return result;
        }
        writer.rewind(position);
    }
    info.position = static_cast<uint32_t>(writer.position());
    return KX_OK;
}

int putbuffer_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer, kx_fifo_bufferinfo *pinfo)
{
    int result = check(kx, fifo);
    const bool known = result == KX_OK;
    int n = -1;
    if (result == KX_OK && !buffer)
        result = KX_ERROR_BUFFER_NULL;
    if (result == KX_OK && pinfo && pinfo->size != KX_FIFO_BUFFERINFO_BYTES)
        result = KX_ERROR_PARAMETER;
    if (result == KX_OK && (n = buffer_index(fifo, buffer)) < 0)
        result = KX_ERROR_FIFO_PUTBUFFER;
    const uint32_t flags = buffer && result == KX_OK ? static_cast<uint32_t>(buffer->flags) : 0;
    if (result == KX_OK && (flags & KX_FIFO_FLAG_STORAGE)) {
        fifo->fields = (buffer->storage & KX_FIFO_STORAGE_ONEFIELD) ? 1 : 2;
        fifo->xsize = buffer->xsize;
        fifo->ysize = buffer->ysize;
        fifo->storage_code = static_cast<uint32_t>(buffer->compression);
    }
    if (result == KX_OK && fifo->storage_code == kJpeg2k && fifo->option219 == 0)
        result = KX_ERROR_WRONGMODE;
    if (result == KX_OK && is_output(fifo) && (flags & KX_FIFO_FLAG_ANC)) {
        if (flags & KX_FIFO_FLAG_FIELD)
            fifo->audio_missing = anc_part_missing(*buffer, buffer->tick & 1);
        else
            fifo->audio_missing = anc_part_missing(*buffer, 0) || anc_part_missing(*buffer, 1);
    }
    // The tags of this call, taken back when the buffer is not queued, so
    // that handing it in again writes them once.
    const uint32_t tags_from = n >= 0 ? fifo->info[n].position : 0;
    const bool tagged = result == KX_OK && is_output(fifo);
    if (tagged)
        result = write_output_block(kx, fifo, n, *buffer);
    if (result == KX_OK && (fifo->mode & (kModeVideoDma | kModeAudioDma)) &&
        !(flags & KX_FIFO_FLAG_MAPPED))
        result = move_data(kx, fifo, n, *buffer);
    core::Request<kFifoBytes> block;
    if (result == KX_OK) {
        block[6] = static_cast<uint32_t>(n);
        block[7] = 0;
        if (flags & KX_FIFO_FLAG_AUDIOSIZE) {
            for (int f = 0; f < 2; ++f) {
                uint32_t size = static_cast<uint32_t>(buffer->audio[f].size);
                if ((flags & KX_FIFO_FLAG_AUDIOALL) && fifo->channels > 0)
                    size /= static_cast<uint32_t>(fifo->channels);
                block[8 + static_cast<size_t>(f)] = size;
            }
        }
        auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
        block[10] = u(buffer->storage);
        block[11] = u(buffer->xsize) << 16 | (u(buffer->ysize) & 0xffff);
        block[12] = u(buffer->storage3) << 16 | (u(buffer->storage4) & 0xffff);
        block[13] = u(buffer->storage6) << 16 | (u(buffer->storage5) & 0xffff);
        block[14] = u(buffer->storage8) & 0xff;
        block[15] = u(buffer->storage9);
        result = fifo_request(kx, fifo->jack, sub::kPutBuffer, block);
        if (result == KX_OK) {
            fifo->out[n] = false;
            note_putbuffer(fifo, n, block);
            if (pinfo) {
                pinfo->when = block.signed_word(8);
                pinfo->clock_high = block.signed_word(9);
                pinfo->clock_low = block.signed_word(10);
            }
        }
    }
    if (tagged && result != KX_OK && fifo->info[n].position != tags_from) {
        fifo->info[n].position = tags_from;
        words_of(fifo->info[n].block)[tags_from] = 0;
    }
    if (diag::traced(kx->trace_flags, KX_TRACE_FIFO, result)) {
        // A buffer of a FIFO that is not live may have gone with it: not read.
        const bool readable = known && buffer;
        diag::trace_line(kx, "kx_fifo_putbuffer(kx,jack=%d,buffer=%d,bufferinfo) = %s\n",
                         known ? fifo->jack : -1, readable ? buffer->id & 0xffff : -1,
                         diag::text(result));
        if (readable)
            diag::trace_line(kx, "kx_fifo_putbuffer VTRTC=%08x/%08x DVITC=%08x/%08x\n",
                             static_cast<unsigned>(buffer->vtr_tc),
                             static_cast<unsigned>(buffer->vtr_ub),
                             static_cast<unsigned>(buffer->dvitc_tc0),
                             static_cast<unsigned>(buffer->dvitc_tc1));
    }
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_fifo_getbuffer, getbuffer_body),
    KX_BACKEND_SAME(kx_fifo_putbuffer, putbuffer_body),
};

} // namespace

} // namespace kx::fifo

using namespace kx::fifo;

extern "C" KX_API int kx_fifo_getbuffer(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer **pbuffer,
                                        kx_fifo_bufferinfo *pinfo, int flags)
{
    // No buffer is handed out by a call the handle checks refuse either.
    if (pbuffer)
        *pbuffer = nullptr;
    return KX_FRAME(kx_fifo_getbuffer, getbuffer_body, kx, fifo, pbuffer, pinfo, flags);
}

extern "C" KX_API int kx_fifo_putbuffer(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer,
                                        kx_fifo_bufferinfo *pinfo)
{
    return KX_FRAME(kx_fifo_putbuffer, putbuffer_body, kx, fifo, buffer, pinfo);
}
