// Play and record of a range of board frames on the board clock: the start
// ticks and speed of the transport command (41, sub-commands 11, 12 and 14)
// and the tick engines that play the range out on the cable (output jack 0)
// and record the input (jack 1: the cable, or the test pattern) into it.
#include "board/cable.h"
#include "board/clock.h"
#include "board/control/options.h"
#include "board/memory/store.h"
#include "board/stream/pattern.h"
#include "board/vtr/range.h"
#include "board/vtr/vtr.h"
#include "zaqoem/options.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

constexpr unsigned kOutputJack = 0;
constexpr unsigned kInputJack = 1;
constexpr Packing kRangePacking = Packing::yuv422_8;
// The frames of a range live in one region of board memory.
constexpr uint64_t kRangeStoreBytes = uint64_t{512} << 20;

enum Subcommand : uint32_t { kRecordTick = 11, kPlayTick = 12, kSpeed = 14 };

uint64_t frame_bytes(const RasterInfo &raster)
{
    return line_bytes(kRangePacking, raster.xsize) * raster.ysize;
}

// Lays the store out for the current video mode (again when it changed).
bool store_ready(Card &card)
{
    RangeState &range = card.state.vtr.range;
    uint32_t mode = option_value(card.state, KX_OPTION_VIDEOMODE);
    if (range.store_bytes && range.store_mode == mode)
        return true;
    if (range.store_bytes)
        board_free(card, range.store_offset);
    range.store_bytes = 0;
    uint64_t offset;
    if (!board_alloc(card, owner_code(Owner::vtr), kRangeStoreBytes, offset))
        return false;
    range.store_offset = offset;
    range.store_bytes = kRangeStoreBytes;
    range.store_mode = mode;
    return true;
}

enum class Step { wait, frame, over };

// Where a range is at `tick`: a frame to play or record (one per frame of
// the video mode, moving by its speed), a tick between frames, or past its
// end.
Step range_step(const Card &card, const RangeRun &run, uint64_t tick, uint32_t &frame)
{
    uint32_t per_frame = fields_per_frame(current_raster(card.state));
    if (tick < run.start || (tick - run.start) % per_frame != 0)
        return Step::wait;
    int64_t step = static_cast<int64_t>((tick - run.start) / per_frame);
    int64_t at = int64_t{run.first} + ((int64_t{run.speed} * step) >> 16);
    if (at < 0 || at > int64_t{UINT32_MAX} || (run.end != UINT32_MAX && at >= int64_t{run.end}))
        return Step::over;
    frame = static_cast<uint32_t>(at);
    return Step::frame;
}

// A start tick as the 32-bit request gives it: the tick nearest to now with
// those low bits; 0 starts at the next tick, a tick already past at once.
uint64_t start_tick(uint32_t requested, uint64_t now)
{
    if (requested == 0)
        return now + 1;
    uint64_t tick = (now & ~uint64_t{UINT32_MAX}) | requested;
    if (tick > now + (uint64_t{1} << 31) && tick >= (uint64_t{1} << 32))
        tick -= uint64_t{1} << 32;
    else if (tick + (uint64_t{1} << 31) < now)
        tick += uint64_t{1} << 32;
    return std::max(tick, now);
}

CableFrame played_frame(Card &card, uint64_t tick, uint32_t frame, const RangeFrame &where)
{
    const RasterInfo &raster = current_raster(card.state);
    CableFrame out{};
    out.tick = tick;
    out.time_ns = tick_time_ns(card, tick);
    out.videomode = option_value(card.state, KX_OPTION_VIDEOMODE);
    out.xsize = raster.xsize;
    out.ysize = raster.ysize;
    out.fields = fields_per_frame(raster);
    out.storage = static_cast<uint32_t>(kRangePacking);
    out.video_offset[0] = where.offset;
    out.video_size[0] = static_cast<uint32_t>(where.bytes);
    out.timecode[0] = frames_timecode(frame, raster.fps);
    return out;
}

// The frame a running range has due at `tick` and where it lives; false
// when none is due. A range past its end, or past the store, stops.
bool due_frame(Card &card, RangeRun &run, uint64_t tick, uint32_t &frame, RangeFrame &where)
{
    if (!run.running)
        return false;
    switch (range_step(card, run, tick, frame)) {
    case Step::wait: return false;
    case Step::over: run.running = 0; return false;
    case Step::frame: break;
    }
    if (!range_frame(card, frame, where)) {
        run.running = 0;
        return false;
    }
    ++run.frames_done;
    return true;
}

void play_engine(Card &card, uint64_t tick)
{
    uint32_t frame;
    RangeFrame where;
    if (due_frame(card, card.state.vtr.range.play, tick, frame, where))
        cable_publish(card, kOutputJack, played_frame(card, tick, frame, where));
}

// Copies the frame the input sees at `tick` into `target`: what arrived on
// the cable, or the test pattern; nothing when the input lost its signal.
void capture(Card &card, uint64_t tick, uint8_t *target, uint64_t bytes)
{
    const RasterInfo &raster = current_raster(card.state);
    CableFrame in;
    switch (cable_receive(card, kInputJack, tick, in)) {
    case CableSignal::frame: {
        uint64_t size = std::min<uint64_t>(in.video_size[0], bytes);
        const uint8_t *source = card.memory && in.card < kMaxCards &&
                                        in.video_offset[0] <= kCardMemoryBytes - size
                                    ? card.memory + in.card * kCardMemoryBytes + in.video_offset[0]
                                    : nullptr;
        if (source)
            std::memcpy(target, source, size);
        return;
    }
    case CableSignal::pattern:
        pattern_video(target, bytes, kRangePacking, raster.xsize, raster.ysize,
                      line_bytes(kRangePacking, raster.xsize), tick);
        return;
    case CableSignal::no_signal: return;
    }
}

void record_engine(Card &card, uint64_t tick)
{
    uint32_t frame;
    RangeFrame where;
    if (due_frame(card, card.state.vtr.range.record, tick, frame, where))
        capture(card, tick, board_bytes(card, where.offset, where.bytes), where.bytes);
}

const TickEngineRegistration play_registration{kPhaseOutput, play_engine};
const TickEngineRegistration record_registration{kPhaseInput, record_engine};

} // namespace

bool range_frame(Card &card, uint32_t frame, RangeFrame &where)
{
    if (!store_ready(card))
        return false;
    const RangeState &range = card.state.vtr.range;
    uint64_t bytes = frame_bytes(current_raster(card.state));
    if (bytes == 0 || uint64_t{frame} >= range.store_bytes / bytes)
        return false;
    where.offset = range.store_offset + uint64_t{frame} * bytes;
    where.bytes = bytes;
    return board_bytes(card, where.offset, bytes) != nullptr;
}

namespace {

// Starts playing or recording the transport's range at the requested tick,
// at play speed until a speed request says otherwise.
int start_range(Card &card, RangeRun &run, uint32_t requested)
{
    if (!store_ready(card))
        return KX_ERROR_MALLOC;
    const TransportState &transport = card.state.options.transport;
    run = RangeRun{1, start_tick(requested, current_tick(card)), transport.inpoint, transport.outpoint};
    return KX_OK;
}

} // namespace

bool range_request(Card &card, uint32_t subcommand, uint32_t value, int &result)
{
    RangeState &range = vtr_state(card).range;
    switch (subcommand) {
    case kPlayTick:
        result = start_range(card, range.play, value);
        range.speed_for_record = 0;
        return true;
    case kRecordTick:
        result = start_range(card, range.record, value);
        range.speed_for_record = 1;
        return true;
    case kSpeed:
        (range.speed_for_record ? range.record : range.play).speed = static_cast<int32_t>(value);
        result = KX_OK;
        return true;
    }
    return false;
}

} // namespace kx::board
