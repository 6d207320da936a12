// The FIFO commands of the virtual board: the FIFO command (54) with its
// sub-codes, the FIFO status (55), the configuration status (60) and the
// buffer layout (107).
#include "board/fifo/fifo.h"

#include "board/cable.h"
#include "board/clock.h"
#include "board/control/jacks.h"
#include "board/fifo/layout.h"
#include "board/memory/store.h"
#include "core/protocol.h"
#include "fifo/protocol.h"
#include "zaqoem/fifo.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

using namespace fifo::protocol;
// Getbuffer and wait give up after this many frames without progress.
constexpr unsigned kSpareWaitFrames = kCableHoldTicks + 4;

uint32_t low(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t high(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

uint32_t fifo_owner(unsigned jack) { return owner_code(Owner::fifo, jack); }

// Answers a tick and its 64-bit clock.
void put_tick(const Card &card, Block &block, uint64_t tick)
{
    uint64_t clock = tick_clock_us(card, tick);
    block.set(kTickWord, low(tick));
    block.set(kClockHighWord, high(clock));
    block.set(kClockLowWord, low(clock));
}

// FIFOs a connection left behind stop playing.
void end_connection_fifos(Card &card, uint32_t live_key)
{
    for (unsigned at = 0; at < kBoardJacks; ++at) {
        const FifoJack &fifo = card.state.fifo.jacks[at];
        if (fifo.open && fifo.key != live_key)
            fifo_close(card, at);
    }
}

const ConnectionEndRegistration fifo_connection_end{end_connection_fifos};

// The FIFO on `jack`, when one is open there.
FifoJack *live_fifo(Card &card, unsigned jack)
{
    FifoJack &fifo = card.state.fifo.jacks[jack];
    return fifo.open ? &fifo : nullptr;
}

// Waits for the next frame tick with the card lock released; false when the
// FIFO was closed (or another created) meanwhile.
bool wait_frame(Card &card, unsigned jack, uint32_t generation)
{
    const FifoJack &fifo = card.state.fifo.jacks[jack];
    wait_for_tick(card, frame_tick_from(fifo, current_tick(card) + 1));
    return fifo.open && card.state.fifo.generation[jack] == generation;
}

// Why no buffer can be handed out now, or 0 when one may come with a later
// tick.
int no_buffer_reason(const FifoJack &fifo)
{
    if (ring_count(fifo, BufferState::app) == static_cast<int>(fifo.nframes))
        return KX_ERROR_FIFO_PUTBUFFER; // the application holds them all
    if (fifo.output)
        return fifo.started || ring_count(fifo, BufferState::onair) > 0 ? 0 : KX_ERROR_FIFO_STOPPED;
    if (!fifo.started)
        return KX_ERROR_FIFO_STOPPED;
    if (!fifo.signal)
        return KX_ERROR_INPUT_VIDEO_NOSIGNAL;
    return 0;
}

int available(const FifoJack &fifo)
{
    return fifo.output ? ring_free_output(fifo) : ring_oldest(fifo, BufferState::filled);
}

// Clears what a buffer carried the last time round, so a frame never plays
// the timecodes or packets of an earlier one.
void clear_heads(Card &card, const FifoJack &fifo, unsigned index)
{
    const FifoLayout &layout = fifo.layout;
    for (uint32_t part : {layout.info[0], layout.info[1], layout.descriptor[kDescriptorAncList],
                          layout.anc[0], layout.anc[1]})
        if (uint8_t *head = board_bytes(card, buffer_at(fifo, index, part), 8))
            std::memset(head, 0, 8);
}

int get_buffer(Card &card, Block &block, unsigned jack, FifoJack *fifo)
{
    uint32_t generation = card.state.fifo.generation[jack];
    unsigned limit = fifo->nframes * fifo->layout.fields + kSpareWaitFrames;
    int index;
    for (unsigned waited = 0; (index = available(*fifo)) < 0; ++waited) {
        if (int reason = no_buffer_reason(*fifo))
            return reason;
        if (waited == limit)
            return KX_ERROR_FIFO_TIMEOUT;
        if (!wait_frame(card, jack, generation))
            return KX_ERROR_FIFOCLOSED;
    }
    FifoBuffer &buffer = fifo->buffers[index];
    if (fifo->output) {
        // Timed getbuffer flags make the tick asked for say when it plays.
        uint32_t flags = block.get(kGetFlags);
        buffer.timed = (flags & (KX_FIFO_FLAG_TIMED | KX_FIFO_FLAG_CLOCK)) != 0;
        buffer.tick = buffer.timed ? block.get(kGetWhen) : predicted_tick(card, *fifo);
        buffer.audio_bytes =
            std::min(frame_samples(raster_or_pal(fifo->videomode), buffer.tick) * kFifoStreamBytes,
                     fifo->layout.audio_capacity);
        clear_heads(card, *fifo, static_cast<unsigned>(index));
    }
    buffer.state = BufferState::app;
    block.set(kGetIndex, static_cast<uint32_t>(index));
    block.set(kGetAudio1, buffer.audio_bytes);
    block.set(kGetAudio2, 0); // a frame's audio is all in its first field's part
    block.set(kGetBufferTick, low(buffer.tick));
    block.set(kGetNow, low(current_tick(card)));
    return KX_OK;
}

int put_buffer(Card &card, Block &block, FifoJack *fifo)
{
    uint32_t index = block.get(kPutIndex);
    if (index >= fifo->nframes)
        return KX_ERROR_PARAMETER;
    FifoBuffer &buffer = fifo->buffers[index];
    if (buffer.state != BufferState::app)
        return KX_ERROR_FIFO_PUTBUFFER; // not handed out, or handed back already
    if (fifo->output) {
        if (uint32_t audio = block.get(kPutAudio1))
            buffer.audio_bytes = std::min(audio, fifo->layout.audio_capacity);
        if (!buffer.timed)
            buffer.tick = predicted_tick(card, *fifo);
        buffer.state = BufferState::queued;
    } else {
        buffer.state = BufferState::free;
    }
    buffer.sequence = ++fifo->sequence;
    put_tick(card, block, buffer.tick);
    block.set(kPutNow, low(current_tick(card)));
    return KX_OK;
}

int create(Card &card, Block &block, unsigned jack)
{
    FifoState &state = card.state.fifo;
    FifoJack &fifo = state.jacks[jack];
    if (live_fifo(card, jack))
        return KX_ERROR_FIFOOPENED;
    uint32_t nframes = block.get(kCreateBuffers);
    if (nframes == 0 || nframes > kFifoMaxBuffers)
        nframes = kFifoMaxBuffers;
    uint32_t mode = jack_mode(card.state, jack);
    FifoLayout layout;
    fifo_layout(jack_raster(card.state, jack), mode, state.flagbase[jack], layout);
    // The ring takes what the jack's share of the memory holds.
    uint64_t fit = jack_memory(card.state, jack).bytes / layout.stride;
    nframes = static_cast<uint32_t>(std::min<uint64_t>(nframes, fit));
    if (nframes < 2 || !board_alloc(card, fifo_owner(jack), layout.stride * nframes, layout.base))
        return KX_ERROR_DRIVER_MALLOC;
    fifo = FifoJack{};
    fifo.open = 1;
    fifo.key = block.get(core::protocol::kKeyWord);
    fifo.output = is_output(jack);
    fifo.nframes = nframes;
    fifo.bshared = block.get(kCreateShared);
    fifo.bdma = block.get(kCreateMode);
    fifo.flagbase = state.flagbase[jack];
    fifo.videomode = mode;
    fifo.layout = layout;
    fifo.signal = 1;
    ++state.generation[jack];
    block.set(kCreateBuffers, nframes);
    return KX_OK;
}

void reset(Card &card, FifoJack &fifo)
{
    for (unsigned i = 0; i < fifo.nframes; ++i)
        if (fifo.buffers[i].state != BufferState::onair) // the cable still carries those
            fifo.buffers[i].state = BufferState::free;
    fifo.frames = fifo.dropped = fifo.repeated = fifo.output_frames = fifo.input_frames = 0;
    fifo.next_tick = fifo.started ? frame_tick_from(fifo, current_tick(card) + 1) : 0;
}

// True once an output has played everything handed back: nothing queued,
// and the frame on air has been on the output for its whole frame time.
bool output_played_out(const Card &card, const FifoJack &fifo)
{
    if (ring_count(fifo, BufferState::queued) > 0)
        return false;
    return fifo.onair < 0 ||
           current_tick(card) >= fifo.buffers[fifo.onair].tick + fifo.layout.fields;
}

int wait(Card &card, unsigned jack, FifoJack *fifo)
{
    uint32_t generation = card.state.fifo.generation[jack];
    unsigned limit = fifo->nframes * fifo->layout.fields + kSpareWaitFrames;
    for (unsigned waited = 0;; ++waited) {
        if (fifo->output ? output_played_out(card, *fifo)
                         : ring_count(*fifo, BufferState::filled) > 0)
            return KX_OK;
        if (!fifo->started)
            return KX_ERROR_FIFO_STOPPED;
        if (!fifo->output)
            if (int reason = no_buffer_reason(*fifo))
                return reason;
        if (waited == limit)
            return KX_ERROR_FIFO_TIMEOUT;
        if (!wait_frame(card, jack, generation))
            return KX_ERROR_FIFOCLOSED;
    }
}

int start(Card &card, Block &block, FifoJack *fifo)
{
    uint64_t now = current_tick(card);
    if (fifo->started && fifo->stopping && fifo->stop_tick > now)
        fifo->stopping = 0; // a start before a pending stop cancels the stop
    if (!fifo->started || fifo->stopping) {
        fifo->started = 1;
        fifo->stopping = 0;
        fifo->start_tick = frame_tick_from(*fifo, now + 1);
        // An output whose first frame asks for a later tick starts there.
        int head = fifo->output ? ring_oldest(*fifo, BufferState::queued) : -1;
        if (head >= 0 && fifo->buffers[head].timed)
            fifo->start_tick =
                std::max(fifo->start_tick, frame_tick_from(*fifo, fifo->buffers[head].tick));
        fifo->next_tick = fifo->start_tick;
        fifo->signal = 1;
    }
    put_tick(card, block, fifo->start_tick);
    return KX_OK;
}

int stop(Card &card, Block &block, FifoJack *fifo)
{
    uint64_t now = current_tick(card);
    if (!fifo->started) {
        put_tick(card, block, now);
        return KX_OK;
    }
    if (!fifo->stopping) {
        fifo->stopping = 1;
        fifo->stop_tick = std::max(fifo->start_tick, frame_tick_from(*fifo, now + 1));
    }
    put_tick(card, block, fifo->stop_tick);
    return KX_OK;
}

// The lines that carry ANC in each field: one run of lines at the top.
int anc_layout(Block &block, const FifoJack &fifo)
{
    uint32_t field = block.get(kLayoutField), entry = block.get(kLayoutEntry);
    if (field > fifo.layout.fields)
        return KX_ERROR_PARAMETER;
    bool sd = fifo.layout.ysize <= 576;
    uint32_t count = entry == 0 ? (sd ? 10 : 12) : 0;
    block.set(kLayoutLine, count ? (sd ? 10 : 9) : 0);
    block.set(kLayoutHanc, count ? (sd ? 268 : 280) * 2 : 0);
    block.set(kLayoutVanc, count ? fifo.layout.pitch : 0);
    block.set(kLayoutRepeat, count);
    return KX_OK;
}

int memory_mode(Card &card, Block &block)
{
    FifoState &state = card.state.fifo;
    uint32_t mode = block.get(kMemoryModeWord);
    if (mode >= kMemoryModes)
        return KX_ERROR_PARAMETER;
    for (unsigned jack = 0; jack < kBoardJacks; ++jack)
        if (live_fifo(card, jack))
            return KX_ERROR_FIFOOPENED;
    state.memory_mode = mode;
    state.memory_size = block.get(kMemorySizeWord);
    return KX_OK;
}

int fifo_command(Card &card, Block &block)
{
    if (!block.holds(kFifoBytes))
        return KX_ERROR_PARAMETER;
    uint32_t subcode = block.get(kSubcodeWord);
    if (subcode == kMemoryMode)
        return memory_mode(card, block);
    uint32_t jack = block.get(kJackWord);
    if (jack >= kBoardJacks)
        return KX_ERROR_JACK_INVALID;
    if (subcode == kFlagBase) {
        card.state.fifo.flagbase[jack] = block.get(kFlagBaseWord);
        return KX_OK;
    }
    if (subcode == kCreate)
        return create(card, block, jack);
    FifoJack *fifo = live_fifo(card, jack);
    if (!fifo)
        return KX_ERROR_FIFOCLOSED;
    switch (subcode) {
    case kGetBuffer: return get_buffer(card, block, jack, fifo);
    case kPutBuffer: return put_buffer(card, block, fifo);
    case kReset: reset(card, *fifo); return KX_OK;
    case kClose: fifo_close(card, jack); return KX_OK;
    case kWait: return wait(card, jack, fifo);
    case kVsyncWait: {
        uint32_t generation = card.state.fifo.generation[jack];
        return wait_frame(card, jack, generation) ? KX_OK : KX_ERROR_FIFOCLOSED;
    }
    case kStart: return start(card, block, fifo);
    case kStop: return stop(card, block, fifo);
    case kCurrentTick:
        block.set(kCurrentTickWord,
                  low(fifo->output ? predicted_tick(card, *fifo) : current_tick(card)));
        return KX_OK;
    case kSanityCheck: return ring_sane(*fifo) ? KX_OK : KX_ERROR_PROGRAM;
    case kSanityLevel:
        fifo->sanity_level = block.get(kSanityLevelWord);
        fifo->sanity_version = block.get(kSanityVersionWord);
        return KX_OK;
    case kAncLayout: return anc_layout(block, *fifo);
    }
    return KX_ERROR_PARAMETER;
}

// The jack of a per-jack request of at least `bytes` bytes: 0, or the code
// that refuses the request.
int jack_request(const Block &block, unsigned bytes, uint32_t &jack)
{
    if (!block.holds(bytes))
        return KX_ERROR_PARAMETER;
    jack = block.get(kJackWord);
    return jack < kBoardJacks ? KX_OK : KX_ERROR_JACK_INVALID;
}

int status_command(Card &card, Block &block)
{
    uint32_t jack;
    if (int refused = jack_request(block, kStatusBytes, jack))
        return refused;
    FifoJack *fifo = live_fifo(card, jack);
    if (!fifo)
        return KX_ERROR_FIFOCLOSED;
    uint64_t now = current_tick(card);
    int held = ring_count(*fifo, BufferState::app);
    int waiting = ring_count(*fifo, fifo->output ? BufferState::queued : BufferState::filled);
    block.set(kStatusDropped, low(fifo->dropped));
    block.set(kStatusBuffers, fifo->nframes);
    block.set(kStatusAvailable,
              static_cast<uint32_t>(fifo->output ? ring_count(*fifo, BufferState::free) : waiting));
    block.set(kStatusWaiting, static_cast<uint32_t>(waiting));
    block.set(kStatusTick, low(now));
    block.set(kStatusRunning, fifo_running(*fifo, now) ? 1 : 0);
    block.set(kStatusFrames, low(fifo->frames));
    block.set(kStatusStartTick, low(fifo->start_tick));
    block.set(kStatusLastTick, low(fifo->last_tick));
    block.set(kStatusSignal, fifo->output || fifo->signal ? 1 : 0);
    block.set(kStatusHeld, static_cast<uint32_t>(held));
    block.set(kStatusOnAir, static_cast<uint32_t>(ring_count(*fifo, BufferState::onair)));
    block.set(kStatusTimecode, fifo->timecode);
    block.set(kStatusMismatch, fifo->mismatch);
    block.set(kStatusFields, fifo->layout.fields);
    block.set(kStatusOutput, fifo->output);
    block.set(kStatusRepeated, low(fifo->repeated));
    return KX_OK;
}

// Geometry of a jack's FIFO (or of the one it would get), command 60.
int config_command(Card &card, Block &block)
{
    uint32_t jack;
    if (int refused = jack_request(block, kConfigBytes, jack))
        return refused;
    FifoLayout layout;
    uint32_t nframes;
    if (const FifoJack *fifo = live_fifo(card, jack)) {
        layout = fifo->layout;
        nframes = fifo->nframes;
    } else {
        fifo_layout(jack_raster(card.state, jack), jack_mode(card.state, jack),
                    card.state.fifo.flagbase[jack], layout);
        nframes = static_cast<uint32_t>(std::min<uint64_t>(
            kFifoMaxBuffers, jack_memory(card.state, jack).bytes / layout.stride));
    }
    block.set(kConfigAudioBytes, layout.audio_capacity * kFifoAudioStreams);
    block.set(kConfigVideoBytes, layout.video_size[0] + layout.video_size[1]);
    block.set(kConfigBuffers, nframes);
    block.set(kConfigStride, low(layout.stride));
    block.set(kConfigField1Bytes, layout.video_size[0]);
    return KX_OK;
}

// The video pair (link) a part code names, or -1 when the FIFO has none.
int video_pair(const FifoJack &fifo, uint32_t code)
{
    int link = -1;
    switch (code) {
    case kPartVideo: link = 0; break;
    case kPartVideo2: link = 1; break;
    case kPartVideo3: link = 2; break;
    case kPartVideo4: link = 3; break;
    }
    return link >= 0 && fifo.layout.video_links >> link & 1 ? link : -1;
}

// The descriptor a part code names.
DescriptorKind descriptor_of(uint32_t code)
{
    return code == kPartAncList ? kDescriptorAncList
           : code == kPartLut   ? kDescriptorLut
                                : kDescriptorMatrix;
}

// Where the parts of a buffer lie: the offsets of halves A and B in board
// memory and their sizes.
int layout_command(Card &card, Block &block)
{
    uint32_t jack;
    if (int refused = jack_request(block, kPartBytes, jack))
        return refused;
    const FifoJack *fifo = live_fifo(card, jack);
    if (!fifo)
        return KX_ERROR_FIFOCLOSED;
    uint32_t code = block.get(kPartCode), index = block.get(kPartIndex);
    if (index >= fifo->nframes)
        return KX_ERROR_VIDEOPAGE;
    const FifoLayout &layout = fifo->layout;
    uint64_t a = 0, b = 0;
    uint32_t a_size = 0, b_size = 0;
    switch (code) {
    case kPartVideo:
    case kPartVideo2:
    case kPartVideo3:
    case kPartVideo4: {
        int pair = video_pair(*fifo, code);
        if (pair < 0)
            return KX_ERROR_VIDEOPAGE;
        a = buffer_at(*fifo, index, layout.video[pair]);
        b = a + layout.video_size[0];
        a_size = layout.video_size[0];
        b_size = layout.video_size[1];
        break;
    }
    case kPartInfo:
        a = buffer_at(*fifo, index, layout.info[0]);
        b = buffer_at(*fifo, index, layout.info[1]);
        a_size = layout.info_size[0];
        b_size = layout.info_size[1];
        break;
    case kPartAncList:
    case kPartLut:
    case kPartMatrix:
        a = buffer_at(*fifo, index, layout.descriptor[descriptor_of(code)]);
        a_size = layout.descriptor_size;
        break;
    case kPartAncRaw:
        a = buffer_at(*fifo, index, layout.anc[0]);
        b = buffer_at(*fifo, index, layout.anc[1]);
        a_size = b_size = layout.anc_size;
        break;
    case kPartAudio: {
        uint32_t stream = block.get(kPartArgument);
        if (stream >= kFifoAudioStreams)
            return KX_ERROR_PARAMETER; // no such channel
        // Offsets as if each stream had a plane of its own; the data is one
        // block interleaved by sample step from stream 0's offset on.
        a = buffer_at(*fifo, index, layout.audio) + uint64_t{stream} * layout.audio_capacity;
        b = a;
        a_size = layout.audio_capacity;
        break;
    }
    default: return KX_ERROR_PARAMETER;
    }
    block.set(kPartOffsetA, low(a));
    block.set(kPartOffsetB, low(b));
    block.set(kPartSizeA, a_size);
    block.set(kPartSizeB, b_size);
    return KX_OK;
}

const CommandRegistration rows{
    {command::kFifo, fifo_command},
    {command::kFifoStatus, status_command},
    {command::kFifoConfig, config_command},
    {command::kFifoBuffer, layout_command},
};

} // namespace

void fifo_close(Card &card, unsigned jack)
{
    FifoJack &fifo = card.state.fifo.jacks[jack];
    if (fifo.open && fifo.output) {
        CableFrame empty{}; // the input sees the output go dark
        empty.tick = current_tick(card);
        empty.time_ns = tick_time_ns(card, empty.tick);
        cable_publish(card, jack, empty);
    }
    board_free_owner(card, fifo_owner(jack));
    fifo = FifoJack{};
    ++card.state.fifo.generation[jack];
}

} // namespace kx::board
