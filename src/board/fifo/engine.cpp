// The FIFO tick engines: at every frame tick a running output plays the
// buffer due (or repeats the previous frame and counts a drop) and publishes
// it on its cable line; a running input captures what its cable carries, or
// the test pattern, into a free buffer (or over the oldest one, counting a
// drop).
#include "board/fifo/fifo.h"

#include "board/cable.h"
#include "board/clock.h"
#include "board/faults.h"
#include "board/fifo/info.h"
#include "board/fifo/layout.h"
#include "board/memory/store.h"
#include "board/stream/audio.h"
#include "board/stream/pattern.h"
#include "fifo/protocol.h"
#include "platform/host_memory.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

static_assert(kStreamChannels == kFifoAudioChannels &&
              kStepBytes == kFifoAudioStreams * kFifoStreamBytes);
constexpr size_t kAncListWords = kCableAncBytes / 4;

// The items of a buffer's ANC packet list, in its descriptor.
constexpr uint32_t kAncListOffset = fifo::protocol::kAncListStart * 4;
uint64_t anc_list_at(const FifoJack &fifo, unsigned index)
{
    return buffer_at(fifo, index, fifo.layout.descriptor[fifo::protocol::kDescriptorAncList]) +
           kAncListOffset;
}
size_t anc_list_bytes(const FifoJack &fifo) { return fifo.layout.descriptor_size - kAncListOffset; }

uint32_t audio_samples(const FifoJack &fifo, uint32_t bytes)
{
    return std::min(bytes, fifo.layout.audio_capacity) / kFifoStreamBytes;
}

// Frames the engine did not see (a pause longer than its catch-up) count as
// dropped.
void note_frame(FifoJack &fifo, uint64_t tick)
{
    if (fifo.engine_ran && tick > fifo.last_tick + fifo.layout.fields)
        fifo.dropped += (tick - fifo.last_tick) / fifo.layout.fields - 1;
    fifo.last_tick = tick;
    fifo.engine_ran = 1;
}

// Where field `part` of video pair `pair` of buffer `index` lies.
uint64_t video_part_at(const FifoJack &fifo, unsigned index, unsigned pair, unsigned part)
{
    return buffer_at(fifo, index, fifo.layout.video[pair]) + (part ? fifo.layout.video_size[0] : 0);
}

// The frame of output buffer `index` as the cable carries it, every video
// pair of it; its audio is
// laid out one plane per mono channel in the buffer's cable part.
void describe(Card &card, const FifoJack &fifo, unsigned index, CableFrame &frame)
{
    const FifoLayout &layout = fifo.layout;
    frame.videomode = fifo.videomode;
    frame.xsize = layout.xsize;
    frame.ysize = layout.ysize;
    frame.fields = layout.fields;
    frame.storage = layout.packing;
    frame.links = layout.video_links;
    for (unsigned part = 0; part < 2; ++part) {
        frame.video_offset[part] = video_part_at(fifo, index, 0, part);
        frame.video_size[part] = layout.lines[part] * layout.pitch;
        for (unsigned link = 1; link < kFifoVideoPairs; ++link)
            if (layout.video_links >> link & 1)
                frame.link_offset[link][part] = video_part_at(fifo, index, link, part);
    }

    const uint32_t samples = audio_samples(fifo, fifo.buffers[index].audio_bytes);
    publish_audio(card, frame,
                  board_bytes(card, buffer_at(fifo, index, layout.audio),
                              uint64_t{samples} * kStepBytes),
                  samples, buffer_at(fifo, index, layout.cable_audio), layout.audio_capacity / 2);

    FrameAnc anc{frame.anc, sizeof frame.anc};
    uint32_t list[kAncListWords];
    size_t words = 0;
    if (const uint8_t *bytes = board_bytes(card, anc_list_at(fifo, index), anc_list_bytes(fifo)))
        words = read_anc_list(bytes, anc_list_bytes(fifo), list, kAncListWords - 1);
    if (words)
        anc.append(kAncListItem | static_cast<uint32_t>(words * 4), list, words * 4);
    if (const uint8_t *info =
            board_bytes(card, buffer_at(fifo, index, layout.info[0]), layout.info_size[0]))
        read_info(info, layout.info_size[0], frame.tags, anc);
    frame.anc_length = static_cast<uint32_t>(anc.length);
}

void publish(Card &card, unsigned jack, FifoJack &fifo, uint64_t tick)
{
    CableFrame frame{};
    frame.tick = tick;
    frame.time_ns = tick_time_ns(card, tick);
    if (fifo.onair >= 0) {
        FifoBuffer &buffer = fifo.buffers[fifo.onair];
        buffer.held_until = tick + kCableHoldTicks;
        describe(card, fifo, static_cast<unsigned>(fifo.onair), frame);
        buffer.timecode = frame.tags[kSlotLtc];
        fifo.timecode = buffer.timecode;
    }
    cable_publish(card, jack, frame);
}

void stop_at(Card &card, unsigned jack, FifoJack &fifo, uint64_t tick)
{
    fifo.started = fifo.stopping = 0;
    if (fifo.output) {
        fifo.onair = -1; // released once the cable no longer carries it
        publish(card, jack, fifo, tick);
    }
}

void play(Card &card, unsigned jack, FifoJack &fifo, uint64_t tick)
{
    note_frame(fifo, tick);
    ++fifo.output_frames;
    int due = ring_due(fifo, tick);
    if (fault_every(card, Fault::drop_output, fifo.output_frames)) {
        if (due >= 0)
            fifo.buffers[due].state = BufferState::free; // not played
        ++fifo.dropped;
    } else if (due >= 0) {
        fifo.buffers[due].state = BufferState::onair;
        fifo.buffers[due].tick = tick;
        fifo.onair = due;
        fifo.next_tick = tick + fifo.layout.fields;
        ++fifo.frames;
    } else {
        // Nothing to play: a repeat, and a drop unless the next buffer asked
        // for a later tick.
        int head = ring_oldest(fifo, BufferState::queued);
        if (head < 0 || !fifo.buffers[head].timed) {
            ++fifo.dropped;
            ++fifo.repeated;
        }
    }
    publish(card, jack, fifo, tick);
}

void output_engine(Card &card, uint64_t tick)
{
    for (unsigned jack = 0; jack < kBoardJacks; ++jack) {
        FifoJack &fifo = card.state.fifo.jacks[jack];
        if (!fifo.open || !fifo.output)
            continue;
        for (unsigned i = 0; i < fifo.nframes; ++i) {
            FifoBuffer &buffer = fifo.buffers[i];
            if (buffer.state == BufferState::onair && static_cast<int>(i) != fifo.onair &&
                buffer.held_until <= tick)
                buffer.state = BufferState::free;
        }
        if (tick % fifo.layout.fields)
            continue; // frames begin on their first field
        if (fifo.stopping && tick >= fifo.stop_tick)
            stop_at(card, jack, fifo, tick);
        else if (fifo_running(fifo, tick))
            play(card, jack, fifo, tick);
    }
}

bool same_raster(const FifoLayout &layout, const CableFrame &frame)
{
    return frame.xsize == layout.xsize && frame.ysize == layout.ysize &&
           frame.storage == layout.packing &&
           frame.video_size[0] == layout.lines[0] * layout.pitch &&
           frame.video_size[1] == layout.lines[1] * layout.pitch;
}

// Captures into buffer `index` what arrived (`arrived`: `frame`), or the
// pattern. A frame of another raster cannot be taken in: the pattern shows.
// Each video pair takes the link of its number; a pair whose link the
// frame lacks shows the pattern. The first pair is the frame's video.
void capture(Card &card, FifoJack &fifo, unsigned index, uint64_t tick, bool arrived,
             const CableFrame &frame)
{
    const FifoLayout &layout = fifo.layout;
    bool live = arrived && same_raster(layout, frame);
    fifo.mismatch = arrived && !live;

    for (unsigned link = 0; link < kFifoVideoPairs; ++link)
        for (unsigned part = 0; part < 2 && layout.video_links >> link & 1; ++part) {
            uint32_t bytes = layout.lines[part] * layout.pitch;
            uint8_t *to = board_bytes(card, video_part_at(fifo, index, link, part), bytes);
            if (!to || !bytes)
                continue;
            const uint8_t *from = nullptr;
            if (live && (link == 0 || frame.links >> link & 1))
                from = cable_bytes(card, frame,
                                   link ? frame.link_offset[link][part] : frame.video_offset[part],
                                   bytes);
            if (from)
                platform::copy_frame(to, from, bytes);
            else
                pattern_video(to, bytes, static_cast<Packing>(layout.packing), layout.xsize,
                              layout.lines[part], layout.pitch, tick);
        }

    uint32_t samples = 0;
    if (uint8_t *block = board_bytes(card, buffer_at(fifo, index, layout.audio),
                                     uint64_t{layout.audio_capacity} * kFifoAudioStreams))
        samples = live ? take_cable_audio(card, frame, block,
                                          fifo.layout.audio_capacity / kFifoStreamBytes)
                       : pattern_audio_block(raster_or_pal(fifo.videomode), tick, block,
                                             fifo.layout.audio_capacity / kFifoStreamBytes);

    uint32_t tags[kTagSlots] = {};
    if (live) {
        std::copy_n(frame.tags, kTagSlots, tags);
    } else {
        uint32_t running = pattern_timecode(raster_or_pal(fifo.videomode), tick);
        tags[kSlotLtc] = tags[kSlotVitc] = tags[kSlotVitc2] = running;
    }
    size_t anc_length = live ? std::min<size_t>(frame.anc_length, sizeof frame.anc) : 0;
    if (uint8_t *info =
            board_bytes(card, buffer_at(fifo, index, layout.info[0]), layout.info_size[0]))
        write_info(info, layout.info_size[0],
                   CapturedInfo{static_cast<uint32_t>(tick), tick_clock_us(card, tick), tags,
                                frame.anc, anc_length});
    if (uint8_t *info2 = board_bytes(card, buffer_at(fifo, index, layout.info[1]), 4))
        std::memset(info2, 0, 4);
    // The packets travel in the ANC list; the ancillary parts carry nothing.
    for (uint32_t part : layout.anc)
        if (uint8_t *head = board_bytes(card, buffer_at(fifo, index, part), 4))
            std::memset(head, 0, 4);
    if (uint8_t *reserved = board_bytes(card, anc_list_at(fifo, index) - 4, 4))
        std::memset(reserved, 0, 4);
    if (uint8_t *list = board_bytes(card, anc_list_at(fifo, index), anc_list_bytes(fifo)))
        write_anc_list(list, anc_list_bytes(fifo), frame.anc, anc_length);

    FifoBuffer &buffer = fifo.buffers[index];
    if (live && !cable_still_held(card, frame)) {
        // Caught up too late: the player may have refilled what was copied.
        buffer.state = BufferState::free;
        ++fifo.dropped;
        return;
    }
    buffer.state = BufferState::filled;
    buffer.tick = tick;
    buffer.sequence = ++fifo.sequence;
    buffer.audio_bytes = samples * kFifoStreamBytes;
    buffer.timecode = tags[kSlotLtc];
    fifo.timecode = buffer.timecode;
    ++fifo.frames;
}

void record(Card &card, unsigned jack, FifoJack &fifo, uint64_t tick)
{
    note_frame(fifo, tick);
    ++fifo.input_frames;
    if (fault_every(card, Fault::drop_input, fifo.input_frames)) {
        ++fifo.dropped; // this frame is lost
        return;
    }
    CableFrame frame{};
    CableSignal signal = cable_receive(card, jack, tick, frame);
    // A network input whose sender stopped shows the pattern without a signal.
    fifo.signal = signal != CableSignal::no_signal && cable_has_signal(card, jack);
    if (signal == CableSignal::no_signal)
        return; // nothing to capture
    // An output that went dark publishes a frame without video.
    bool live = signal == CableSignal::frame && frame.video_size[0] > 0;
    if (live && frame.damaged)
        ++fifo.dropped; // part of it was lost on the network
    int index = ring_oldest(fifo, BufferState::free);
    if (index < 0) {
        // The application did not collect in time: the oldest frame goes.
        index = ring_oldest(fifo, BufferState::filled);
        ++fifo.dropped;
        if (index < 0)
            return; // the application holds every buffer
    }
    capture(card, fifo, static_cast<unsigned>(index), tick, live, frame);
}

void input_engine(Card &card, uint64_t tick)
{
    for (unsigned jack = 0; jack < kBoardJacks; ++jack) {
        FifoJack &fifo = card.state.fifo.jacks[jack];
        if (!fifo.open || fifo.output || tick % fifo.layout.fields)
            continue;
        if (fifo.stopping && tick >= fifo.stop_tick)
            stop_at(card, jack, fifo, tick);
        else if (fifo_running(fifo, tick))
            record(card, jack, fifo, tick);
    }
}

const TickEngineRegistration output_registration{kPhaseOutput, output_engine};
const TickEngineRegistration input_registration{kPhaseInput, input_engine};

} // namespace

} // namespace kx::board
