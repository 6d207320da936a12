// FIFO creation and teardown: the driver's ring of buffers on one jack,
// described buffer by buffer, and the FIFO's geometry.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "fifo/fifo.h"
#include "fifo/mapping.h"
#include "zaqoem/options.h"
#include "zaqoem/status.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace kx::fifo {

namespace {

void delete_fifo(void *record) { delete static_cast<kx_fifo *>(record); }

} // namespace

int check(kx_handle kx, kx_fifo *fifo)
{
    if (!fifo)
        return KX_ERROR_KXNULL;
    // The handle owns its FIFOs (one left open goes with it at kx_close):
    // a pointer it does not own is refused without being read.
    if (!kx->fifos.contains(fifo) || fifo->magic != kMagic ||
        __atomic_load_n(&kx->fifo[fifo->jack].in_use, __ATOMIC_ACQUIRE) == 0)
        return KX_ERROR_KXMAGIC;
    return KX_OK;
}

bool in_window(const kx_fifo *fifo, const uint8_t *address, size_t bytes)
{
    if (!fifo->window3 || !address || address < fifo->window3)
        return false;
    const size_t offset = static_cast<size_t>(address - fifo->window3);
    return offset <= fifo->window_bytes && bytes <= fifo->window_bytes - offset;
}

bool words_in_window(const kx_fifo *fifo, const uint8_t *address, size_t bytes)
{
    return in_window(fifo, address, bytes) && reinterpret_cast<uintptr_t>(address) % alignof(uint32_t) == 0;
}

uint32_t *anc_list_of(kx_fifo *fifo, int n)
{
    const Descriptor &d = fifo->descriptors[n][kDescriptorAnc];
    const size_t bytes = static_cast<size_t>(fifo->anc_capacity) * 4;
    return bytes && d.size >= bytes && words_in_window(fifo, d.address, bytes)
               ? reinterpret_cast<uint32_t *>(d.address)
               : nullptr;
}

bool allocate_aligned(Scratch &scratch, size_t size, size_t alignment)
{
    scratch = {};
    if (size == 0 || alignment == 0 || size > SIZE_MAX - alignment)
        return false;
    scratch.allocation.reset(new (std::nothrow) uint8_t[size + alignment - 1]());
    if (!scratch.allocation)
        return false;
    auto raw = reinterpret_cast<uintptr_t>(scratch.allocation.get());
    scratch.aligned = reinterpret_cast<uint8_t *>((raw + alignment - 1) / alignment * alignment);
    scratch.size = size;
    return true;
}

int fifo_request(kx_handle kx, int jack, uint32_t subcode, core::Request<kFifoBytes> &block)
{
    block[4] = static_cast<uint32_t>(jack);
    block[5] = subcode;
    return core::send(kx, command::kFifo, block);
}

namespace {

constexpr uint32_t kModeMap[] = {0, 12, 2, 0xffffffff, 4, 0xffffffff, 0xffffffff, 0xffffffff, 8};
constexpr uint32_t kDirectionOperation = 7;
constexpr size_t kMemorySetupBytes = 1600;
constexpr uint32_t kMemorySetupJacks = 16;
constexpr size_t kEntryWords = 24;
constexpr size_t kBufferBytes = 48;

constexpr int kQueryDevType = 13;
constexpr int kQueryAlignment = 133;
constexpr int kQueryTransfer = 179;
constexpr int kJackQueryRate = 156;
constexpr int kJackQueryRateScale = 157;
constexpr int kJackQueryHdcam = 0x10000;
constexpr int kJackQueryHdcamInfo = 0x10003;
constexpr int kOption208 = 208;
constexpr int kOptionJpeg2k = 219;

// Command 107 sub-codes: which part of a buffer the driver describes.
namespace part {
constexpr uint32_t kInfo = 0, kAnc = 1, kAudio = 2, kVideo = 3, kMatrix = 4, kVideo2 = 5,
                   kAncParts = 6, kLut = 7, kVideo3 = 8, kVideo4 = 9;
}

constexpr uint32_t kPage = 4096;

struct Part {
    uint32_t offset_a, offset_b, size_a, size_b;
};

int buffer_part(kx_handle kx, int jack, uint32_t subcode, int index, uint32_t word7, Part &out)
{
    core::Request<kBufferBytes> block;
    block[4] = static_cast<uint32_t>(jack);
    block[5] = subcode;
    block[6] = static_cast<uint32_t>(index);
    block[7] = word7;
    int result = core::send(kx, command::kFifoBuffer, block);
    out = {block[8], block[9], block[10], block[11]};
    return result;
}

void video_assert(int result, int line)
{
    if (result != KX_OK && result != KX_ERROR_VIDEOPAGE)
        diag::assertion_report("(res == KX_OK) || (res == KX_ERROR_VIDEOPAGE)", "kx_fifo", line);
}

void init_report(int result, int line)
{
    diag::error_report("%s:%d\nError:0x%x\n%s\n", "kx_fifo", line, static_cast<unsigned>(result),
                       diag::text(result));
}

uint64_t part_bytes(int32_t size) { return size > 0 ? static_cast<uint64_t>(size) : 0; }

char *at(uint8_t *base, uint32_t offset) { return reinterpret_cast<char *>(base + offset); }

// A video pair: part A is field 1, part B field 2.
int video_pair(kx_handle kx, kx_fifo *fifo, uint32_t subcode, int index, kx_fifo_part *pair,
               int line)
{
    Part p;
    int result = buffer_part(kx, fifo->jack, subcode, index, fifo->flagbase, p);
    video_assert(result, line);
    if (result != KX_OK)
        return result;
    if (p.size_b == 0 && p.offset_b < p.offset_a)
        p.offset_a = p.offset_b;
    pair[0] = {at(fifo->window1, p.offset_a), static_cast<int32_t>(p.size_a), 0};
    pair[1] = {at(fifo->window1, p.offset_b), static_cast<int32_t>(p.size_b), 0};
    if (subcode == part::kVideo) {
        fifo->layout[index].video_offset = p.offset_a;
        fifo->layout[index].video_total = p.size_a + p.size_b;
    } else if (subcode == part::kVideo3) {
        fifo->layout[index].video2_offset = p.offset_a;
        fifo->layout[index].video2_total = p.size_a + p.size_b;
    }
    return KX_OK;
}

char *&audio_address(kx_fifo_buffer &b, int field, int channel)
{
    return channel < kChannelsPerArray ? b.audio[field].addr[channel]
                                       : b.audio_addr2[field][channel - kChannelsPerArray];
}

int describe_buffer(kx_handle kx, kx_fifo *fifo, int index)
{
    kx_fifo_buffer &b = fifo->driver[index];
    b.size = KX_FIFO_BUFFER_BYTES;
    b.id = static_cast<int32_t>(kIdBit | static_cast<uint32_t>(fifo->jack & 15) << 16 |
                                (static_cast<uint32_t>(index) & 0xffff));
    const bool pairs34 = !fifo->second_backend && (fifo->flagbase & KX_FIFO_FLAG_VIDEO34);
    int result = video_pair(kx, fifo, part::kVideo, index, b.video, 253);
    if (result == KX_OK && (fifo->flagbase & KX_FIFO_FLAG_VIDEO2))
        result = video_pair(kx, fifo, part::kVideo2, index, b.video2, 287);
    if (result == KX_OK && pairs34)
        result = video_pair(kx, fifo, part::kVideo3, index, b.video3, 318);
    if (result == KX_OK && pairs34 && (fifo->flagbase & KX_FIFO_FLAG_VIDEO2))
        result = video_pair(kx, fifo, part::kVideo4, index, b.video4, 351);
    if (result != KX_OK)
        return result;

    Part p;
    result = buffer_part(kx, fifo->jack, part::kInfo, index, fifo->flagbase, p);
    if (result != KX_OK) {
        init_report(result, 382);
        return result;
    }
    InfoPart &info = fifo->info[index];
    info.block = fifo->window3 + p.offset_a;
    info.size = p.size_a;
    info.block2 = fifo->window3 + p.offset_b;
    info.size2 = p.size_b;

    const uint32_t descriptor_codes[kDescriptorKinds] = {part::kAnc, part::kLut, part::kMatrix};
    for (int kind = 0; kind < kDescriptorKinds; ++kind) {
        if (fifo->second_backend && descriptor_codes[kind] == part::kLut)
            continue;
        if (buffer_part(kx, fifo->jack, descriptor_codes[kind], index, fifo->flagbase, p) == KX_OK)
            fifo->descriptors[index][kind] = {fifo->window3 + p.offset_a, p.offset_a, p.size_a};
    }
    if (buffer_part(kx, fifo->jack, part::kAncParts, index, fifo->flagbase, p) == KX_OK) {
        fifo->anc_raw[index][0] = p.offset_a;
        fifo->anc_raw[index][1] = p.offset_b;
        b.anc[0] = {reinterpret_cast<char *>(static_cast<uintptr_t>(p.offset_a)),
                    static_cast<int32_t>(p.size_a), 0};
        b.anc[1] = {reinterpret_cast<char *>(static_cast<uintptr_t>(p.offset_b)),
                    static_cast<int32_t>(p.size_b), 0};
    }

    uint8_t *audio_base = fifo->window2 ? fifo->window2 : fifo->window1;
    for (int channel = 0; channel < kChannels; ++channel) {
        result = buffer_part(kx, fifo->jack, part::kAudio, index, static_cast<uint32_t>(channel), p);
        if (result == KX_ERROR_PARAMETER) {
            if (fifo->channels == kChannels)
                fifo->channels = channel;
            result = KX_OK;
            continue;
        }
        if (result != KX_OK)
            return result;
        audio_address(b, 0, channel) = at(audio_base, p.offset_a);
        audio_address(b, 1, channel) = at(audio_base, p.offset_b);
        if (channel == 0) {
            b.audio[0].size = static_cast<int32_t>(p.size_a);
            b.audio[1].size = static_cast<int32_t>(p.size_b);
            fifo->layout[index].audio_offset = p.offset_a;
        }
        fifo->layout[index].audio_total += p.size_a + p.size_b;
    }
    return KX_OK;
}

char *relative_to(const char *address, const char *origin, intptr_t plus = 0)
{
    if (!address)
        return nullptr;
    return reinterpret_cast<char *>(address - origin + plus);
}

// The template of DMA mode: every address an offset into the host buffer,
// video first, audio behind it.
void build_relative(kx_fifo *fifo)
{
    const kx_fifo_buffer &d = fifo->driver[0];
    kx_fifo_buffer &t = fifo->relative;
    t.size = KX_FIFO_BUFFER_BYTES;
    const char *field1 = d.video[0].addr;
    for (int f = 0; f < 2; ++f) {
        t.video[f] = {relative_to(d.video[f].addr, field1), d.video[f].size, 0};
        t.video2[f] = {relative_to(d.video2[f].addr, field1), d.video2[f].size, 0};
        t.video3[f] = {relative_to(d.video3[f].addr, d.video3[0].addr), d.video3[f].size, 0};
        t.video4[f] = {relative_to(d.video4[f].addr, d.video3[0].addr), d.video4[f].size, 0};
        t.anc[f] = {relative_to(d.anc[f].addr, d.anc[0].addr), d.anc[f].size, 0};
    }
    t.video[0].addr = nullptr; // field 1 is the origin
    const intptr_t behind_video = static_cast<intptr_t>(d.video[0].size) + d.video[1].size;
    const char *channel0 = d.audio[0].addr[0];
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < kChannels; ++c) {
            const char *address =
                c < kChannelsPerArray ? d.audio[f].addr[c] : d.audio_addr2[f][c - kChannelsPerArray];
            char *relative = channel0 ? relative_to(address, channel0, behind_video) : nullptr;
            if (c < kChannelsPerArray)
                t.audio[f].addr[c] = relative;
            else
                t.audio_addr2[f][c - kChannelsPerArray] = relative;
        }
        t.audio[f].size = d.audio[f].size;
    }
}

int read_query(kx_handle kx, int query, int fallback)
{
    int value = 0;
    return kx_query(kx, query, 0, &value) == KX_OK ? value : fallback;
}

int read_jack_query(kx_handle kx, int jack, int query, int fallback)
{
    int value = 0;
    return kx_jack_query(kx, jack, query, 0, &value) == KX_OK ? value : fallback;
}

int direction_of(kx_handle kx, kx_fifo *fifo)
{
    core::Request<92> block;
    block[4] = kDirectionOperation;
    block[5] = static_cast<uint32_t>(fifo->jack);
    int result = core::send(kx, command::kJack, block);
    if (result == KX_OK) {
        fifo->direction = block[21];
    } else if (fifo->jack == 0 || fifo->jack == 1) {
        fifo->direction = static_cast<uint32_t>(fifo->jack);
        result = KX_OK;
    }
    return result;
}

int jack_entry(kx_handle kx, kx_fifo *fifo)
{
    core::Request<kMemorySetupBytes> block;
    block[4] = 1;
    block[5] = kMemorySetupJacks;
    int result = core::send(kx, command::kMemorySetup, block);
    if (result != KX_OK) {
        init_report(result, 204);
        return result;
    }
    if (static_cast<uint32_t>(fifo->jack) >= block[5])
        return KX_ERROR_JACK_INVALID;
    const size_t shift = kEntryWords * static_cast<size_t>(fifo->jack);
    fifo->jack_value = block.signed_word(19 + shift);
    fifo->xsize = block.signed_word(20 + shift);
    fifo->ysize = block.signed_word(21 + shift);
    fifo->channels = block.signed_word(22 + shift);
    fifo->fields = block.signed_word(28 + shift);
    return KX_OK;
}

// What a failed init had acquired, released in reverse.
struct Acquired {
    bool slot = false;
    bool created = false;
    bool mapped = false;
};

void undo(kx_handle kx, kx_fifo *fifo, const Acquired &acquired)
{
    if (acquired.mapped)
        unmap_board_memory(kx);
    if (acquired.created) {
        core::Request<kFifoBytes> block;
        fifo_request(kx, fifo->jack, sub::kClose, block);
    }
    if (acquired.slot)
        __atomic_store_n(&kx->fifo[fifo->jack].in_use, 0, __ATOMIC_RELEASE);
}

int create(kx_handle kx, kx_fifo *fifo, int bshared, int bdma, int flagbase, int &nframes,
           Acquired &acquired)
{
    core::LockSlot &slot = kx->fifo[fifo->jack];
    if (__atomic_load_n(&slot.in_use, __ATOMIC_ACQUIRE) == 0) {
        slot.overlapped = {};
        __atomic_store_n(&slot.in_use, 1, __ATOMIC_RELEASE);
        acquired.slot = true;
    }
    fifo->magic = kMagic;
    fifo->bshared = bshared;
    if (bdma < 0 || bdma > 8 || kModeMap[bdma] == 0xffffffff)
        return KX_ERROR_PARAMETER;
    fifo->mode = kModeMap[bdma];
    if (nframes < 0)
        return KX_ERROR_PARAMETER; // no count of buffers
    if (nframes == 0 || nframes > kBuffers)
        nframes = kBuffers;

    int result = direction_of(kx, fifo);
    if (result != KX_OK)
        return result;
    int value = 0;
    if ((result = kx_query(kx, kQueryAlignment, 0, &value)) != KX_OK)
        return result;
    fifo->alignment = value > 0 ? static_cast<uint32_t>(value) : 1;
    if ((result = kx_jack_query(kx, fifo->jack, kJackQueryRate, 0, &fifo->query156)) != KX_OK ||
        (result = kx_jack_query(kx, fifo->jack, kJackQueryRateScale, 0, &fifo->query157)) != KX_OK)
        return result;
    if (!fifo->second_backend) {
        fifo->query179 = read_query(kx, kQueryTransfer, 0);
        if (fifo->query179 == 2 && (fifo->mode & kModeVideoDma))
            return KX_ERROR_PARAMETER;
    }

    core::Request<kFifoBytes> base;
    base[6] = static_cast<uint32_t>(flagbase);
    if ((result = fifo_request(kx, fifo->jack, sub::kFlagBase, base)) != KX_OK)
        return result;
    fifo->flagbase = static_cast<uint32_t>(flagbase);

    core::Request<kFifoBytes> make;
    make[6] = static_cast<uint32_t>(bshared);
    make[7] = static_cast<uint32_t>(nframes);
    make[8] = static_cast<uint32_t>(bdma);
    if ((result = fifo_request(kx, fifo->jack, sub::kCreate, make)) != KX_OK) {
        init_report(result, 187);
        return result;
    }
    nframes = make.signed_word(7);
    fifo->nframes = nframes;
    acquired.created = true;

    if ((result = jack_entry(kx, fifo)) != KX_OK)
        return result;

    MappedWindows windows;
    if ((result = map_board_memory(kx, windows)) != KX_OK)
        return result;
    acquired.mapped = true;
    fifo->window1 = windows.window1;
    fifo->window2 = windows.window2;
    fifo->window3 = windows.window3;
    fifo->window_bytes = windows.bytes;

    for (int i = 0; i < kBuffers && result == KX_OK; ++i)
        result = describe_buffer(kx, fifo, i);
    if (result == KX_ERROR_VIDEOPAGE)
        result = KX_OK;
    if (result != KX_OK)
        return result;

    fifo->info_words = fifo->info[0].size / 4;
    fifo->anc_capacity = fifo->descriptors[0][kDescriptorAnc].size / 4;
    build_relative(fifo);

    if ((result = kx_query(kx, kQueryDevType, 0, &fifo->query13)) != KX_OK)
        return result;
    fifo->option208 = 1;
    if (kx_option_get(kx, kOption208, &value) == KX_OK)
        fifo->option208 = value;
    fifo->option219 = 0;
    if (kx_option_get(kx, kOptionJpeg2k, &value) == KX_OK)
        fifo->option219 = value;
    fifo->interleave = fifo->query13 != 13 && fifo->query13 != 15;
    // Scratch sizes from the driver's audio sizes; none that the board
    // memory could not hold.
    const uint64_t channels = static_cast<uint64_t>(std::clamp(fifo->channels, 0, kChannels));
    const uint64_t audio[2] = {part_bytes(fifo->driver[0].audio[0].size),
                               part_bytes(fifo->driver[0].audio[1].size)};
    for (int f = 0; f < 2; ++f)
        fifo->audio_scratch[f].size =
            audio[f] * channels <= fifo->window_bytes ? static_cast<size_t>(audio[f] * channels) : 0;
    if (!fifo->second_backend) {
        fifo->hdcam = read_jack_query(kx, fifo->jack, kJackQueryHdcam, 0);
        fifo->query10003 = read_jack_query(kx, fifo->jack, kJackQueryHdcamInfo, 0);
        if (fifo->hdcam) {
            if (audio[0] + audio[1] <= fifo->window_bytes) {
                const size_t bytes = static_cast<size_t>(8 * (audio[0] + audio[1]) + kPage);
                allocate_aligned(fifo->hdcam_buffer, bytes, kPage);
                allocate_aligned(fifo->hdcam_staging, bytes, kPage);
            }
        }
    }
    return KX_OK;
}

int init_body(kx_handle kx, kx_fifo **pfifo, int jack, int bshared, int bdma, int flagbase,
              int nframes)
{
    kx_fifo *fifo = nullptr;
    int result = KX_OK;
    if (!pfifo)
        result = KX_ERROR_PARAMETER;
    else if (!(fifo = new (std::nothrow) kx_fifo_record))
        result = KX_ERROR_MALLOC;
    else if (jack < 0 || jack >= core::kJacks)
        result = KX_ERROR_JACK_INVALID;
    if (result == KX_OK) {
        fifo->jack = jack;
        fifo->owner = kx;
        fifo->second_backend = core::is_backend_magic(kx);
        Acquired acquired;
        result = create(kx, fifo, bshared, bdma, flagbase, nframes, acquired);
        if (result == KX_OK && !kx->fifos.add(fifo, delete_fifo))
            result = KX_ERROR_MALLOC;
        if (result == KX_OK) {
            fifo->stats.begin(KX_STREAM_FIFO, jack, !is_output(fifo), fifo->nframes);
            *pfifo = fifo;
        } else {
            undo(kx, fifo, acquired);
        }
    }
    if (result != KX_OK) {
        delete fifo;
        fifo = nullptr;
    }
    if (kx->trace_flags & KX_TRACE_FIFO)
        diag::trace_line(kx,
                         "kx_fifo_init(kx,jack=%d,bshared=%d,bdma=%d,flagbase=0x%x,nframes=%d) = %s\n",
                         jack, bshared, bdma, static_cast<unsigned>(flagbase), nframes,
                         diag::text(result));
    return result;
}

int free_body(kx_handle kx, kx_fifo *fifo)
{
    int result = check(kx, fifo);
    if (result == KX_OK && !fifo->driver_closed) {
        core::Request<kFifoBytes> block;
        result = fifo_request(kx, fifo->jack, sub::kClose, block);
        fifo->driver_closed = result == KX_OK;
    }
    // A failed unmap request has still released the use.
    if (result == KX_OK && !fifo->unmapped) {
        fifo->unmapped = true;
        result = unmap_board_memory(kx);
    }
    if (result == KX_OK) {
        kx->fifos.remove(fifo);
        fifo->magic = 0;
        delete fifo;
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_free(kx,pfifo) = %s\n", diag::text(result));
    return result;
}

int jack_of(kx_fifo *fifo, int checked) { return checked == KX_OK ? fifo->jack : -1; }

int reset_body(kx_handle kx, kx_fifo *fifo)
{
    int result = check(kx, fifo);
    const int jack = jack_of(fifo, result);
    if (result == KX_OK) {
        core::Request<kFifoBytes> block;
        result = fifo_request(kx, fifo->jack, sub::kReset, block);
        if (result == KX_OK)
            fifo->stats.restart(); // the board's counts start again too
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_reset(kx,jack=%d) = %s\n", jack,
             diag::text(result));
    return result;
}

constexpr uint32_t kConfigValidWords = 9;

int configstatus_body(kx_handle kx, kx_fifo *fifo, kx_fifo_configinfo *pconfig)
{
    int result = fifo ? check(kx, fifo) : KX_OK;
    const int jack = fifo && result == KX_OK ? fifo->jack : -1;
    core::Request<96> block;
    if (result == KX_OK && !pconfig)
        result = KX_ERROR_PARAMETER;
    if (result == KX_OK) {
        block[4] = static_cast<uint32_t>(jack < 0 ? 0 : jack);
        result = core::send(kx, command::kFifoConfig, block);
    }
    if (result == KX_OK) {
        kx_fifo_configinfo config{};
        config.nvalid = kConfigValidWords;
        config.driver1 = block.signed_word(5);
        config.nbuffers = block.signed_word(7);
        config.vbuffersize = block.signed_word(6);
        config.driver4 = block.signed_word(8);
        if (fifo) {
            const Rectangle &r = fifo->rectangle;
            config.dma_xoffset = r.xoffset;
            config.dma_yoffset = r.yoffset;
            config.dma_xsize = r.xsize;
            config.dma_ysize = r.ysize;
            config.dma_lineoffset = r.lineoffset;
            config.field2offset =
                static_cast<int32_t>(reinterpret_cast<intptr_t>(fifo->relative.video[1].addr));
        }
        config.field1offset = 0;
        config.driver17 = block.signed_word(9);
        *pconfig = config;
    }
    if (core::is_backend_magic(kx))
        KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_configstatus(kx,jack=%d,pconfig) = %s\n",
                 jack, diag::text(result));
    else
        KX_TRACE(kx, KX_TRACE_FIFO, result,
                 "kx_fifo_configstatus(kx,jack=%d,vbuffersize:%d,nbuffers:%d,...) = %s\n", jack,
                 block.signed_word(6), block.signed_word(7), diag::text(result));
    return result;
}

int memorymode_body(kx_handle kx, kx_fifo_memorymode_info *pmode)
{
    int result = pmode ? KX_OK : KX_ERROR_KXNULL;
    if (result == KX_OK) {
        core::Request<kFifoBytes> block;
        block[6] = static_cast<uint32_t>(pmode->mode);
        block[7] = static_cast<uint32_t>(pmode->size);
        result = fifo_request(kx, 0, sub::kMemoryMode, block);
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_memorymode(kx,mode=%d,size=%d) = %s\n",
             pmode ? pmode->mode : 0, pmode ? pmode->size : 0, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_fifo_init, init_body),
    KX_BACKEND_SAME(kx_fifo_free, free_body),
    KX_BACKEND_SAME(kx_fifo_reset, reset_body),
    KX_BACKEND_SAME(kx_fifo_configstatus, configstatus_body),
};

} // namespace

} // namespace kx::fifo

using namespace kx::fifo;

extern "C" KX_API int kx_fifo_init(kx_handle kx, kx_fifo **pfifo, int jack, int bshared, int bdma,
                                   int flagbase, int nframes)
{
    // A failed init leaves no FIFO, also when the handle checks refuse it.
    if (pfifo)
        *pfifo = nullptr;
    return KX_FRAME(kx_fifo_init, init_body, kx, pfifo, jack, bshared, bdma, flagbase, nframes);
}

extern "C" KX_API int kx_fifo_free(kx_handle kx, kx_fifo *fifo)
{
    return KX_FRAME(kx_fifo_free, free_body, kx, fifo);
}

extern "C" KX_API int kx_fifo_reset(kx_handle kx, kx_fifo *fifo)
{
    return KX_FRAME(kx_fifo_reset, reset_body, kx, fifo);
}

extern "C" KX_API int kx_fifo_configstatus(kx_handle kx, kx_fifo *fifo, kx_fifo_configinfo *pconfig)
{
    return KX_FRAME(kx_fifo_configstatus, configstatus_body, kx, fifo, pconfig);
}

extern "C" KX_API int kx_fifo_memorymode(kx_handle kx, kx_fifo_memorymode_info *pmode)
{
    return KX_FRAME(kx_fifo_memorymode, memorymode_body, kx, pmode);
}
