// The tick engines of the virtual board's queues. On each frame tick the
// output queues start their next item and publish it on the cable; an item
// is finished (ready) once it has played and the cable has stopped holding
// its bytes. The input queues capture the frame the cable brings (or the test
// pattern) into their next item, which is ready at once.
#include "board/queue/queue.h"

#include "board/cable.h"
#include "board/clock.h"
#include "board/control/options.h"
#include "board/control/raster.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/queue/render_step.h"
#include "memory/matrix_convert.h"
#include "zaqoem/options.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

constexpr uint64_t kAudioRate = 48000;
constexpr uint64_t kNanosPerSecond = 1000000000;

struct Frame {
    uint32_t fields; // ticks per frame
    uint64_t hold;   // ticks an output item stays on the board after it began
};

Frame frame_of(const Card &card)
{
    uint32_t fields = fields_per_frame(current_raster(card.state));
    return {fields, std::max<uint64_t>(fields, kCableHoldTicks)};
}

// Frame ticks in (last, tick): frames an engine missed after a long pause.
uint64_t missed_frames(uint64_t last, uint64_t tick, uint32_t fields)
{
    if (tick <= last + 1)
        return 0;
    return (tick - 1) / fields - last / fields;
}

// Counts the frames a running queue missed and remembers the tick.
void catch_up(BoardQueue &queue, uint64_t tick, uint32_t fields)
{
    if (queue.running)
        queue.underruns += static_cast<uint32_t>(missed_frames(queue.last_tick, tick, fields));
    queue.last_tick = tick;
}

uint32_t audio_samples(const QueueItem &item)
{
    return item.size[0] / (item.channels * sizeof(int32_t));
}

uint32_t played_size(uint32_t type, const QueueItem &item)
{
    if (!is_video_kind(type))
        return audio_samples(item);
    uint32_t bytes = 0;
    for (unsigned port = 0; port < item.ports; ++port)
        bytes += item.size[port];
    return bytes;
}

// Output items that have played and are no longer held by the cable become
// ready, oldest first.
void retire(BoardQueue &queue, uint32_t type, uint64_t tick, uint64_t hold)
{
    while (queue.count && item_at(queue, 0).playing &&
           tick >= item_at(queue, 0).start_tick + hold) {
        const QueueItem done = item_at(queue, 0);
        remove_item(queue, 0);
        finish_item(queue, done, done.status, done.start_tick, done.timecode,
                    played_size(type, done));
    }
}

void show_nothing(BoardQueue &queue)
{
    std::fill(std::begin(queue.port_state), std::end(queue.port_state), 0u);
    std::fill(std::begin(queue.showing_cookie), std::end(queue.showing_cookie), 0u);
}

// The next queued item that is due at `tick`; counts an underrun when a
// running queue has nothing queued.
QueueItem *next_due(BoardQueue &queue, uint64_t tick)
{
    unsigned index = 0;
    while (index < queue.count && item_at(queue, index).playing)
        ++index;
    if (index == queue.count) {
        if (queue.running)
            ++queue.underruns;
        show_nothing(queue);
        return nullptr;
    }
    QueueItem &item = item_at(queue, index);
    return item.due_tick <= tick ? &item : nullptr;
}

// Starts the queue's next item; nullptr when none plays (nothing due, or the
// drop_output fault skipped it: the previous frame stays on the cable).
QueueItem *start_next(Card &card, BoardQueue &queue, uint64_t tick)
{
    QueueItem *item = next_due(queue, tick);
    if (!item)
        return nullptr;
    item->playing = 1;
    item->start_tick = tick;
    item->status = KX_QUEUE_DONE;
    queue.running = 1;
    if (fault_every(card, Fault::drop_output, ++queue.frames)) {
        item->status = KX_QUEUE_DROPPED;
        ++queue.dropped;
        show_nothing(queue);
        return nullptr;
    }
    return item;
}

CableFrame frame_header(Card &card, uint64_t tick)
{
    CableFrame frame{};
    frame.tick = tick;
    frame.time_ns = tick_time_ns(card, tick);
    frame.videomode = option_value(card.state, KX_OPTION_VIDEOMODE);
    frame.fields = 1;
    return frame;
}

// Audio planes of an item, split over the fields of the frame.
void add_audio(CableFrame &frame, const QueueItem &item, uint32_t fields)
{
    const uint32_t samples = audio_samples(item);
    frame.audio_channels = item.channels;
    frame.audio_samples[0] = fields == 2 ? (samples + 1) / 2 : samples;
    frame.audio_samples[1] = samples - frame.audio_samples[0];
    for (uint32_t channel = 0; channel < item.channels; ++channel) {
        uint64_t plane = item.addr[0] + uint64_t{channel} * samples * sizeof(int32_t);
        frame.audio_offset[0][channel] = plane;
        frame.audio_offset[1][channel] = plane + uint64_t{frame.audio_samples[0]} * sizeof(int32_t);
    }
}

bool cropped(const QueueCrop &crop) { return crop.left || crop.top || crop.right || crop.bottom; }

// Where port `port` plays a picture of `bytes` from: the item's memory, or,
// with cropping, the port's next copy of it with the cut edges black. The
// copies take turns, so each stays unchanged while the cable carries it.
uint64_t cropped_picture(Card &card, BoardQueue &queue, unsigned port, uint64_t picture,
                         uint32_t bytes)
{
    const QueueCrop &crop = queue.cropping[port];
    if (!cropped(crop))
        return picture;
    if (queue.crop_bytes[port] < bytes) {
        for (uint64_t &copy : queue.crop_copy[port]) {
            if (queue.crop_bytes[port])
                board_free(card, copy);
            if (!board_alloc(card, queue_owner(KX_QUEUE_VIDEOOUTPUT), bytes, copy)) {
                queue.crop_bytes[port] = 0;
                return picture; // no room for the copies: played as it is
            }
        }
        queue.crop_bytes[port] = bytes;
    }
    const uint64_t copy = queue.crop_copy[port][queue.crop_next[port]++ % kQueueCropCopies];
    const uint8_t *from = board_bytes(card, picture, bytes);
    uint8_t *to = board_bytes(card, copy, bytes);
    if (!from || !to)
        return picture;
    // An item may name board memory that overlaps the copy: nonsense, but
    // it must not be undefined.
    std::memmove(to, from, bytes);
    const VideoFormat format = port_format(card, queue, port);
    const uint32_t lines =
        format.pitch ? static_cast<uint32_t>(std::min<uint64_t>(format.ysize, bytes / format.pitch))
                     : 0;
    const uint32_t left = std::min(crop.left, format.xsize);
    const uint32_t right = std::min(crop.right, format.xsize - left);
    for (uint32_t y = 0; y < lines; ++y) {
        uint8_t *line = to + y * format.pitch;
        if (y < crop.top || y + crop.bottom >= format.ysize) {
            black_pixels(line, format.packing, 0, format.xsize);
            continue;
        }
        black_pixels(line, format.packing, 0, left);
        black_pixels(line, format.packing, format.xsize - right, right);
    }
    return copy;
}

// The item's render step: port 0's picture, as it goes out, rendered into
// the step's memory. A frame that does not hold its whole picture is not
// rendered (nor would a capture take it).
void render_played(Card &card, const BoardQueue &queue, const QueueItem &item, uint64_t picture)
{
    const uint64_t bytes = render_step_bytes(item.render);
    if (bytes == 0)
        return;
    const VideoFormat format = port_format(card, queue, 0);
    const uint64_t frame =
        uint64_t{format.pitch} * (format.ysize - 1) + line_bytes(format.packing, format.xsize);
    const uint8_t *source = item.size[0] >= frame ? board_bytes(card, picture, frame) : nullptr;
    uint8_t *dest = board_bytes(card, item.render.addr, bytes);
    if (source && dest)
        render_step({source, format.pitch, format.packing, format.xsize, format.ysize,
                     memory::video_matrix_type(format.xsize)},
                    item.render, dest);
}

void show(BoardQueue &queue, unsigned port, const QueueItem &item)
{
    queue.showing_cookie[port] = item.cookie;
    queue.showing_timecode[port] = item.timecode;
    queue.port_state[port] = KX_QUEUE_PORT_ACTIVE;
}

void play(Card &card, uint64_t tick)
{
    BoardQueue &video = card.state.queue.queues[KX_QUEUE_VIDEOOUTPUT];
    BoardQueue &audio = card.state.queue.queues[KX_QUEUE_AUDIOOUTPUT];
    if (!video.open && !audio.open)
        return;
    const Frame frame = frame_of(card);
    for (uint32_t type : {KX_QUEUE_VIDEOOUTPUT, KX_QUEUE_AUDIOOUTPUT}) {
        BoardQueue &queue = card.state.queue.queues[type];
        if (!queue.open)
            continue;
        catch_up(queue, tick, frame.fields);
        retire(queue, type, tick, frame.hold);
    }
    if (tick % frame.fields != 0)
        return;
    const QueueItem *picture = video.open ? start_next(card, video, tick) : nullptr;
    const QueueItem *sound = audio.open ? start_next(card, audio, tick) : nullptr;
    if (sound)
        show(audio, 0, *sound);
    const unsigned ports = picture ? picture->ports : 0;
    for (unsigned port = 0; port < ports; ++port) {
        const VideoFormat format = port_format(card, video, port);
        CableFrame out = frame_header(card, tick);
        out.xsize = format.xsize;
        out.ysize = format.ysize;
        out.storage = static_cast<uint32_t>(format.packing);
        out.video_offset[0] =
            cropped_picture(card, video, port, picture->addr[port], picture->size[port]);
        out.video_size[0] = picture->size[port];
        if (port == 0)
            render_played(card, video, *picture, out.video_offset[0]);
        out.tags[kSlotLtc] = picture->timecode;
        if (port == 0 && sound)
            add_audio(out, *sound, frame.fields);
        cable_publish(card, output_jack(port), out);
        show(video, port, *picture);
    }
    if (ports == 0 && sound) {
        CableFrame out = frame_header(card, tick);
        out.tags[kSlotLtc] = sound->timecode;
        add_audio(out, *sound, frame.fields);
        cable_publish(card, output_jack(0), out);
    }
}

// The queue's next item to capture into, or nullptr when the frame is not
// captured (nothing queued or due, or lost to the drop_input fault).
QueueItem *next_capture(Card &card, BoardQueue &queue, uint64_t tick)
{
    QueueItem *item = next_due(queue, tick);
    if (!item)
        return nullptr;
    queue.running = 1;
    if (fault_every(card, Fault::drop_input, ++queue.frames)) {
        ++queue.dropped;
        show_nothing(queue);
        return nullptr;
    }
    return item;
}

void captured(BoardQueue &queue, uint64_t tick, uint32_t status, uint32_t timecode, uint32_t size)
{
    const QueueItem item = item_at(queue, 0);
    remove_item(queue, 0);
    finish_item(queue, item, status, tick, timecode, size);
    show(queue, 0, item);
    queue.showing_timecode[0] = timecode;
}

void capture_video(Card &card, BoardQueue &queue, uint64_t tick, CableSignal signal,
                   const CableFrame &frame)
{
    QueueItem *item = next_capture(card, queue, tick);
    if (!item)
        return;
    uint8_t *dest = board_bytes(card, item->addr[0], item->size[0]);
    const uint8_t *source =
        signal == CableSignal::frame
            ? cable_bytes(card, frame, frame.video_offset[0], frame.video_size[0])
            : nullptr;
    uint32_t size = 0;
    uint32_t timecode = 0;
    if (dest && source && frame.video_size[0]) {
        size = std::min(frame.video_size[0], item->size[0]);
        std::memcpy(dest, source, size);
        timecode = frame.tags[kSlotLtc];
        if (!cable_still_held(card, frame)) {
            ++queue.dropped; // caught up too late: the item waits for the next frame
            return;
        }
    } else if (dest) {
        const VideoFormat format = port_format(card, queue, 0);
        pattern_video(dest, item->size[0], format.packing, format.xsize, format.ysize, format.pitch,
                      tick);
        size = static_cast<uint32_t>(
            std::min<uint64_t>(item->size[0], uint64_t{format.pitch} * format.ysize));
        timecode = pattern_timecode(current_raster(card.state), tick);
    }
    captured(queue, tick, signal == CableSignal::no_signal ? KX_QUEUE_NOSIGNAL : KX_QUEUE_DONE,
             timecode, size);
}

// Samples of one channel in the frame that begins at `tick`.
uint32_t frame_samples(const Card &card, uint64_t tick, uint32_t fields)
{
    auto sample_at = [&card](uint64_t at) {
        return tick_time_ns(card, at) * kAudioRate / kNanosPerSecond;
    };
    return static_cast<uint32_t>(sample_at(tick + fields) - sample_at(tick));
}

// The pattern's tone into a plane that need not be aligned for samples.
void write_tone(uint8_t *plane, uint32_t samples, uint32_t channel, uint64_t first)
{
    int32_t chunk[256];
    for (uint32_t done = 0; done < samples;) {
        uint32_t count = std::min<uint32_t>(samples - done, std::size(chunk));
        pattern_audio(chunk, count, channel, first + done);
        std::memcpy(plane + uint64_t{done} * sizeof(int32_t), chunk, count * sizeof(int32_t));
        done += count;
    }
}

void capture_audio(Card &card, BoardQueue &queue, uint64_t tick, CableSignal signal,
                   const CableFrame &frame)
{
    const uint32_t fields = frame_of(card).fields;
    QueueItem *item = next_capture(card, queue, tick);
    if (!item)
        return;
    uint8_t *dest = board_bytes(card, item->addr[0], item->size[0]);
    const uint32_t capacity = audio_samples(*item);
    uint32_t samples = 0;
    if (dest && signal == CableSignal::frame) {
        samples = std::min(frame.audio_samples[0] + frame.audio_samples[1], capacity);
        if (frame.audio_channels == 0)
            samples = std::min(frame_samples(card, tick, fields), capacity); // no audio: silence
        for (uint32_t channel = 0; channel < item->channels; ++channel) {
            uint8_t *plane = dest + uint64_t{channel} * capacity * sizeof(int32_t);
            std::memset(plane, 0, uint64_t{samples} * sizeof(int32_t));
            if (channel >= std::min(frame.audio_channels, kCableAudioChannels))
                continue;
            uint32_t done = 0;
            for (unsigned field = 0; field < 2 && done < samples; ++field) {
                uint32_t count = std::min(frame.audio_samples[field], samples - done);
                const uint8_t *source = cable_bytes(card, frame, frame.audio_offset[field][channel],
                                                    uint64_t{count} * sizeof(int32_t));
                if (source)
                    std::memcpy(plane + uint64_t{done} * sizeof(int32_t), source,
                                uint64_t{count} * sizeof(int32_t));
                done += count;
            }
        }
        if (!cable_still_held(card, frame)) {
            ++queue.dropped; // caught up too late: the item waits for the next frame
            return;
        }
    } else if (dest) {
        samples = std::min(frame_samples(card, tick, fields), capacity);
        const uint64_t first = tick_time_ns(card, tick) * kAudioRate / kNanosPerSecond;
        for (uint32_t channel = 0; channel < item->channels; ++channel)
            write_tone(dest + uint64_t{channel} * capacity * sizeof(int32_t), samples, channel,
                       first);
    }
    const uint32_t timecode = signal == CableSignal::frame
                                  ? frame.tags[kSlotLtc]
                                  : pattern_timecode(current_raster(card.state), tick);
    captured(queue, tick, signal == CableSignal::no_signal ? KX_QUEUE_NOSIGNAL : KX_QUEUE_DONE,
             timecode, samples);
}

void capture(Card &card, uint64_t tick)
{
    BoardQueue &video = card.state.queue.queues[KX_QUEUE_VIDEOINPUT];
    BoardQueue &audio = card.state.queue.queues[KX_QUEUE_AUDIOINPUT];
    if (!video.open && !audio.open)
        return;
    const uint32_t fields = frame_of(card).fields;
    for (BoardQueue *queue : {&video, &audio})
        if (queue->open)
            catch_up(*queue, tick, fields);
    if (tick % fields != 0)
        return;
    CableFrame frame;
    CableSignal signal = cable_receive(card, kInputJack, tick, frame);
    if (video.open)
        capture_video(card, video, tick, signal, frame);
    if (audio.open)
        capture_audio(card, audio, tick, signal, frame);
    // The input shows whether it has a signal, captured into or not.
    for (BoardQueue *queue : {&video, &audio})
        if (signal == CableSignal::no_signal)
            queue->port_state[0] |= KX_QUEUE_PORT_NOSIGNAL;
        else
            queue->port_state[0] &= ~uint32_t{KX_QUEUE_PORT_NOSIGNAL};
}

const TickEngineRegistration outputs{kPhaseOutput, play};
const TickEngineRegistration inputs{kPhaseInput, capture};

} // namespace

} // namespace kx::board
