// Play and record of a range of board frames on the board clock: the start
// ticks and speed of the transport command (41, sub-commands 11, 12 and 14)
// and the tick engines that play a range of the frame store out on the cable
// (output jack 0) and record the input (jack 1: the cable, or the test
// pattern) into it.
#include "board/cable.h"
#include "board/clock.h"
#include "board/control/options.h"
#include "board/memory/frame_store.h"
#include "board/memory/store.h"
#include "memory/frame_format.h"
#include "board/stream/pattern.h"
#include "board/vtr/range.h"
#include "board/vtr/vtr.h"
#include "vtr/protocol.h"
#include "zaqoem/options.h"

#include <algorithm>
#include <cstring>

namespace kx::board {

namespace {

constexpr unsigned kOutputJack = 0;
constexpr unsigned kInputJack = 1;
constexpr uint32_t kVideoRegion = 1;
// Store packing codes of the two packings the cable carries.
constexpr uint32_t kStorePacking8 = 0;
constexpr uint32_t kStorePacking10 = 6;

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
    out.storage = static_cast<uint32_t>(where.packing);
    out.video_offset[0] = where.offset;
    out.video_size[0] = static_cast<uint32_t>(where.bytes);
    out.tags[kSlotLtc] = frames_timecode(frame, raster.fps, raster.fractional);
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
void capture(Card &card, uint64_t tick, const RangeFrame &where)
{
    uint8_t *target = board_bytes(card, where.offset, where.bytes);
    const uint64_t bytes = where.bytes;
    if (!target)
        return;
    const RasterInfo &raster = current_raster(card.state);
    CableFrame in;
    switch (cable_receive(card, kInputJack, tick, in)) {
    case CableSignal::frame: {
        if (in.storage != static_cast<uint32_t>(where.packing) || in.xsize != raster.xsize ||
            in.ysize != raster.ysize)
            break; // another raster or packing: the input shows its pattern
        uint64_t size = std::min<uint64_t>(in.video_size[0], bytes);
        if (const uint8_t *source = cable_bytes(card, in, in.video_offset[0], size))
            std::memcpy(target, source, size);
        return;
    }
    case CableSignal::pattern: break;
    case CableSignal::no_signal: return;
    }
    pattern_video(target, bytes, where.packing, raster.xsize, raster.ysize,
                  line_bytes(where.packing, raster.xsize), tick);
}

void record_engine(Card &card, uint64_t tick)
{
    uint32_t frame;
    RangeFrame where;
    if (due_frame(card, card.state.vtr.range.record, tick, frame, where))
        capture(card, tick, where);
}

const TickEngineRegistration play_registration{kPhaseOutput, play_engine};
const TickEngineRegistration record_registration{kPhaseInput, record_engine};

} // namespace

bool range_frame(Card &card, uint32_t frame, RangeFrame &where)
{
    StoreLayout layout = store_layout(card.state);
    uint32_t packing = memory::packing_of(layout.video_format);
    if (packing != kStorePacking8 && packing != kStorePacking10)
        return false;
    StoreRegion region;
    if (store_region(card, frame, kVideoRegion, region) != KX_OK)
        return false;
    where.offset = region.address[0];
    where.bytes = region.size[0];
    where.packing = packing == kStorePacking8 ? Packing::yuv422_8 : Packing::yuv422_10;
    return board_bytes(card, where.offset, where.bytes) != nullptr;
}

namespace {

// Starts playing or recording the transport's range at the requested tick,
// at play speed until a speed request says otherwise.
int start_range(Card &card, RangeRun &run, uint32_t requested)
{
    const TransportState &transport = card.state.options.transport;
    run = RangeRun{1, start_tick(requested, current_tick(card)), transport.inpoint,
                   transport.outpoint};
    return KX_OK;
}

} // namespace

bool range_request(Card &card, uint32_t subcommand, uint32_t value, int &result)
{
    RangeState &range = vtr_state(card).range;
    switch (subcommand) {
    case vtr::protocol::range::kPlayTick:
        result = start_range(card, range.play, value);
        range.speed_for_record = 0;
        return true;
    case vtr::protocol::range::kRecordTick:
        result = start_range(card, range.record, value);
        range.speed_for_record = 1;
        return true;
    case vtr::protocol::range::kSpeed:
        (range.speed_for_record ? range.record : range.play).speed = static_cast<int32_t>(value);
        result = KX_OK;
        return true;
    }
    return false;
}

} // namespace kx::board
