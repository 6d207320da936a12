// Play and record of board memory, optionally locked to a VTR: preroll,
// edit start and the wait for the end of the edit, and the range requests
// of the board's transport (command 41).
#include "control/protocol.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "vtr/pause.h"
#include "vtr/protocol.h"
#include "zaqoem/control.h"
#include "zaqoem/vtr.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace kx::vtr {

namespace {

namespace range = protocol::range;
using namespace control::protocol;

// Carries one transport command and its value. A range therefore takes several requests in a row,
// and the functions below decide their order.
int range_request(kx_handle kx, uint32_t request, uint32_t value)
{
    core::Request<kTransportBytes> block;
    block[kTransportCommand] = request;
    block[kTransportValue] = value;
    return core::send(kx, command::kTransport, block);
}

struct RangeRequest {
    uint32_t request;
    uint32_t value;
};

// Sends the range requests in order, up to the first that fails.
int range_requests(kx_handle kx, std::initializer_list<RangeRequest> requests)
{
    // The test relies on KX_OK being zero, as do the other `failed` tests here. Requests sent
    // before the failing one are not taken back.
    for (const RangeRequest &r : requests)
        if (int failed = range_request(kx, r.request, r.value))
            return failed;
    return KX_OK;
}

// Signed 16.16 fixed point, truncated toward zero; out-of-range speeds
// saturate and NaN gives 0.
uint32_t speed_16_16(double speed)
{
    // This has to come first: comparisons with NaN are false, so NaN would pass both limits below
    // and reach a cast that is undefined for it.
    if (std::isnan(speed))
        return 0;
    double scaled = std::trunc(speed * 65536.0);
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    // The limits are applied before the cast, because converting an out-of-range double to int32_t
    // is undefined. Speed 1.0 gives 65536, -0.5 gives -32768, and 32768.0 would be one past the
    // largest value, so it saturates.
    int32_t value = scaled >= kMax   ? std::numeric_limits<int32_t>::max()
                    : scaled <= kMin ? std::numeric_limits<int32_t>::min()
                                     : static_cast<int32_t>(scaled);
    return static_cast<uint32_t>(value);
}

// One reading of the VTR's status. vtr_status fills the members by position, so their order here
// has to match the order of its return list.
struct VtrStatus {
    int result;
    uint32_t error; // a VTR error code, 0 when none
    uint32_t timecode;
    uint32_t mode;
    uint32_t edit_tick;
    uint32_t running;
    uint32_t tick;
    uint32_t when; // the tick at which the edit takes place
};

VtrStatus vtr_status(kx_handle kx)
{
    namespace words = protocol::status;
    core::Request<words::kBytes> block;
    // The words are passed on even when the request fails. Callers have to look at `result` before
    // they trust the rest.
    int result = core::send(kx, command::kVtrStatus, block);
    return {result,
            block[words::kError],
            block[words::kTimecode],
            block[words::kMode],
            block[words::kEditTick],
            block[words::kEditing],
            block[words::kTick],
            block[words::kWhen]};
}

// A VTR that never gets where it should must not hold the caller forever:
// each loop gives up after this much pausing, with its own error.
constexpr unsigned kPrerollLimitMs = 120'000;
// The limits count the time spent in pauses, not the time the requests take, so a loop can last
// somewhat longer than its limit.
constexpr unsigned kStartLimitMs = 120'000;
constexpr unsigned kWaitMarginMs = 120'000;
constexpr unsigned kWaitMsPerFrame = 50; // longer than a frame at any rate

constexpr unsigned kPrerollPollMs = 200;
// This pause comes once, before the polling starts, and doesn't count toward the start limit. The
// near and far pauses are chosen by how many ticks remain before the edit.
constexpr unsigned kStartFirstMs = 200;
constexpr unsigned kStartNearMs = 100;
constexpr unsigned kStartFarMs = 500;
constexpr unsigned kWaitPollMs = 500;
constexpr unsigned kWaitEndMs = 400;

// The steps of the edit sequences write progress lines: detail lines beside
// the line of the call that runs them, traced for the VTR category alone.

int preroll(kx_handle kx, unsigned tc, int nframes)
{
    KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrpreroll(tq%d,inpoint=%08x,nframes=%d)\n", kx->card, tc,
                    nframes);
    // The in point and the length go out before the opcode that locates the preroll point, since
    // locating needs to know where the edit begins.
    if (int failed = kx_vtrmaster(kx, KX_MASTER_INPOINT, static_cast<int>(tc)))
        return failed;
    if (int failed = kx_vtrmaster(kx, KX_MASTER_NFRAMES, nframes))
        return failed;
    if (int failed = kx_vtrmaster(kx, protocol::kOpcodePrerollLength, nframes))
        return failed;
    VtrStatus status{};
    unsigned paused = 0;
    // The pause comes before each status, which gives the VTR time to act on the requests before
    // its mode is read. At 200 ms a poll, the limit allows 600 polls.
    do {
        if (paused >= kPrerollLimitMs)
            return KX_ERROR_VTR_GOTOERROR;
        pause(kx, kPrerollPollMs);
        paused += kPrerollPollMs;
        status = vtr_status(kx);
        KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrpreroll: %08x mode:%d res:%d err:%d\n",
                        status.timecode, status.mode, status.result, status.error);
    } while (status.result == KX_OK && status.error == 0 && status.mode != protocol::kModeReady);
    KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrpreroll: %08x mode:%d exit\n", status.timecode,
                    status.mode);
    // A failed request keeps its own error. An error the VTR reports becomes KX_ERROR_MASTER here,
    // whereas `start` and `wait` return the VTR's code itself.
    if (status.result != KX_OK)
        return status.result;
    return status.error ? KX_ERROR_MASTER : KX_OK;
}

// Starts the edit and returns shortly before it takes place, with its tick in `edit_tick`, so that
// the caller can still ask the board to start at that tick. An early failure leaves `edit_tick`
// unchanged.
int start(kx_handle kx, bool record, uint32_t &edit_tick)
{
    KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrstart(tq%d)\n", kx->card);
    int result = kx_vtrmaster(kx, record ? protocol::kOpcodeRecordEdit : KX_MASTER_AUTOEDIT, 0);
    if (result != KX_OK)
        return result;
    pause(kx, kStartFirstMs);
    unsigned paused = 0;
    for (;;) {
        // Each round sends a NOP to the VTR before it reads the status. If the NOP fails, its
        // error ends the wait.
        result = kx_vtrmaster(kx, KX_MASTER_NOP, 0);
        if (result != KX_OK)
            return result;
        VtrStatus status = vtr_status(kx);
        if (status.result != KX_OK)
            return status.result;
        // Subtracting unsigned and then reading the result as signed keeps the distance right when
        // the tick counter wraps: edit tick 5 and current tick 0xFFFFFFFB are 10 ticks apart. A
        // negative distance means that the edit's tick has passed.
        auto ticks = static_cast<int32_t>(status.edit_tick - status.tick);
        KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrstart: %08x ticks %d\n", status.timecode, ticks);
        unsigned ms = kStartFarMs;
        // The polls get closer as the edit approaches. With 250 ticks left the pause is 500 ms,
        // with 80 it is 100 ms, and from 30 down, or once the tick has passed, there is none and
        // the loop ends. An edit tick of 0 counts as not known yet and keeps the long pause.
        if (status.edit_tick != 0 && ticks <= 100)
            ms = ticks <= 30 ? 0 : kStartNearMs;
        // The limit applies only while there is still something to wait for. An edit found to be
        // near is accepted even when the limit has been reached.
        if (ms && paused >= kStartLimitMs)
            return KX_ERROR_VTR_EDIT;
        if (ms) {
            pause(kx, ms);
            paused += ms;
        }
        // A VTR error ends the loop as well, and its code is the result. With no error the code is
        // 0, which callers take as success.
        if (!ms || status.error) {
            edit_tick = status.edit_tick;
            KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrstart: exit timetick:%d edittick:%d\n",
                            status.tick, status.edit_tick);
            return static_cast<int>(status.error);
        }
    }
}

// Waits while the VTR reports an edit running. An error the VTR reports
// ends the wait and is the result: the edit did not complete.
int wait(kx_handle kx, int nframes)
{
    KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrwait(tq%d)\n", kx->card);
    // The limit grows with the edit: 100 frames add 5000 ms to the margin, which makes 125000 ms.
    // A negative length adds nothing.
    unsigned limit =
        kWaitMarginMs + static_cast<unsigned>(nframes > 0 ? nframes : 0) * kWaitMsPerFrame;
    unsigned paused = 0;
    VtrStatus status{};
    for (;;) {
        // The status is read before any pause, so if the mode isn't one of the running ones at the
        // first look, the wait ends right away. Callers therefore run this only after the edit was
        // started.
        status = vtr_status(kx);
        KX_TRACE_DETAIL(kx, KX_TRACE_VTR, "tq_vtrwait: %08x mode:%d\n", status.timecode,
                        status.mode);
        if (status.result != KX_OK || status.error != 0 || !protocol::edit_running(status.mode))
            break;
        if (paused >= limit)
            return KX_ERROR_TIMEOUT;
        pause(kx, kWaitPollMs);
        paused += kWaitPollMs;
    }
    // Reached on each way out of the loop except the timeout: the end of the edit, a VTR error and
    // a failed request all get this last pause before the result is returned.
    pause(kx, kWaitEndMs);
    if (status.result != KX_OK)
        return status.result;
    return static_cast<int>(status.error);
}

// Readies an edit of what the board plays: the output black, the VTR at the
// preroll point, the edit started; `edit_tick` is the tick it begins at.
int cue_output(kx_handle kx, unsigned tc, int nframes, uint32_t &edit_tick)
{
    // Black goes out before the preroll because the VTR may take a long time to reach its point,
    // and the board's previous picture shouldn't stay on the output meanwhile.
    if (int failed = kx_black(kx))
        return failed;
    if (int failed = preroll(kx, tc, nframes))
        return failed;
    return start(kx, false, edit_tick);
}

// Readies a recording edit: the input live, the VTR at the preroll point.
// The edit starts once the range is set (record_range).
int cue_input(kx_handle kx, unsigned tc, int nframes)
{
    if (int failed = kx_live(kx))
        return failed;
    return preroll(kx, tc, nframes);
}

// Starts the range set with `start_request` (range::kPlayTick or
// kRecordTick) at `tick`, at `speed` when one is given, and waits for the
// end of the VTR's edit when there is one.
int run_range(kx_handle kx, uint32_t start_request, uint32_t tick, std::optional<uint32_t> speed,
              unsigned tc, int nframes)
{
    // The start request goes out before the speed because starting sets play speed. A speed sent
    // first would be replaced by it.
    if (int failed = range_request(kx, start_request, tick))
        return failed;
    if (speed)
        if (int failed = range_request(kx, range::kSpeed, *speed))
            return failed;
    // A `tc` of 0 stands for no VTR throughout these calls. The function then returns as soon as
    // the board has its requests, without waiting for the range to end.
    return tc ? wait(kx, nframes) : KX_OK;
}

// Records the range set: from the tick of the VTR's edit when there is one
// (started here), else from the next tick.
int record_range(kx_handle kx, unsigned tc, int nframes, std::optional<uint32_t> speed)
{
    // Stays 0 when there is no VTR, and a start tick of 0 means the next tick.
    uint32_t edit_tick = 0;
    if (tc)
        if (int failed = start(kx, true, edit_tick))
            return failed;
    return run_range(kx, range::kRecordTick, edit_tick, speed, tc, nframes);
}

int display_run(kx_handle kx, uint64_t memp, int start_frame, int nframes, unsigned tc)
{
    // A negative length, including the open-ended -1, is refused with a VTR, since the edit needs
    // a definite number of frames. Without one it may pass.
    if (memp != 0 || (tc && nframes < 0))
        return KX_ERROR_PARAMETER;
    uint32_t edit_tick = 0;
    // The edit is started before the range is set. `start` returns with about 30 ticks or fewer to
    // go, and the in point, out point and start requests have to reach the board in that time.
    if (tc)
        if (int failed = cue_output(kx, tc, nframes, edit_tick))
            return failed;
    uint32_t first = static_cast<uint32_t>(start_frame);
    // The end is the frame after the last: start 100 with 50 frames gives in point 100 and end
    // 150, so 149 is the last frame shown. A length of -1 takes the largest end there is, so
    // playing goes on.
    uint32_t end = nframes == -1 ? UINT32_MAX : first + static_cast<uint32_t>(nframes);
    if (int failed = range_requests(kx, {{kTransportInpoint, first}, {kTransportOutpoint, end}}))
        return failed;
    return run_range(kx, range::kPlayTick, edit_tick, std::nullopt, tc, nframes);
}

int display_body(kx_handle kx, uint64_t memp, int memsize, int xsize, int ysize, int start_frame,
                 int nframes, unsigned tc)
{
    int result = display_run(kx, memp, start_frame, nframes, tc);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_display(kx,memp=%08x,memsize=%d,xsize=%d,ysize=%d,start=%d,nframes=%d,tc=%08x) = "
             "%s\n",
             static_cast<unsigned>(memp), memsize, xsize, ysize, start_frame, nframes, tc,
             diag::text(result));
    return result;
}

// The frame size comes from the raster request, whatever its result.
int record_run(kx_handle kx, uint64_t memp, int *xsize, int *ysize, int start_frame, int nframes,
               unsigned tc)
{
    // The raster request runs before the checks, so a caller learns the frame size even when the
    // recording itself is then refused.
    core::Request<kRasterBytes> raster;
    int result = core::send(kx, command::kRaster, raster);
    if (xsize)
        *xsize = raster.signed_word(kRasterStoreXsize);
    if (ysize)
        *ysize = raster.signed_word(kRasterStoreYsize);
    if (result != KX_OK)
        return result;
    if (memp != 0)
        return KX_ERROR_PARAMETER;
    // With a VTR the input is live and the tape parked before the range is set. The edit itself
    // waits for record_range, so that the range is already in place when the tape rolls.
    if (tc)
        if (int failed = cue_input(kx, tc, nframes))
            return failed;
    uint32_t first = static_cast<uint32_t>(start_frame);
    uint32_t end = first + static_cast<uint32_t>(nframes);
    if (int failed = range_requests(kx, {{kTransportInpoint, first}, {kTransportOutpoint, end}}))
        return failed;
    return record_range(kx, tc, nframes, std::nullopt);
}

int record_body(kx_handle kx, uint64_t memp, int memsize, int *xsize, int *ysize, int start_frame,
                int nframes, unsigned tc)
{
    int result = record_run(kx, memp, xsize, ysize, start_frame, nframes, tc);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_record(kx,memp=%08x,memsize=%d,*xsize=%d,*ysize=%d,start=%d,nframes=%d,tc=%08x) = "
             "%s\n",
             static_cast<unsigned>(memp), memsize, xsize ? *xsize : 0, ysize ? *ysize : 0,
             start_frame, nframes, tc, diag::text(result));
    return result;
}

// The range ends that are not -1.
int set_range_ends(kx_handle kx, int inpoint, int outpoint)
{
    // An end of -1 sends no request, which leaves the board's own in or out point as it was.
    if (inpoint != -1)
        if (int failed = range_request(kx, kTransportInpoint, static_cast<uint32_t>(inpoint)))
            return failed;
    if (outpoint != -1)
        return range_request(kx, kTransportOutpoint, static_cast<uint32_t>(outpoint));
    return KX_OK;
}

int range_frames(int inpoint, int outpoint)
{
    // The end is exclusive, so in point 100 and out point 150 make 50 frames. The subtraction is
    // unsigned because a signed one could overflow, which is undefined.
    return static_cast<int>(static_cast<uint32_t>(outpoint) - static_cast<uint32_t>(inpoint));
}

int memory_play_run(kx_handle kx, int inpoint, int outpoint, double speed, unsigned tc)
{
    uint32_t edit_tick = 0;
    int nframes = range_frames(inpoint, outpoint);
    if (tc)
        if (int failed = cue_output(kx, tc, nframes, edit_tick))
            return failed;
    // As in display_run, a VTR edit is already under way here, and its tick is handed on to
    // run_range as the moment to start playing.
    if (int failed = set_range_ends(kx, inpoint, outpoint))
        return failed;
    return run_range(kx, range::kPlayTick, edit_tick, speed_16_16(speed), tc, nframes);
}

int memory_play_body(kx_handle kx, int inpoint, int outpoint, double speed, unsigned tc,
                     unsigned flags)
{
    int result = memory_play_run(kx, inpoint, outpoint, speed, tc);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_memory_play(kx,inpoint=%d,outpoint=%d,speed=%g,tc=%08x,flags=%08x) = %s\n",
             inpoint, outpoint, speed, tc, flags, diag::text(result));
    return result;
}

int memory_record_run(kx_handle kx, int inpoint, int outpoint, double speed, unsigned tc)
{
    int nframes = range_frames(inpoint, outpoint);
    if (tc)
        if (int failed = cue_input(kx, tc, nframes))
            return failed;
    // As in record_run, the range is set between the preroll and the start of the edit. When the
    // edit is started, only the start tick and the speed remain to be sent.
    if (int failed = set_range_ends(kx, inpoint, outpoint))
        return failed;
    return record_range(kx, tc, nframes, speed_16_16(speed));
}

int memory_record_body(kx_handle kx, int inpoint, int outpoint, double speed, unsigned tc,
                       unsigned flags)
{
    int result = memory_record_run(kx, inpoint, outpoint, speed, tc);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_memory_record(kx,inpoint=%d,outpoint=%d,speed=%g,tc=%08x,flags=%08x) = %s\n",
             inpoint, outpoint, speed, tc, flags, diag::text(result));
    return result;
}

// The edit opcode of kx_vtrcontrol; false for an input edit with an edit
// mode, which only output edits have.
bool edit_opcode(int binput, unsigned flags, int &opcode)
{
    // The low three bits hold the edit mode. Other flag bits don't affect the choice of opcode.
    unsigned mode = flags & 7;
    if (binput) {
        opcode = protocol::kOpcodeRecordEdit;
        return mode == 0;
    }
    switch (mode) {
    case KX_VTRCONTROL_AUTOEDIT: opcode = KX_MASTER_AUTOEDIT; break;
    case KX_VTRCONTROL_REVIEW: opcode = KX_MASTER_REVIEW; break;
    case KX_VTRCONTROL_PREVIEW: opcode = KX_MASTER_PREVIEW; break;
    default: opcode = protocol::kOpcodeInsertEdit; break;
    }
    return true;
}

int vtrcontrol_run(kx_handle kx, int binput, unsigned init, unsigned tc, int nframes, int *pwhen,
                   unsigned *pvtrtc, unsigned flags, VtrStatus &status)
{
    // With `init` set, the in point and the edit opcode are sent first. With 0 the call only reads
    // the status, so a caller can start an edit once and then poll it with further calls.
    if (init) {
        int result = kx_vtrmaster(kx, KX_MASTER_INPOINT, static_cast<int>(tc));
        if (result != KX_OK)
            return result;
        int opcode;
        if (!edit_opcode(binput, flags, opcode))
            return KX_ERROR_PARAMETER;
        result = kx_vtrmaster(kx, opcode, nframes);
        if (result != KX_OK)
            return result;
    }
    // The status goes out through the reference so that vtrcontrol_body can trace it. If a step
    // above fails, it keeps the zeros the caller gave it, and *pwhen and *pvtrtc aren't written.
    status = vtr_status(kx);
    if (pwhen)
        *pwhen = static_cast<int>(status.when);
    if (pvtrtc)
        *pvtrtc = status.timecode;
    // The causes are ranked: a failed request first, since its words can't be relied on, then the
    // VTR's own error code, and last an edit that is neither armed nor running.
    if (status.result != KX_OK)
        return status.result;
    if (status.error)
        return static_cast<int>(status.error);
    return status.running ? KX_OK : KX_ERROR_NOTRUNNING;
}

int vtrcontrol_body(kx_handle kx, int binput, unsigned init, unsigned tc, int nframes, int *pwhen,
                    unsigned *pvtrtc, unsigned flags)
{
    VtrStatus status{};
    int result = vtrcontrol_run(kx, binput, init, tc, nframes, pwhen, pvtrtc, flags, status);
    KX_TRACE(kx, KX_TRACE_FIFO | KX_TRACE_VTR, result,
             "kx_vtrcontrol(kx,binput=%d,init=%08x,tc=%d,nframes=%d,pwhen=%d,pvtrtc=%08x,flags=%d) "
             "= %s\n",
             binput, init, static_cast<int>(tc), nframes, static_cast<int>(status.when),
             status.timecode, static_cast<int>(flags), diag::text(result));
    return result;
}

int vtredit_body(kx_handle kx, unsigned tc, int nframes)
{
    VtrStatus status{};
    // An edit start is vtrcontrol with fixed arguments: output rather than input, `init` set, no
    // place for the tick or timecode, and flags 0, which leaves the mode bits clear. The result
    // therefore also reports whether the edit was running right after the opcode.
    int result = vtrcontrol_run(kx, 0, 1, tc, nframes, nullptr, nullptr, 0, status);
    KX_TRACE(kx, KX_TRACE_FIFO | KX_TRACE_VTR, result, "kx_vtredit(kx,tc=%08x,nframes=%d) = %s\n",
             tc, nframes, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_vtrcontrol, vtrcontrol_body),
    KX_BACKEND_SAME(kx_vtredit, vtredit_body),
    KX_BACKEND_SAME(kx_display, display_body),
    KX_BACKEND_SAME(kx_record, record_body),
    KX_BACKEND_SAME(kx_memory_play, memory_play_body),
    KX_BACKEND_SAME(kx_memory_record, memory_record_body),
};

} // namespace

} // namespace kx::vtr

using namespace kx::vtr;

extern "C" KX_API int kx_display(kx_handle kx, uint64_t memp, int memsize, int xsize, int ysize,
                                 int start, int nframes, unsigned tc)
{
    return KX_FRAME(kx_display, display_body, kx, memp, memsize, xsize, ysize, start, nframes, tc);
}
extern "C" KX_API int kx_record(kx_handle kx, uint64_t memp, int memsize, int *xsize, int *ysize,
                                int start, int nframes, unsigned tc)
{
    return KX_FRAME(kx_record, record_body, kx, memp, memsize, xsize, ysize, start, nframes, tc);
}
extern "C" KX_API int kx_memory_play(kx_handle kx, int inpoint, int outpoint, double speed,
                                     unsigned tc, unsigned flags)
{
    return KX_FRAME(kx_memory_play, memory_play_body, kx, inpoint, outpoint, speed, tc, flags);
}
extern "C" KX_API int kx_memory_record(kx_handle kx, int inpoint, int outpoint, double speed,
                                       unsigned tc, unsigned flags)
{
    return KX_FRAME(kx_memory_record, memory_record_body, kx, inpoint, outpoint, speed, tc, flags);
}
extern "C" KX_API int kx_vtrcontrol(kx_handle kx, int binput, unsigned init, unsigned tc,
                                    int nframes, int *pwhen, unsigned *pvtrtc, unsigned flags)
{
    return KX_FRAME(kx_vtrcontrol, vtrcontrol_body, kx, binput, init, tc, nframes, pwhen, pvtrtc,
                    flags);
}
extern "C" KX_API int kx_vtredit(kx_handle kx, unsigned tc, int nframes)
{
    return KX_FRAME(kx_vtredit, vtredit_body, kx, tc, nframes);
}
