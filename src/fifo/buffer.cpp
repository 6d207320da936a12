// The buffer exchange: taking the next buffer of the ring and handing it
// back, with its info block and, in DMA mode, its data.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "fifo/fifo.h"
#include "fifo/transfer.h"
#include "memory/protocol.h"

#include <algorithm>
#include <cstring>

namespace kx::fifo {

namespace {

constexpr uint32_t kJpeg2k = KX_FIFO_COMPRESSION_JPEG2K;

int advance_of(int flags)
{
    return ((flags & KX_FIFO_FLAG_ADVANCE_MASK) >> KX_FIFO_FLAG_ADVANCE_SHIFT) + 1;
}

// The tick whose time lies closest to the bufferinfo's clock.
int timed_by_clock(kx_handle kx, kx_fifo *fifo, kx_fifo_bufferinfo *pinfo)
{
    namespace vsync_request = memory::protocol::vsync_request;
    core::Request<vsync_request::kBytes> block;
    block[vsync_request::kKind] = vsync_request::kNow;
    int result = core::send(kx, command::kVsyncWait, block);
    if (result != KX_OK)
        return result;
    const int64_t rate = static_cast<int64_t>(fifo->raster_fps) * fifo->raster_interlace;
    if (rate <= 0)
        return KX_ERROR_PARAMETER;
    const int64_t period = 1000000 / rate;
    if (period <= 0)
        return KX_ERROR_PARAMETER;
    const size_t word = is_output(fifo) ? vsync_request::kOutputClock : vsync_request::kInputClock;
    const uint64_t clock = static_cast<uint64_t>(block[word]) << 32 | block[word + 1];
    const uint64_t target = static_cast<uint64_t>(static_cast<uint32_t>(pinfo->clock_high)) << 32 |
                            static_cast<uint32_t>(pinfo->clock_low);
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(target - clock));
    const int64_t tick = block.signed_word(vsync_request::kTick);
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
    const InfoPart &info = fifo->buffers[n].info;
    if (!words_in_window(fifo, info.block, 4))
        return 0;
    const size_t room = (fifo->window_bytes - static_cast<size_t>(info.block - fifo->window3)) / 4;
    return std::min(
        {static_cast<size_t>(fifo->info_words), static_cast<size_t>(info.size / 4), room});
}

void begin_output_block(kx_fifo *fifo, int n)
{
    InfoPart &info = fifo->buffers[n].info;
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
    const InfoPart &info = fifo->buffers[n].info;
    if (!in_window(fifo, info.block, 4))
        return;
    InfoWindow window{fifo->window3, fifo->window_bytes,
                      static_cast<size_t>(info.block - fifo->window3), info_capacity(fifo, n)};
    InfoParsed parsed = parse_info(window, record, fifo->anc_staged);
    fifo->buffers[n].channel_mask = parsed.channel_mask;
    fifo->buffers[n].chained_length = parsed.chained ? parsed.chained_length : 0;
}

void fill_record(kx_fifo *fifo, int n, int flags, const core::Request<protocol::kFifoBytes> &answer)
{
    kx_fifo_buffer &record = fifo->buffers[n].application;
    const bool dma = (fifo->mode & (kModeVideoDma | kModeAudioDma)) != 0;
    if (!dma || (flags & KX_FIFO_FLAG_MAPPED)) {
        record = fifo->buffers[n].driver;
    } else {
        record = fifo->relative;
        record.id = fifo->buffers[n].driver.id;
        if (!(fifo->mode & kModeAudioDma)) {
            for (int f = 0; f < 2; ++f) {
                record.audio[f] = fifo->buffers[n].driver.audio[f];
                std::memcpy(record.audio_addr2[f], fifo->buffers[n].driver.audio_addr2[f],
                            sizeof record.audio_addr2[f]);
            }
        }
        // Video that stays mapped (audio alone by DMA) is reached through
        // its board addresses, as mapped audio is: an offset there would
        // point nowhere, and putbuffer moves no video in this mode.
        if (!(fifo->mode & kModeVideoDma)) {
            const kx_fifo_buffer &mapped = fifo->buffers[n].driver;
            std::memcpy(record.video, mapped.video, sizeof record.video);
            std::memcpy(record.video2, mapped.video2, sizeof record.video2);
            std::memcpy(record.video3, mapped.video3, sizeof record.video3);
            std::memcpy(record.video4, mapped.video4, sizeof record.video4);
        }
    }
    for (int f = 0; f < fifo->fields && f < 2; ++f)
        record.audio[f].size =
            answer.signed_word(f == 0 ? protocol::kGetAudio1 : protocol::kGetAudio2);
}

// The getbuffer answer's ticks: the buffer's (an input's capture tick) and
// the board's now. An input frame is handed over late once a frame tick has
// passed since it was captured.
void note_getbuffer(kx_fifo *fifo, int n, uint32_t when,
                    const core::Request<protocol::kFifoBytes> &answer)
{
    const uint32_t now = answer[protocol::kGetNow];
    if (is_output(fifo)) {
        fifo->buffers[n].due = when;
        fifo->stats.update([&](kx_stream_stats &s) { s.tick = now; });
        return;
    }
    const uint32_t next_frame = answer[protocol::kGetBufferTick] +
                                static_cast<uint32_t>(fifo->fields > 1 ? fifo->fields : 1);
    const bool late = stats::at_or_after(now, next_frame);
    fifo->stats.update([&](kx_stream_stats &s) {
        ++s.frames;
        s.late += late;
        s.tick = now;
    });
}

// The putbuffer answer's tick now. An output frame is handed over late
// when the board has reached the tick it was due; before the FIFO runs a
// frame is due at no tick (0).
void note_putbuffer(kx_fifo *fifo, int n, const core::Request<protocol::kFifoBytes> &answer)
{
    if (!is_output(fifo))
        return;
    const uint32_t now = answer[protocol::kPutNow];
    const bool late = fifo->buffers[n].due != 0 && stats::at_or_after(now, fifo->buffers[n].due);
    fifo->stats.update([&](kx_stream_stats &s) {
        ++s.frames;
        s.late += late;
        s.tick = now;
    });
}

// The tick a getbuffer asks for: the bufferinfo's (timed by it, or by its
// clock), or for an output the tick the next buffer would get.
int tick_asked(kx_handle kx, kx_fifo *fifo, kx_fifo_bufferinfo *pinfo, int flags, uint32_t &when)
{
    when = 0;
    if (flags & KX_FIFO_FLAG_CLOCK) {
        if (!pinfo)
            return KX_ERROR_PARAMETER;
        if (int result = timed_by_clock(kx, fifo, pinfo))
            return result;
    }
    if (flags & (KX_FIFO_FLAG_TIMED | KX_FIFO_FLAG_CLOCK)) {
        if (!pinfo)
            return KX_ERROR_PARAMETER;
        when = static_cast<uint32_t>(pinfo->when);
        fifo->tick = when;
        return KX_OK;
    }
    if (is_output(fifo)) {
        core::Request<protocol::kFifoBytes> current;
        current[protocol::kCurrentFlags] = static_cast<uint32_t>(flags);
        if (fifo_request(kx, fifo->jack, protocol::kCurrentTick, current) == KX_OK)
            when = current[protocol::kCurrentTickWord];
    }
    return KX_OK;
}

// Buffer n handed out: its record filled, an output's info block and ANC
// list begun, an input's parsed and rewound.
kx_fifo_buffer &hand_out(kx_fifo *fifo, int n, uint32_t when, int flags,
                         const core::Request<protocol::kFifoBytes> &answer)
{
    BufferSlot &slot = fifo->buffers[n];
    slot.chained_length = 0;
    fill_record(fifo, n, flags, answer);
    kx_fifo_buffer &record = slot.application;
    uint32_t *list = anc_list_of(fifo, n);
    if (is_output(fifo)) {
        begin_output_block(fifo, n);
        record.tick = static_cast<int32_t>(when);
        if (list)
            anc_list_begin(list, fifo->anc_capacity, slot.anc_list);
        else
            slot.anc_list = {};
    } else {
        parse_input_block(fifo, n, record);
        if (list)
            anc_list_rewind(fifo->anc_capacity, slot.anc_list);
        else
            slot.anc_list = {};
    }
    record.flags = static_cast<int32_t>(fifo->flagbase | static_cast<uint32_t>(flags));
    slot.out = true;
    return record;
}

// The next buffer of the ring into *pbuffer, its index into `n`. An input
// whose audio is missing still hands out its buffer with that code.
int take_buffer(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer **pbuffer, kx_fifo_bufferinfo *pinfo,
                int flags, int &n)
{
    if (!pbuffer || (pinfo && pinfo->size != KX_FIFO_BUFFERINFO_BYTES))
        return KX_ERROR_PARAMETER;
    uint32_t when;
    if (int result = tick_asked(kx, fifo, pinfo, flags, when))
        return result;
    core::Request<protocol::kFifoBytes> block;
    block[protocol::kGetWhen] = when;
    block[protocol::kGetFlags] = static_cast<uint32_t>(flags);
    const uint32_t advance = static_cast<uint32_t>(advance_of(flags));
    block[protocol::kGetFieldTick1] = fifo->tick;
    fifo->tick += advance;
    if (fifo->fields == 2 && !(flags & KX_FIFO_FLAG_FIELD)) {
        block[protocol::kGetFieldTick2] = fifo->tick;
        fifo->tick += advance;
    }
    const int result = fifo_request(kx, fifo->jack, protocol::kGetBuffer, block);
    fifo->audio_missing = false;
    fifo->anc_staged = {};
    fifo->ancdata_calls = 0;
    if (result != KX_OK && result != KX_ERROR_INPUT_AUDIO_NOAESEBU &&
        result != KX_ERROR_INPUT_AUDIO_NOAIV)
        return result;
    if (block[protocol::kGetIndex] >= static_cast<uint32_t>(kBuffers))
        return KX_ERROR_PROGRAM; // the driver named no buffer of this ring
    n = static_cast<int>(block[protocol::kGetIndex]);
    *pbuffer = &hand_out(fifo, n, when, flags, block);
    note_getbuffer(fifo, n, when, block);
    return result;
}

int getbuffer_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer **pbuffer, kx_fifo_bufferinfo *pinfo,
                   int flags)
{
    int result = check(kx, fifo);
    const int jack = result == KX_OK ? fifo->jack : -1;
    int n = -1;
    if (result == KX_OK)
        result = take_buffer(kx, fifo, pbuffer, pinfo, flags, n);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_getbuffer(kx,jack=%d,buffer=%d,bufferinfo,flags=0x%x) = %s\n", jack, n,
             static_cast<unsigned>(flags), diag::text(result));
    return result;
}

// A record of this FIFO that is out with the application: its index.
int buffer_index(const kx_fifo *fifo, const kx_fifo_buffer *buffer)
{
    const uint32_t id = static_cast<uint32_t>(buffer->id);
    const uint32_t n = id & 0xffff;
    if (!(id & kIdBit) || ((id >> 16) & 0x7fff) != static_cast<uint32_t>(fifo->jack & 15) ||
        n >= static_cast<uint32_t>(kBuffers) || !fifo->buffers[n].out)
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
    InfoPart &info = fifo->buffers[n].info;
    if (info.position == 0)
        return KX_OK; // the driver gave this buffer no info block
    const uint32_t flags = static_cast<uint32_t>(buffer.flags);
    InfoExtras extras;
    extras.audio_missing = fifo->audio_missing;
    extras.anc = &fifo->anc_staged;
    extras.rim = !fifo->second_backend &&
                 (fifo->memorymode == protocol::kMemoryModeRim ||
                  fifo->memorymode == protocol::kMemoryModeNoDma) &&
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

// Buffer n's data moved (DMA mode) behind its tags (output), and the buffer
// queued on the driver.
int queue_buffer(kx_handle kx, kx_fifo *fifo, int n, kx_fifo_buffer &buffer,
                 kx_fifo_bufferinfo *pinfo)
{
    const uint32_t flags = static_cast<uint32_t>(buffer.flags);
    if (is_output(fifo))
        if (int result = write_output_block(kx, fifo, n, buffer))
            return result;
    if ((fifo->mode & (kModeVideoDma | kModeAudioDma)) && !(flags & KX_FIFO_FLAG_MAPPED))
        if (int result = move_data(kx, fifo, n, buffer))
            return result;
    core::Request<protocol::kFifoBytes> block;
    block[protocol::kPutIndex] = static_cast<uint32_t>(n);
    if (flags & KX_FIFO_FLAG_AUDIOSIZE) {
        for (int f = 0; f < 2; ++f) {
            uint32_t size = static_cast<uint32_t>(buffer.audio[f].size);
            if ((flags & KX_FIFO_FLAG_AUDIOALL) && fifo->channels > 0)
                size /= static_cast<uint32_t>(fifo->channels);
            block[f == 0 ? protocol::kPutAudio1 : protocol::kPutAudio2] = size;
        }
    }
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    block[protocol::kPutStorage] = u(buffer.storage);
    block[protocol::kPutRaster] = u(buffer.xsize) << 16 | (u(buffer.ysize) & 0xffff);
    block[protocol::kPutStorage34] = u(buffer.storage3) << 16 | (u(buffer.storage4) & 0xffff);
    block[protocol::kPutStorage65] = u(buffer.storage6) << 16 | (u(buffer.storage5) & 0xffff);
    block[protocol::kPutStorage8] = u(buffer.storage8) & 0xff;
    block[protocol::kPutStorage9] = u(buffer.storage9);
    if (int result = fifo_request(kx, fifo->jack, protocol::kPutBuffer, block))
        return result;
    fifo->buffers[n].out = false;
    note_putbuffer(fifo, n, block);
    if (pinfo) {
        pinfo->when = block.signed_word(protocol::kTickWord);
        pinfo->clock_high = block.signed_word(protocol::kClockHighWord);
        pinfo->clock_low = block.signed_word(protocol::kClockLowWord);
    }
    return KX_OK;
}

// Takes back a buffer handed out: its storage format, then its tags, data
// and queueing.
int give_back(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer, kx_fifo_bufferinfo *pinfo)
{
    if (!buffer)
        return KX_ERROR_BUFFER_NULL;
    if (pinfo && pinfo->size != KX_FIFO_BUFFERINFO_BYTES)
        return KX_ERROR_PARAMETER;
    const int n = buffer_index(fifo, buffer);
    if (n < 0)
        return KX_ERROR_FIFO_PUTBUFFER;
    const uint32_t flags = static_cast<uint32_t>(buffer->flags);
    if (flags & KX_FIFO_FLAG_STORAGE) {
        fifo->fields = (buffer->storage & KX_FIFO_STORAGE_ONEFIELD) ? 1 : 2;
        fifo->xsize = buffer->xsize;
        fifo->ysize = buffer->ysize;
        fifo->storage_code = static_cast<uint32_t>(buffer->compression);
    }
    if (fifo->storage_code == kJpeg2k && fifo->jpeg2k == 0)
        return KX_ERROR_WRONGMODE;
    if (is_output(fifo) && (flags & KX_FIFO_FLAG_ANC)) {
        if (flags & KX_FIFO_FLAG_FIELD)
            fifo->audio_missing = anc_part_missing(*buffer, buffer->tick & 1);
        else
            fifo->audio_missing = anc_part_missing(*buffer, 0) || anc_part_missing(*buffer, 1);
    }
    // The tags of this call, taken back when the buffer is not queued, so
    // that handing it in again writes them once.
    InfoPart &info = fifo->buffers[n].info;
    const uint32_t tags_from = info.position;
    const int result = queue_buffer(kx, fifo, n, *buffer, pinfo);
    if (result != KX_OK && is_output(fifo) && info.position != tags_from) {
        info.position = tags_from;
        words_of(info.block)[tags_from] = 0;
    }
    return result;
}

int putbuffer_body(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *buffer, kx_fifo_bufferinfo *pinfo)
{
    int result = check(kx, fifo);
    // A buffer of a FIFO that is not live may have gone with it: not read.
    const bool known = result == KX_OK, readable = known && buffer;
    if (known)
        result = give_back(kx, fifo, buffer, pinfo);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_putbuffer(kx,jack=%d,buffer=%d,bufferinfo) = %s\n",
             known ? fifo->jack : -1, readable ? buffer->id & 0xffff : -1, diag::text(result));
    // The buffer's timecodes go beside the call's line, whenever it is written.
    if (readable)
        KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_putbuffer VTRTC=%08x/%08x DVITC=%08x/%08x\n",
                 static_cast<unsigned>(buffer->vtr_tc), static_cast<unsigned>(buffer->vtr_ub),
                 static_cast<unsigned>(buffer->dvitc_tc0),
                 static_cast<unsigned>(buffer->dvitc_tc1));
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
