// The direct service of the virtual board (commands 150 and 151): per jack
// a few frames in board memory, handed to the host to fill or read; the
// board clock plays filled frames on the cable and captures the cable (or
// the test pattern) into frames for recording.
#include "board/cable.h"
#include "board/clock.h"
#include "board/command.h"
#include "board/control/jacks.h"
#include "board/control/jacks_state.h"
#include "board/control/raster.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/fifo/layout.h"
#include "board/stream/audio.h"
#include "board/stream/pattern.h"
#include "core/protocol.h"
#include "direct/protocol.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

using namespace kx::direct::protocol;
using State = DirectSlotState;

constexpr uint32_t kMaxFrameBytes = 64u << 20;
// A wait for a frame gives up after this many ticks (a stalled clock).
constexpr unsigned kMaxWaitTicks = 16;
constexpr uint32_t kSample10 = 0x02000000, kSampleMask = 0x3b000000;

uint32_t owner_of(unsigned jack) { return owner_code(Owner::direct, jack); }

DirectJack *jack_of(Card &card, uint32_t jack)
{
    return jack < kBoardJacks ? &card.state.direct.jacks[jack] : nullptr;
}

uint64_t frame_bytes(const DirectJack &j) { return uint64_t{j.size[0]} + j.size[1]; }

// Behind a frame's picture lie its audio, interleaved as the host moves it,
// and the audio's planes as the cable carries them.
constexpr uint32_t kAudioBlockBytes = kMaxFrameSamples * kStepBytes;
constexpr uint32_t kPlaneBytes = kMaxFrameSamples * kSampleBytes;
uint64_t audio_at(const DirectJack &j, const DirectSlot &slot)
{
    return slot.offset + frame_bytes(j);
}
uint64_t slot_bytes(const DirectJack &j) { return frame_bytes(j) + 2 * uint64_t{kAudioBlockBytes}; }

void stop(Card &card, unsigned jack)
{
    board_free_owner(card, owner_of(jack));
    card.state.direct.jacks[jack] = DirectJack{};
}

// Sets the jack up for frames of the request's geometry; an active jack
// keeps its frames while the geometry is the same.
int set_up(Card &card, unsigned jack, DirectJack &j, Block &block)
{
    const uint32_t size1 = block.get(frame::kSize1), size2 = block.get(frame::kSize2);
    if (size1 == 0 || size1 > kMaxFrameBytes || size2 > kMaxFrameBytes)
        return KX_ERROR_PARAMETER;
    if (j.active && j.size[0] == size1 && j.size[1] == size2)
        return KX_OK;
    for (const DirectSlot &slot : j.slots)
        if (j.active && slot.state != State::free && slot.state != State::captured)
            return KX_ERROR_WRONGMODE; // a frame of the old geometry is still out
    stop(card, jack);
    j.size[0] = size1;
    j.size[1] = size2;
    j.xsize = block.get(frame::kXsize);
    j.ysize = block.get(frame::kYsize);
    j.mode = block.get(frame::kMode);
    for (DirectSlot &slot : j.slots) {
        if (!board_alloc(card, owner_of(jack), slot_bytes(j), slot.offset)) {
            stop(card, jack);
            return KX_ERROR_MALLOC;
        }
        slot.state = State::free;
    }
    j.active = 1;
    j.key = block.get(core::protocol::kKeyWord);
    j.handed_tick = current_tick(card);
    return KX_OK;
}

DirectSlot *find(DirectJack &j, State state)
{
    for (DirectSlot &slot : j.slots)
        if (slot.state == state)
            return &slot;
    return nullptr;
}

// The newest captured frame after the last one handed out (and at or after
// `when`).
DirectSlot *newest_capture(DirectJack &j, uint64_t when)
{
    DirectSlot *best = nullptr;
    for (DirectSlot &slot : j.slots)
        if (slot.state == State::captured && slot.tick > j.handed_tick && slot.tick >= when &&
            (!best || slot.tick > best->tick))
            best = &slot;
    return best;
}

// Frames begin on the ticks of a frame's first field.
uint64_t fields(const Card &card) { return fields_per_frame(current_raster(card.state)); }
uint64_t frame_start_after(const Card &card, uint64_t tick)
{
    const uint64_t n = fields(card);
    return (tick / n + 1) * n;
}

// The tick a newly filled frame will play at: the next frame after every
// frame queued (and not before `when`).
uint64_t next_due(Card &card, DirectJack &j, uint64_t when)
{
    uint64_t due = frame_start_after(card, current_tick(card));
    for (const DirectSlot &slot : j.slots)
        if (slot.state == State::queued || slot.state == State::filling)
            due = std::max(due, frame_start_after(card, slot.tick));
    return when > due ? frame_start_after(card, when - 1) : due;
}

// An output takes a new frame while at most one is waiting for its tick,
// which keeps a display loop at the frame rate.
DirectSlot *slot_to_fill(DirectJack &j)
{
    unsigned waiting = 0;
    for (const DirectSlot &slot : j.slots)
        waiting += slot.state == State::queued || slot.state == State::filling;
    return waiting < 2 ? find(j, State::free) : nullptr;
}

void reply_frame(Card &card, Block &block, const DirectJack &j, const DirectSlot &slot)
{
    const uint64_t clock = tick_clock_us(card, slot.tick);
    block.set(frame::kTick, static_cast<uint32_t>(slot.tick));
    block.set(frame::kClockHigh, static_cast<uint32_t>(clock >> 32));
    block.set(frame::kClockLow, static_cast<uint32_t>(clock));
    block.set(frame::kNow, static_cast<uint32_t>(current_tick(card)));
    block.set(frame::kSlot, static_cast<uint32_t>(&slot - j.slots));
    block.set(frame::kTimecode, slot.timecode);
}

// A frame for the host: a free frame to fill on an output (waiting while
// every frame is queued or on the cable), the next captured one on an input.
int frame_request(Card &card, unsigned jack, DirectJack &j, Block &block)
{
    if (int result = set_up(card, jack, j, block); result != KX_OK)
        return result;
    const uint64_t when = block.get(frame::kWhen);
    for (unsigned waited = 0; waited <= kMaxWaitTicks; ++waited) {
        if (is_output(jack)) {
            if (DirectSlot *slot = slot_to_fill(j)) {
                slot->tick = next_due(card, j, when);
                slot->timecode = block.get(frame::kTimecode);
                slot->audio_samples = frame_samples(current_raster(card.state), slot->tick);
                slot->state = State::filling;
                reply_frame(card, block, j, *slot);
                return KX_OK;
            }
        } else {
            if (DirectSlot *slot = newest_capture(j, when)) {
                slot->state = State::reading;
                j.handed_tick = slot->tick;
                reply_frame(card, block, j, *slot);
                return KX_OK;
            }
            // What the input saw at the frame just waited for.
            if (waited && j.no_signal)
                return KX_ERROR_INPUT_VIDEO_NOSIGNAL;
        }
        wait_for_tick(card, frame_start_after(card, current_tick(card)));
        if (!j.active)
            return KX_ERROR_DIRECT_CLOSED; // stopped while waiting
    }
    return KX_ERROR_TIMEOUT;
}

DirectSlot *handed_slot(DirectJack &j, Block &block)
{
    const uint32_t index = block.get(frame::kSlot);
    if (!j.active || index >= DirectJack::kSlots)
        return nullptr;
    DirectSlot &slot = j.slots[index];
    return slot.state == State::filling || slot.state == State::reading ? &slot : nullptr;
}

int parts_request(DirectJack &j, Block &block)
{
    DirectSlot *slot = handed_slot(j, block);
    if (!slot)
        return KX_ERROR_PARAMETER;
    block.set(parts::kOffset1, static_cast<uint32_t>(slot->offset));
    block.set(parts::kSize1, j.size[0]);
    block.set(parts::kOffset2, static_cast<uint32_t>(slot->offset + j.size[0]));
    block.set(parts::kSize2, j.size[1]);
    return KX_OK;
}

// The frame's audio: the samples of its board time (display) or those
// that arrived with it (record), 16 channels interleaved.
int audio_request(DirectJack &j, Block &block)
{
    const DirectSlot *slot = handed_slot(j, block);
    if (!slot)
        return KX_ERROR_PARAMETER;
    block.set(parts::kOffset1, static_cast<uint32_t>(audio_at(j, *slot)));
    block.set(parts::kSize1, slot->audio_samples * kStepBytes);
    return KX_OK;
}

// A frame back from the host: a filled one is queued for its tick (one that
// failed to fill is dropped), a read one is free again.
int commit_request(Card &card, DirectJack &j, Block &block)
{
    DirectSlot *slot = handed_slot(j, block);
    if (!slot)
        return KX_ERROR_PARAMETER;
    block.set(frame::kNow, static_cast<uint32_t>(current_tick(card)));
    if (slot->state == State::filling && block.get(frame::kFlags) == 1) {
        slot->state = State::queued;
    } else {
        if (slot->state == State::filling)
            ++j.dropped;
        slot->state = State::free;
    }
    return KX_OK;
}

// Frames a connection left behind are released.
void release_gone(Card &card, uint32_t live_key)
{
    for (unsigned jack = 0; jack < kBoardJacks; ++jack) {
        const DirectJack &j = card.state.direct.jacks[jack];
        if (j.active && j.key != live_key)
            stop(card, jack);
    }
}

const ConnectionEndRegistration direct_connection_end{release_gone};

int service(Card &card, Block &block)
{
    if (!block.holds(kServiceBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t jack = block.get(kJackWord);
    DirectJack *j = jack_of(card, jack);
    if (!j)
        return KX_ERROR_JACK_INVALID;
    switch (block.get(kSubWord)) {
    case kStop: stop(card, jack); return KX_OK;
    case kFrame: return frame_request(card, jack, *j, block);
    case kParts: return parts_request(*j, block);
    case kAudio: return audio_request(*j, block);
    case kCommit: return commit_request(card, *j, block);
    default: return KX_ERROR_PARAMETER;
    }
}

int status(Card &card, Block &block)
{
    if (!block.holds(kStatusBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t jack = block.get(kJackWord);
    DirectJack *j = jack_of(card, jack);
    if (!j)
        return KX_ERROR_JACK_INVALID;
    const State ready = is_output(jack) ? State::free : State::captured;
    uint32_t available = 0, waiting = 0;
    if (j->active)
        for (const DirectSlot &slot : j->slots) {
            const bool fresh =
                slot.state == ready && (is_output(jack) || slot.tick > j->handed_tick);
            available += fresh;
            waiting += is_output(jack) ? slot.state == State::queued : fresh;
        }
    block.set(status::kDropped, static_cast<uint32_t>(j->dropped));
    block.set(status::kAvailable, available);
    block.set(status::kTick, static_cast<uint32_t>(current_tick(card)));
    block.set(status::kFrames, static_cast<uint32_t>(j->frames));
    block.set(status::kReserved, 0);
    block.set(status::kRepeated, static_cast<uint32_t>(j->repeated));
    block.set(status::kWaiting, waiting);
    return KX_OK;
}

// ---- the clock ---------------------------------------------------------------

Packing packing_of(uint32_t mode)
{
    return (mode & kSampleMask) == kSample10 ? Packing::yuv422_10 : Packing::yuv422_8;
}

void publish(Card &card, unsigned jack, const DirectJack &j, const DirectSlot &slot, uint64_t tick)
{
    CableFrame frame{};
    frame.tick = tick;
    frame.time_ns = tick_time_ns(card, tick);
    frame.videomode = j.mode;
    frame.xsize = j.xsize;
    frame.ysize = j.ysize;
    frame.fields = j.size[1] ? 2 : 1;
    frame.storage = static_cast<uint32_t>(packing_of(j.mode));
    frame.video_offset[0] = slot.offset;
    frame.video_size[0] = j.size[0];
    frame.video_offset[1] = slot.offset + j.size[0];
    frame.video_size[1] = j.size[1];
    frame.tags[kSlotLtc] = slot.timecode;
    const uint64_t audio = audio_at(j, slot);
    publish_audio(card, frame, board_bytes(card, audio, kAudioBlockBytes), slot.audio_samples,
                  audio + kAudioBlockBytes, kPlaneBytes);
    cable_publish(card, jack, frame);
}

// Outputs, at the first field of every frame: the queued frame due goes on
// the cable; the frame it replaces is held while the cable may still read it.
void play(Card &card, uint64_t tick)
{
    if (tick % fields(card))
        return;
    for (unsigned jack = 0; jack < kBoardJacks; jack += 2) {
        DirectJack &j = card.state.direct.jacks[jack];
        if (!j.active)
            continue;
        for (DirectSlot &slot : j.slots)
            if (slot.state == State::held && tick >= slot.tick + kCableHoldTicks + fields(card))
                slot.state = State::free;
        DirectSlot *due = nullptr;
        for (DirectSlot &slot : j.slots)
            if (slot.state == State::queued && slot.tick <= tick && (!due || slot.tick < due->tick))
                due = &slot;
        if (!due) {
            for (const DirectSlot &slot : j.slots)
                j.repeated += slot.state == State::playing;
            continue;
        }
        if (fault_every(card, Fault::drop_output, ++j.events)) {
            ++j.dropped; // not played: the previous frame stays on the output
            due->state = State::free;
            continue;
        }
        for (DirectSlot &slot : j.slots)
            if (slot.state == State::playing) {
                slot.state = State::held;
                slot.tick = tick;
            }
        due->state = State::playing;
        due->tick = tick;
        publish(card, jack, j, *due, tick);
        ++j.frames;
    }
}

// Copies the cable frame's parts, one after the other, into the frame.
void copy_cable(Card &card, const CableFrame &frame, uint8_t *dest, uint64_t room)
{
    uint64_t at = 0;
    for (unsigned part = 0; part < 2; ++part) {
        const uint64_t size = std::min<uint64_t>(frame.video_size[part], room - at);
        const uint8_t *source = cable_bytes(card, frame, frame.video_offset[part], size);
        if (size == 0 || !source)
            continue;
        std::memcpy(dest + at, source, size);
        at += size;
    }
}

void fill_pattern(const DirectJack &j, uint8_t *dest, uint64_t tick)
{
    const Packing packing = packing_of(j.mode);
    const size_t line = line_bytes(packing, j.xsize);
    const uint32_t parts = j.size[1] ? 2 : 1;
    uint64_t at = 0;
    for (uint32_t part = 0; part < parts; ++part) {
        const uint32_t lines = parts == 2 ? (part == 0 ? (j.ysize + 1) / 2 : j.ysize / 2) : j.ysize;
        pattern_video(dest + at, j.size[part], packing, j.xsize, lines, line, tick);
        at += j.size[part];
    }
}

// Where the next capture goes: a free frame, else over the oldest captured.
DirectSlot *capture_target(DirectJack &j)
{
    if (DirectSlot *slot = find(j, State::free))
        return slot;
    DirectSlot *oldest = nullptr;
    for (DirectSlot &slot : j.slots)
        if (slot.state == State::captured && (!oldest || slot.tick < oldest->tick))
            oldest = &slot;
    return oldest;
}

// Inputs, at the first field of every frame: the cable's frame (or the
// pattern) is captured into a free frame, or over the oldest captured one.
void capture(Card &card, uint64_t tick)
{
    if (tick % fields(card))
        return;
    for (unsigned jack = 1; jack < kBoardJacks; jack += 2) {
        DirectJack &j = card.state.direct.jacks[jack];
        if (!j.active)
            continue;
        DirectSlot *target = capture_target(j);
        if (!target || (target->state == State::captured && target->tick > j.handed_tick))
            ++j.dropped; // no room, or a frame the host never read is overwritten
        if (!target)
            continue;
        if (fault_every(card, Fault::drop_input, ++j.events)) {
            ++j.dropped;
            continue;
        }
        uint8_t *dest = board_bytes(card, target->offset, frame_bytes(j));
        if (!dest)
            continue;
        CableFrame frame;
        const CableSignal signal = cable_receive(card, jack, tick, frame);
        j.no_signal = signal == CableSignal::no_signal;
        if (j.no_signal)
            continue;
        uint8_t *audio = board_bytes(card, audio_at(j, *target), kAudioBlockBytes);
        if (signal == CableSignal::frame) {
            copy_cable(card, frame, dest, frame_bytes(j));
            target->timecode = frame.tags[kSlotLtc];
            target->audio_samples =
                audio ? take_cable_audio(card, frame, audio, kMaxFrameSamples) : 0;
            if (!cable_still_held(card, frame)) {
                // Caught up too late: the player may have refilled what was copied.
                target->state = State::free;
                ++j.dropped;
                continue;
            }
        } else {
            fill_pattern(j, dest, tick);
            target->timecode = pattern_timecode(current_raster(card.state), tick);
            target->audio_samples = audio ? pattern_audio_block(current_raster(card.state), tick,
                                                                audio, kMaxFrameSamples)
                                          : 0;
        }
        target->state = State::captured;
        target->tick = tick;
        ++j.frames;
    }
}

const CommandRegistration rows{
    {command::kDirect, service},
    {command::kDirectStatus, status},
};

const TickEngineRegistration output_engine{kPhaseOutput, play};
const TickEngineRegistration input_engine{kPhaseInput, capture};

} // namespace

} // namespace kx::board
