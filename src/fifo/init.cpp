// FIFO creation and teardown: the driver's ring of buffers on one jack,
// described buffer by buffer, and the FIFO's geometry.
#include "control/protocol.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/report_sites.h"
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
    return in_window(fifo, address, bytes) &&
           reinterpret_cast<uintptr_t>(address) % alignof(uint32_t) == 0;
}

uint32_t *anc_list_of(kx_fifo *fifo, int n)
{
    const Descriptor &d = fifo->buffers[n].descriptors[protocol::kDescriptorAncList];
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

int fifo_request(kx_handle kx, int jack, uint32_t subcode,
                 core::Request<protocol::kFifoBytes> &block)
{
    block[protocol::kJackWord] = static_cast<uint32_t>(jack);
    block[protocol::kSubcodeWord] = subcode;
    return core::send(kx, command::kFifo, block);
}

namespace {

using namespace protocol;

constexpr uint32_t kModeMap[] = {0, 12, 2, 0xffffffff, 4, 0xffffffff, 0xffffffff, 0xffffffff, 8};

// Jack queries of the jack's audio layout: non-zero for HDCAM audio, and a
// second one read beside it.
constexpr int kJackQueryHdcam = 0x10000;
constexpr int kJackQueryHdcamInfo = 0x10003;
// The option that allows JPEG2000 codestream FIFOs (not in the public table).
constexpr int kOptionJpeg2k = 219;

constexpr uint32_t kPage = 4096;

struct Part {
    uint32_t offset_a, offset_b, size_a, size_b;
};

int buffer_part(kx_handle kx, int jack, uint32_t code, int index, uint32_t argument, Part &out)
{
    core::Request<kPartBytes> block;
    block[kJackWord] = static_cast<uint32_t>(jack);
    block[kPartCode] = code;
    block[kPartIndex] = static_cast<uint32_t>(index);
    block[kPartArgument] = argument;
    int result = core::send(kx, command::kFifoBuffer, block);
    out = {block[kPartOffsetA], block[kPartOffsetB], block[kPartSizeA], block[kPartSizeB]};
    return result;
}

uint64_t part_bytes(int32_t size) { return size > 0 ? static_cast<uint64_t>(size) : 0; }

char *at(uint8_t *base, uint32_t offset) { return reinterpret_cast<char *>(base + offset); }

// The video pairs of a buffer: the part code, where the pair goes in the
// record, and the flag-base bits that ask for it.
struct VideoPair {
    uint32_t code;
    uint32_t flags;
    bool pairs34; // only where the third and fourth pairs are offered
};
constexpr VideoPair kVideoPairs[4] = {
    {kPartVideo, 0, false},
    {kPartVideo2, KX_FIFO_FLAG_VIDEO2, false},
    {kPartVideo3, KX_FIFO_FLAG_VIDEO34, true},
    {kPartVideo4, KX_FIFO_FLAG_VIDEO34 | KX_FIFO_FLAG_VIDEO2, true},
};

kx_fifo_part *pair_of(kx_fifo_buffer &b, int pair)
{
    kx_fifo_part *pairs[] = {b.video, b.video2, b.video3, b.video4};
    return pairs[pair];
}

// Video pair `pair` of buffer `index`: part A is field 1, part B field 2.
// An answer but 0 or "no such page" is asserted at the pair's own site.
int describe_video_pair(kx_handle kx, kx_fifo *fifo, int pair, int index)
{
    const uint32_t code = kVideoPairs[pair].code;
    Part p;
    int result = buffer_part(kx, fifo->jack, code, index, fifo->flagbase, p);
    if (result != KX_OK && result != KX_ERROR_VIDEOPAGE)
        diag::assertion_report("(res == KX_OK) || (res == KX_ERROR_VIDEOPAGE)",
                               diag::site::kFifoVideoPart[pair]);
    if (result != KX_OK)
        return result;
    if (p.size_b == 0 && p.offset_b < p.offset_a)
        p.offset_a = p.offset_b;
    BufferSlot &slot = fifo->buffers[index];
    kx_fifo_part *record = pair_of(slot.driver, pair);
    record[0] = {at(fifo->window1, p.offset_a), static_cast<int32_t>(p.size_a), 0};
    record[1] = {at(fifo->window1, p.offset_b), static_cast<int32_t>(p.size_b), 0};
    if (code == kPartVideo) {
        slot.layout.video_offset = p.offset_a;
        slot.layout.video_total = p.size_a + p.size_b;
    } else if (code == kPartVideo3) {
        slot.layout.video2_offset = p.offset_a;
        slot.layout.video2_total = p.size_a + p.size_b;
    }
    return KX_OK;
}

char *&audio_address(kx_fifo_buffer &b, int field, int channel)
{
    return channel < kChannelsPerArray ? b.audio[field].addr[channel]
                                       : b.audio_addr2[field][channel - kChannelsPerArray];
}

// The info blocks, the descriptors and the raw ancillary parts of a buffer.
// Only the info blocks must be there: a descriptor or ancillary part the
// driver does not give stays empty.
int describe_side_parts(kx_handle kx, kx_fifo *fifo, int index)
{
    BufferSlot &slot = fifo->buffers[index];
    Part p;
    int result = buffer_part(kx, fifo->jack, kPartInfo, index, fifo->flagbase, p);
    if (result != KX_OK) {
        diag::failure_report(diag::site::kFifoInfoPart, result);
        return result;
    }
    slot.info.block = fifo->window3 + p.offset_a;
    slot.info.size = p.size_a;
    slot.info.block2 = fifo->window3 + p.offset_b;
    slot.info.size2 = p.size_b;

    for (int kind = 0; kind < kDescriptorKinds; ++kind) {
        if (fifo->second_backend && kind == kDescriptorLut)
            continue;
        if (buffer_part(kx, fifo->jack, kDescriptorParts[kind], index, fifo->flagbase, p) == KX_OK)
            slot.descriptors[kind] = {fifo->window3 + p.offset_a, p.offset_a, p.size_a};
    }
    if (buffer_part(kx, fifo->jack, kPartAncRaw, index, fifo->flagbase, p) == KX_OK) {
        slot.anc_raw[0] = p.offset_a;
        slot.anc_raw[1] = p.offset_b;
        slot.driver.anc[0] = {reinterpret_cast<char *>(static_cast<uintptr_t>(p.offset_a)),
                              static_cast<int32_t>(p.size_a), 0};
        slot.driver.anc[1] = {reinterpret_cast<char *>(static_cast<uintptr_t>(p.offset_b)),
                              static_cast<int32_t>(p.size_b), 0};
    }
    return KX_OK;
}

// The audio streams of a buffer; the first the driver refuses as a
// parameter ends the FIFO's channel count, once.
int describe_audio(kx_handle kx, kx_fifo *fifo, int index)
{
    BufferSlot &slot = fifo->buffers[index];
    uint8_t *audio_base = fifo->window2 ? fifo->window2 : fifo->window1;
    for (int channel = 0; channel < kChannels; ++channel) {
        Part p;
        int result =
            buffer_part(kx, fifo->jack, kPartAudio, index, static_cast<uint32_t>(channel), p);
        if (result == KX_ERROR_PARAMETER) {
            if (fifo->channels == kChannels)
                fifo->channels = channel;
            continue;
        }
        if (result != KX_OK)
            return result;
        audio_address(slot.driver, 0, channel) = at(audio_base, p.offset_a);
        audio_address(slot.driver, 1, channel) = at(audio_base, p.offset_b);
        if (channel == 0) {
            slot.driver.audio[0].size = static_cast<int32_t>(p.size_a);
            slot.driver.audio[1].size = static_cast<int32_t>(p.size_b);
            slot.layout.audio_offset = p.offset_a;
        }
        slot.layout.audio_total += p.size_a + p.size_b;
    }
    return KX_OK;
}

int describe_buffer(kx_handle kx, kx_fifo *fifo, int index)
{
    kx_fifo_buffer &b = fifo->buffers[index].driver;
    b.size = KX_FIFO_BUFFER_BYTES;
    b.id = static_cast<int32_t>(kIdBit | static_cast<uint32_t>(fifo->jack & 15) << 16 |
                                (static_cast<uint32_t>(index) & 0xffff));
    for (int pair = 0; pair < 4; ++pair) {
        const VideoPair &video = kVideoPairs[pair];
        if ((fifo->flagbase & video.flags) != video.flags ||
            (video.pairs34 && fifo->second_backend))
            continue;
        if (int result = describe_video_pair(kx, fifo, pair, index))
            return result;
    }
    if (int result = describe_side_parts(kx, fifo, index))
        return result;
    return describe_audio(kx, fifo, index);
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
    const kx_fifo_buffer &d = fifo->buffers[0].driver;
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
            const char *address = c < kChannelsPerArray ? d.audio[f].addr[c]
                                                        : d.audio_addr2[f][c - kChannelsPerArray];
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

int read_option(kx_handle kx, int option, int fallback)
{
    int value = 0;
    return kx_option_get(kx, option, &value) == KX_OK ? value : fallback;
}

int direction_of(kx_handle kx, kx_fifo *fifo)
{
    namespace jack = control::protocol;
    core::Request<jack::kJackBytes> block;
    block[jack::kJackOperation] = jack::kJackStatus;
    block[jack::kJackNumber] = static_cast<uint32_t>(fifo->jack);
    int result = core::send(kx, command::kJack, block);
    if (result == KX_OK) {
        fifo->direction = block[jack::kJackDirection];
    } else if (fifo->jack == 0 || fifo->jack == 1) {
        fifo->direction = static_cast<uint32_t>(fifo->jack);
        result = KX_OK;
    }
    return result;
}

int jack_entry(kx_handle kx, kx_fifo *fifo)
{
    namespace setup = control::protocol;
    core::Request<setup::kMemorySetupBytes> block;
    block[setup::kMemorySetupQuery] = 1;
    block[setup::kMemorySetupJacks] = KX_JACKS;
    int result = core::send(kx, command::kMemorySetup, block);
    if (result != KX_OK) {
        diag::failure_report(diag::site::kFifoJackTable, result);
        return result;
    }
    if (static_cast<uint32_t>(fifo->jack) >= block[setup::kMemorySetupJacks])
        return KX_ERROR_JACK_INVALID;
    auto entry = [&block, jack = static_cast<size_t>(fifo->jack)](size_t word) {
        return block.signed_word(setup::memory_entry_word(jack, word));
    };
    fifo->xsize = entry(setup::kMemoryXsize);
    fifo->ysize = entry(setup::kMemoryYsize);
    fifo->channels = entry(setup::kMemoryAudio);
    fifo->fields = entry(setup::kMemoryFields);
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
        fifo_request(kx, fifo->jack, kClose, block);
    }
    if (acquired.slot)
        __atomic_store_n(&kx->fifo[fifo->jack].in_use, 0, __ATOMIC_RELEASE);
}

// The jack's lock slot: taken by the first FIFO on the jack, kept for the
// handle's life.
void take_lock_slot(kx_handle kx, int jack, Acquired &acquired)
{
    core::LockSlot &slot = kx->fifo[jack];
    if (__atomic_load_n(&slot.in_use, __ATOMIC_ACQUIRE) == 0) {
        slot.overlapped = {};
        __atomic_store_n(&slot.in_use, 1, __ATOMIC_RELEASE);
        acquired.slot = true;
    }
}

// The transfer mode from bdma, and the buffers to ask for: none or too
// many ask for the most.
int take_arguments(kx_fifo *fifo, int bdma, int &nframes)
{
    if (bdma < 0 || bdma > 8 || kModeMap[bdma] == 0xffffffff)
        return KX_ERROR_PARAMETER;
    fifo->mode = kModeMap[bdma];
    if (nframes < 0)
        return KX_ERROR_PARAMETER; // no count of buffers
    if (nframes == 0 || nframes > kBuffers)
        nframes = kBuffers;
    return KX_OK;
}

// What the FIFO learns before the ring exists: its direction, the DMA
// alignment, the jack's raster rate and the FIFO memory mode, which may
// refuse video by DMA.
int read_settings(kx_handle kx, kx_fifo *fifo)
{
    if (int result = direction_of(kx, fifo))
        return result;
    int alignment = 0;
    if (int result = kx_query(kx, KX_QUERY_DMAALIGNMENT, 0, &alignment))
        return result;
    fifo->alignment = alignment > 0 ? static_cast<uint32_t>(alignment) : 1;
    if (int result = kx_jack_query(kx, fifo->jack, KX_QUERY_RASTER_FPS, 0, &fifo->raster_fps))
        return result;
    if (int result =
            kx_jack_query(kx, fifo->jack, KX_QUERY_RASTER_INTERLACE, 0, &fifo->raster_interlace))
        return result;
    if (!fifo->second_backend) {
        fifo->memorymode = static_cast<uint32_t>(read_query(kx, KX_QUERY_FIFO_MEMORYMODE, 0));
        if (fifo->memorymode == kMemoryModeNoDma && (fifo->mode & kModeVideoDma))
            return KX_ERROR_PARAMETER;
    }
    return KX_OK;
}

// The flag base, then the ring on the driver, which grants its count of
// buffers.
int create_ring(kx_handle kx, kx_fifo *fifo, int bshared, int bdma, int flagbase, int &nframes,
                Acquired &acquired)
{
    core::Request<kFifoBytes> base;
    base[kFlagBaseWord] = static_cast<uint32_t>(flagbase);
    if (int result = fifo_request(kx, fifo->jack, kFlagBase, base))
        return result;
    fifo->flagbase = static_cast<uint32_t>(flagbase);

    core::Request<kFifoBytes> make;
    make[kCreateShared] = static_cast<uint32_t>(bshared);
    make[kCreateBuffers] = static_cast<uint32_t>(nframes);
    make[kCreateMode] = static_cast<uint32_t>(bdma);
    if (int result = fifo_request(kx, fifo->jack, kCreate, make)) {
        diag::failure_report(diag::site::kFifoCreate, result);
        return result;
    }
    nframes = make.signed_word(kCreateBuffers);
    fifo->nframes = nframes;
    acquired.created = true;
    return KX_OK;
}

int map_windows(kx_handle kx, kx_fifo *fifo, Acquired &acquired)
{
    MappedWindows windows;
    if (int result = map_board_memory(kx, windows))
        return result;
    acquired.mapped = true;
    fifo->window1 = windows.window1;
    fifo->window2 = windows.window2;
    fifo->window3 = windows.window3;
    fifo->window_bytes = windows.bytes;
    return KX_OK;
}

// Every buffer of the ring, up to the first the driver has no page for,
// and what buffer 0 tells of them all.
int describe_ring(kx_handle kx, kx_fifo *fifo)
{
    for (int i = 0; i < kBuffers; ++i) {
        int result = describe_buffer(kx, fifo, i);
        if (result == KX_ERROR_VIDEOPAGE)
            break;
        if (result != KX_OK)
            return result;
    }
    fifo->info_words = fifo->buffers[0].info.size / 4;
    fifo->anc_capacity = fifo->buffers[0].descriptors[protocol::kDescriptorAncList].size / 4;
    build_relative(fifo);
    return KX_OK;
}

// Device types 13 and 15 move each audio channel by itself; every other
// takes the channels of field 1 interleaved.
bool interleaves_audio(int devtype) { return devtype != 13 && devtype != 15; }

// The device type and the options a stream depends on, and the audio
// scratch sizes (none that the board memory could not hold).
int read_stream_options(kx_handle kx, kx_fifo *fifo)
{
    if (int result = kx_query(kx, KX_QUERY_DEVTYPE, 0, &fifo->devtype))
        return result;
    // The render option and the second audio-layout query are read as every
    // creation has read them (their requests and trace lines stay); the FIFO
    // has no use for their values.
    read_option(kx, KX_OPTION_FIFO_RENDER, 0);
    fifo->jpeg2k = read_option(kx, kOptionJpeg2k, 0);
    fifo->interleave = interleaves_audio(fifo->devtype);
    const uint64_t channels = static_cast<uint64_t>(std::clamp(fifo->channels, 0, kChannels));
    const uint64_t audio[2] = {part_bytes(fifo->buffers[0].driver.audio[0].size),
                               part_bytes(fifo->buffers[0].driver.audio[1].size)};
    for (int f = 0; f < 2; ++f)
        fifo->audio_scratch[f].size = audio[f] * channels <= fifo->window_bytes
                                          ? static_cast<size_t>(audio[f] * channels)
                                          : 0;
    if (fifo->second_backend)
        return KX_OK;
    fifo->hdcam = read_jack_query(kx, fifo->jack, kJackQueryHdcam, 0);
    read_jack_query(kx, fifo->jack, kJackQueryHdcamInfo, 0);
    if (fifo->hdcam && audio[0] + audio[1] <= fifo->window_bytes) {
        const size_t bytes = static_cast<size_t>(8 * (audio[0] + audio[1]) + kPage);
        allocate_aligned(fifo->hdcam_buffer, bytes, kPage);
        allocate_aligned(fifo->hdcam_staging, bytes, kPage);
    }
    return KX_OK;
}

int create(kx_handle kx, kx_fifo *fifo, int bshared, int bdma, int flagbase, int &nframes,
           Acquired &acquired)
{
    take_lock_slot(kx, fifo->jack, acquired);
    fifo->magic = kMagic;
    if (int result = take_arguments(fifo, bdma, nframes))
        return result;
    if (int result = read_settings(kx, fifo))
        return result;
    if (int result = create_ring(kx, fifo, bshared, bdma, flagbase, nframes, acquired))
        return result;
    if (int result = jack_entry(kx, fifo))
        return result;
    if (int result = map_windows(kx, fifo, acquired))
        return result;
    if (int result = describe_ring(kx, fifo))
        return result;
    return read_stream_options(kx, fifo);
}

// A FIFO record, created on the driver and registered with the handle;
// null with the failure's code, having released what it acquired.
kx_fifo *new_fifo(kx_handle kx, int jack, int bshared, int bdma, int flagbase, int &nframes,
                  int &result)
{
    auto *fifo = new (std::nothrow) kx_fifo_record;
    if (!fifo) {
        result = KX_ERROR_MALLOC;
        return nullptr;
    }
    if (jack < 0 || jack >= core::kJacks) {
        delete fifo;
        result = KX_ERROR_JACK_INVALID;
        return nullptr;
    }
    fifo->jack = jack;
    fifo->second_backend = core::is_backend_magic(kx);
    Acquired acquired;
    result = create(kx, fifo, bshared, bdma, flagbase, nframes, acquired);
    if (result == KX_OK && !kx->fifos.add(fifo, delete_fifo))
        result = KX_ERROR_MALLOC;
    if (result != KX_OK) {
        undo(kx, fifo, acquired);
        delete fifo;
        return nullptr;
    }
    fifo->stats.begin(KX_STREAM_FIFO, jack, !is_output(fifo), fifo->nframes);
    return fifo;
}

int init_body(kx_handle kx, kx_fifo **pfifo, int jack, int bshared, int bdma, int flagbase,
              int nframes)
{
    int result = KX_ERROR_PARAMETER;
    if (pfifo) {
        if (kx_fifo *fifo = new_fifo(kx, jack, bshared, bdma, flagbase, nframes, result))
            *pfifo = fifo;
    }
    // The init's line traces under the FIFO category alone: a failed init
    // with other flags set writes none.
    KX_TRACE_DETAIL(kx, KX_TRACE_FIFO,
                    "kx_fifo_init(kx,jack=%d,bshared=%d,bdma=%d,flagbase=0x%x,nframes=%d) = %s\n",
                    jack, bshared, bdma, static_cast<unsigned>(flagbase), nframes,
                    diag::text(result));
    return result;
}

// Ends the FIFO on the driver, releases its use of the mapped memory and
// frees the record. A free that failed half-way neither closes the driver's
// FIFO twice nor releases a second use when called again.
int close_fifo(kx_handle kx, kx_fifo *fifo)
{
    if (!fifo->driver_closed) {
        core::Request<kFifoBytes> block;
        if (int result = fifo_request(kx, fifo->jack, kClose, block))
            return result;
        fifo->driver_closed = true;
    }
    if (!fifo->unmapped) {
        fifo->unmapped = true; // a failed unmap request has still released the use
        if (int result = unmap_board_memory(kx))
            return result;
    }
    kx->fifos.remove(fifo);
    fifo->magic = 0;
    delete fifo;
    return KX_OK;
}

int free_body(kx_handle kx, kx_fifo *fifo)
{
    int result = check(kx, fifo);
    if (result == KX_OK)
        result = close_fifo(kx, fifo);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_free(kx,pfifo) = %s\n", diag::text(result));
    return result;
}

int jack_of(kx_fifo *fifo, int checked) { return checked == KX_OK ? fifo->jack : -1; }

int reset_fifo(kx_handle kx, kx_fifo *fifo)
{
    core::Request<kFifoBytes> block;
    if (int result = fifo_request(kx, fifo->jack, kReset, block))
        return result;
    fifo->stats.restart(); // the board's counts start again too
    return KX_OK;
}

int reset_body(kx_handle kx, kx_fifo *fifo)
{
    int result = check(kx, fifo);
    const int jack = jack_of(fifo, result);
    if (result == KX_OK)
        result = reset_fifo(kx, fifo);
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_reset(kx,jack=%d) = %s\n", jack,
             diag::text(result));
    return result;
}

constexpr uint32_t kConfigValidWords = 9;

// The configuration record of the jack's FIFO (of jack 0 for none); the
// answer stays in `block` for the trace.
int read_config(kx_handle kx, const kx_fifo *fifo, int jack, kx_fifo_configinfo *pconfig,
                core::Request<kConfigBytes> &block)
{
    if (!pconfig)
        return KX_ERROR_PARAMETER;
    block[kJackWord] = static_cast<uint32_t>(jack < 0 ? 0 : jack);
    if (int result = core::send(kx, command::kFifoConfig, block))
        return result;
    kx_fifo_configinfo config{};
    config.nvalid = kConfigValidWords;
    config.driver1 = block.signed_word(kConfigAudioBytes);
    config.nbuffers = block.signed_word(kConfigBuffers);
    config.vbuffersize = block.signed_word(kConfigVideoBytes);
    config.driver4 = block.signed_word(kConfigStride);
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
    config.driver17 = block.signed_word(kConfigField1Bytes);
    *pconfig = config;
    return KX_OK;
}

int configstatus_body(kx_handle kx, kx_fifo *fifo, kx_fifo_configinfo *pconfig)
{
    int result = fifo ? check(kx, fifo) : KX_OK;
    const int jack = fifo && result == KX_OK ? fifo->jack : -1;
    core::Request<kConfigBytes> block;
    if (result == KX_OK)
        result = read_config(kx, fifo, jack, pconfig, block);
    if (core::is_backend_magic(kx))
        KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_configstatus(kx,jack=%d,pconfig) = %s\n", jack,
                 diag::text(result));
    else
        KX_TRACE(kx, KX_TRACE_FIFO, result,
                 "kx_fifo_configstatus(kx,jack=%d,vbuffersize:%d,nbuffers:%d,...) = %s\n", jack,
                 block.signed_word(kConfigVideoBytes), block.signed_word(kConfigBuffers),
                 diag::text(result));
    return result;
}

int set_memory_mode(kx_handle kx, const kx_fifo_memorymode_info *pmode)
{
    if (!pmode)
        return KX_ERROR_KXNULL;
    core::Request<kFifoBytes> block;
    block[kMemoryModeWord] = static_cast<uint32_t>(pmode->mode);
    block[kMemorySizeWord] = static_cast<uint32_t>(pmode->size);
    return fifo_request(kx, 0, kMemoryMode, block);
}

int memorymode_body(kx_handle kx, kx_fifo_memorymode_info *pmode)
{
    const int result = set_memory_mode(kx, pmode);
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
