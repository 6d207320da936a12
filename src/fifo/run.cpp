// Running a FIFO: start, stop, pacing, status and the rectangle of its
// rectangle transfers.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "fifo/fifo.h"

#include <cstring>

namespace kx::fifo {

namespace {

using namespace protocol;

// The answer words of the status command behind each word of the status
// record.
constexpr size_t kStatusWords[16] = {
    kStatusBuffers,  kStatusAvailable, kStatusWaiting,   kStatusRunning,
    kStatusTick,     kStatusDropped,   kStatusStartTick, kStatusFrames,
    kStatusLastTick, kStatusSignal,    kStatusOnAir,     kStatusHeld,
    kStatusTimecode, kStatusMismatch,  kStatusFields,    kStatusOutput,
};

using StatusBlock = core::Request<kStatusBytes>;

// Sends the status command for one jack and leaves the answer in the caller's block, so
// read_status and read_stats each pick their own words from it.
int status_request(kx_handle kx, int jack, StatusBlock &block)
{
    // status_body passes -1 when it has no FIFO. The cast alone would send 0xFFFFFFFF, so every
    // negative jack goes out as 0.
    block[kJackWord] = static_cast<uint32_t>(jack < 0 ? 0 : jack);
    return core::send(kx, command::kFifoStatus, block);
}

// The jack to show in a trace line. The FIFO is dereferenced only once check() has accepted it;
// after a refusal the trace shows -1.
int known_jack(kx_fifo *fifo, int checked) { return checked == KX_OK ? fifo->jack : -1; }

// Start and stop: the tick and clock at which the FIFO starts or stops.
int run_request(kx_handle kx, kx_fifo *fifo, uint32_t subcode, int flags, int *pwhen,
                int *pclockhigh, int *pclocklow, int *pspare, int &when, int &high, int &low)
{
    core::Request<kFifoBytes> block;
    if (subcode == kStop)
        block[kStopFlags] = static_cast<uint32_t>(flags);
    // One block carries both the request and the answer: after this call the words read below are
    // the driver's.
    int result = fifo_request(kx, fifo->jack, subcode, block);
    // Cleared before the result is looked at, so a failed request traces zeros. The caller's own
    // variables stay untouched in that case.
    when = high = low = 0;
    if (result != KX_OK)
        return result;
    // Each value is copied only when the caller gave a pointer for it. The trace copy is set in
    // the same statement, so an answer nobody asked for is traced as 0.
    if (pwhen)
        *pwhen = when = block.signed_word(kTickWord);
    // The two clock words form one 64-bit count of microseconds: high 1 and low 2 mean 4294967298.
    // Both are handed out as signed ints, so a low word of 0x80000000 or more arrives negative and
    // has to be taken as unsigned when the halves are joined.
    if (pclockhigh)
        *pclockhigh = high = block.signed_word(kClockHighWord);
    if (pclocklow)
        *pclocklow = low = block.signed_word(kClockLowWord);
    if (pspare)
        *pspare = 0;
    return result;
}

int startex_body(kx_handle kx, kx_fifo *fifo, int *pwhen, int *pclockhigh, int *pclocklow,
                 int *pspare)
{
    // The pattern of the bodies here: check first, send only if that passed, then trace whatever
    // the outcome was and return the same result.
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    int when = 0, high = 0, low = 0;
    if (result == KX_OK)
        result =
            run_request(kx, fifo, kStart, 0, pwhen, pclockhigh, pclocklow, pspare, when, high, low);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_startex(kx,jack=%d,pwhen=%d,pclockhigh=%08x,pclocklow=%08x,pspare) = %s\n",
             jack, when, static_cast<unsigned>(high), static_cast<unsigned>(low),
             diag::text(result));
    return result;
}

// The stop request; the packets kept for a next frame end with the stream,
// whatever the driver answered.
int stop_request(kx_handle kx, kx_fifo *fifo, int flags, int *pwhen, int *pclockhigh,
                 int *pclocklow, int *pspare, int &when, int &high, int &low)
{
    int result =
        run_request(kx, fifo, kStop, flags, pwhen, pclockhigh, pclocklow, pspare, when, high, low);
    // Cleared without looking at the result, which is still returned unchanged. When check() fails
    // in stopex_body this function is not reached, and the staged packets stay as they were.
    fifo->anc_staged = {};
    fifo->ancdata_calls = 0;
    return result;
}

int stopex_body(kx_handle kx, kx_fifo *fifo, int flags, int *pwhen, int *pclockhigh, int *pclocklow,
                int *pspare)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    int when = 0, high = 0, low = 0;
    if (result == KX_OK)
        result =
            stop_request(kx, fifo, flags, pwhen, pclockhigh, pclocklow, pspare, when, high, low);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_stopex(kx,jack=%d,pwhen=%d,pclockhigh=%08x,pclocklow=%08x,pspare) = %s\n",
             jack, when, static_cast<unsigned>(high), static_cast<unsigned>(low),
             diag::text(result));
    return result;
}

// Runs through the extended body, so the trace line names kx_fifo_startex, and with no pointers
// given it shows tick and clock as 0 even after a successful start.
int start_body(kx_handle kx, kx_fifo *fifo)
{
    return startex_body(kx, fifo, nullptr, nullptr, nullptr, nullptr);
}

// As with start_body, the trace line is that of the extended form; the flags are passed on
// unchanged.
int stop_body(kx_handle kx, kx_fifo *fifo, int flags)
{
    return stopex_body(kx, fifo, flags, nullptr, nullptr, nullptr, nullptr);
}

int plain_request(kx_handle kx, kx_fifo *fifo, uint32_t subcode)
{
    core::Request<kFifoBytes> block;
    return fifo_request(kx, fifo->jack, subcode, block);
}

// Level and version are sent as given, with no range test on this side; the casts keep the bit
// pattern of a negative value.
int sanity_level_request(kx_handle kx, kx_fifo *fifo, int level, int version)
{
    core::Request<kFifoBytes> block;
    block[kSanityLevelWord] = static_cast<uint32_t>(level);
    block[kSanityVersionWord] = static_cast<uint32_t>(version);
    return fifo_request(kx, fifo->jack, kSanityLevel, block);
}

// The requests without arguments or answers.
template <uint32_t Subcode>
int plain_body(kx_handle kx, kx_fifo *fifo)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    if (result == KX_OK)
        result = plain_request(kx, fifo, Subcode);
    // Subcode is a template argument, so each instance has one fixed format. The last arm takes
    // everything that is neither kWait nor kVsyncWait: a further sub-code needs an arm of its own,
    // or it would be traced as a sanity check.
    const char *format = Subcode == kWait        ? "kx_fifo_wait(kx,jack=%d) = %s\n"
                         : Subcode == kVsyncWait ? "kx_fifo_vsyncwait(kx,jack=%d) = %s\n"
                                                 : "kx_fifo_sanitycheck(kx,jack=%d) = %s\n";
    KX_TRACE(kx, KX_TRACE_FIFO, result, format, jack, diag::text(result));
    return result;
}

int sanitylevel_body(kx_handle kx, kx_fifo *fifo, int level, int version)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    if (result == KX_OK)
        result = sanity_level_request(kx, fifo, level, version);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_sanitylevel(kx,jack=%d,level=%d,version=%d) = %s\n", jack, level, version,
             diag::text(result));
    return result;
}

// The status record of the jack's FIFO (jack 0 is asked for none), written
// only on success.
int read_status(kx_handle kx, int jack, kx_fifo_info *pinfo, kx_fifo_info &info)
{
    // Tested before the request, so a null record costs no call to the driver.
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    StatusBlock block;
    if (int result = status_request(kx, jack, block))
        return result;
    // kStatusWords puts the answer into the record's field order: words[0] comes from answer word
    // 6 (the ring's buffers), words[5] from answer word 5 (the drops).
    int32_t words[16];
    for (size_t i = 0; i < 16; ++i)
        words[i] = block.signed_word(kStatusWords[i]);
    // The record is filled as raw 32-bit words, so the order of its fields must match
    // kStatusWords, and its size must not exceed the 64 bytes of this array. Changing the record
    // means changing the table and the count of 16 with it.
    std::memcpy(&info, words, sizeof info);
    *pinfo = info;
    return KX_OK;
}

int status_body(kx_handle kx, kx_fifo *fifo, kx_fifo_info *pinfo)
{
    // A null FIFO is allowed here, unlike in the other bodies: the check is skipped and the status
    // is asked for without a jack.
    int result = fifo ? check(kx, fifo) : KX_OK;
    // known_jack would not do here, because a null FIFO also arrives with KX_OK and would be
    // dereferenced.
    const int jack = fifo && result == KX_OK ? fifo->jack : -1;
    kx_fifo_info info{};
    if (result == KX_OK)
        result = read_status(kx, jack, pinfo, info);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_status(kx,jack=%d,pinfo{dropped:%d,avail:%d}) = %s\n", jack, info.dropped,
             info.avail, diag::text(result));
    return result;
}

// The statistics: the board's counts refreshed by one status request, the
// library's own as the stream kept them.
int read_stats(kx_handle kx, kx_fifo *fifo, kx_stream_stats *pstats, kx_stream_stats &record)
{
    // The caller's record is checked first, so a refused one causes no request.
    if (int result = stats::check_record(pstats))
        return result;
    StatusBlock block;
    if (int result = status_request(kx, fifo->jack, block))
        return result;
    const uint32_t dropped = block[kStatusDropped], repeated = block[kStatusRepeated];
    stats::BoardCounts counts;
    counts.repeated = repeated;
    // The driver counts repeats among the drops, and the statistics keep them apart: 7 dropped
    // with 3 repeated gives 4. The comparison keeps the unsigned subtraction from wrapping, so 2
    // dropped with 3 repeated gives 0 and not 4294967295.
    counts.dropped = dropped > repeated ? dropped - repeated : 0;
    counts.buffered = block.signed_word(kStatusWaiting);
    counts.buffers = block.signed_word(kStatusBuffers);
    counts.tick = block[kStatusTick];
    record = fifo->stats.report(counts, pstats);
    return KX_OK;
}

int stats_body(kx_handle kx, kx_fifo *fifo, kx_stream_stats *pstats)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    // Zeroed so that a call that fails before the report traces zero counts.
    kx_stream_stats record{};
    if (result == KX_OK)
        result = read_stats(kx, fifo, pstats, record);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_stats(kx,jack=%d,pstats{frames:%llu,dropped:%llu,repeated:%llu}) = %s\n",
             jack, static_cast<unsigned long long>(record.frames),
             static_cast<unsigned long long>(record.dropped),
             static_cast<unsigned long long>(record.repeated), diag::text(result));
    return result;
}

// The rectangle of the FIFO's rectangle transfers: it must lie inside the
// FIFO's raster (a negative ysize counts upwards from yoffset).
int set_rectangle(kx_fifo *fifo, const Rectangle &r)
{
    // Widened to 64 bits so that the sums below cannot overflow: xoffset 1 with xsize 2147483647
    // is refused properly, and the lowest int can be negated as a ysize.
    const int64_t x = r.xoffset, y = r.yoffset, w = r.xsize, h = r.ysize;
    const int64_t width = fifo->xsize, height = fifo->ysize;
    // Touching the edge is allowed, and so are empty rectangles. In a raster 1920 wide, xoffset
    // 960 with xsize 960 passes and xsize 961 fails. A negative xsize is refused; only ysize may
    // carry a sign.
    bool ok = x >= 0 && x <= width && y >= 0 && y <= height && w >= 0 && x + w <= width;
    // A negative ysize is measured by its magnitude from yoffset: with 1080 lines, yoffset 0 and
    // ysize -1080 passes, while yoffset 100 and ysize -1000 gives 1100 and fails.
    ok = ok && (h >= 0 ? y + h <= height : y - h <= height);
    if (!ok)
        return KX_ERROR_PARAMETER;
    // Stored only after the whole test, so a refused call keeps the previous rectangle. Nothing is
    // sent to the driver here, and lineoffset takes no part in the test.
    fifo->rectangle = r;
    return KX_OK;
}

int dmarectangle_body(kx_handle kx, kx_fifo *fifo, int xoffset, int yoffset, int xsize, int ysize,
                      int lineoffset)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    if (result == KX_OK)
        result = set_rectangle(fifo, {xoffset, yoffset, xsize, ysize, lineoffset});
    KX_TRACE(
        kx, KX_TRACE_FIFO, result,
        "kx_fifo_dmarectangle(kx,jack=%d,xoffset=%d,yoffset=%d,xsize=%d,ysize=%d,lineoffset=%d) = %s\n",
        jack, xoffset, yoffset, xsize, ysize, lineoffset, diag::text(result));
    return result;
}

// Pairs each exported function with the same body it hands to KX_FRAME below, so the two places
// must be changed together. The template bodies fit into the macro because they have a single
// argument; a comma between two would split the macro's arguments.
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_fifo_start, start_body),
    KX_BACKEND_SAME(kx_fifo_startex, startex_body),
    KX_BACKEND_SAME(kx_fifo_stop, stop_body),
    KX_BACKEND_SAME(kx_fifo_stopex, stopex_body),
    KX_BACKEND_SAME(kx_fifo_wait, plain_body<kWait>),
    KX_BACKEND_SAME(kx_fifo_vsyncwait, plain_body<kVsyncWait>),
    KX_BACKEND_SAME(kx_fifo_sanitycheck, plain_body<kSanityCheck>),
    KX_BACKEND_SAME(kx_fifo_sanitylevel, sanitylevel_body),
    KX_BACKEND_SAME(kx_fifo_status, status_body),
    KX_BACKEND_SAME(kx_fifo_dmarectangle, dmarectangle_body),
    KX_BACKEND_SAME(kx_fifo_stats, stats_body),
};

} // namespace

} // namespace kx::fifo

using namespace kx::fifo;

// Start and stop pass straight to their extended forms unless the handle
// is in backend mode, whose own slots serve them; the mode is read only
// from a handle that is open.
extern "C" KX_API int kx_fifo_start(kx_handle kx, kx_fifo *fifo)
{
    // Held until the function returns, so it also spans the call made below. If it does not take
    // hold, the magic is not read and the extended form gives the answer.
    const kx::core::HandleUse use(kx);
    if (use && kx::core::is_backend_magic(kx))
        return KX_FRAME(kx_fifo_start, start_body, kx, fifo);
    // Calls the exported function and not its body, so the call goes through that function's own
    // frame.
    return kx_fifo_startex(kx, fifo, nullptr, nullptr, nullptr, nullptr);
}

extern "C" KX_API int kx_fifo_startex(kx_handle kx, kx_fifo *fifo, int *pwhen, int *pclockhigh,
                                      int *pclocklow, int *pspare)
{
    return KX_FRAME(kx_fifo_startex, startex_body, kx, fifo, pwhen, pclockhigh, pclocklow, pspare);
}

extern "C" KX_API int kx_fifo_stop(kx_handle kx, kx_fifo *fifo, int flags)
{
    const kx::core::HandleUse use(kx);
    if (use && kx::core::is_backend_magic(kx))
        return KX_FRAME(kx_fifo_stop, stop_body, kx, fifo, flags);
    // The stop flags go along; the null pointers mean that tick and clock are not reported.
    return kx_fifo_stopex(kx, fifo, flags, nullptr, nullptr, nullptr, nullptr);
}

extern "C" KX_API int kx_fifo_stopex(kx_handle kx, kx_fifo *fifo, int flags, int *pwhen,
                                     int *pclockhigh, int *pclocklow, int *pspare)
{
    return KX_FRAME(kx_fifo_stopex, stopex_body, kx, fifo, flags, pwhen, pclockhigh, pclocklow,
                    pspare);
}

extern "C" KX_API int kx_fifo_wait(kx_handle kx, kx_fifo *fifo)
{
    return KX_FRAME(kx_fifo_wait, plain_body<kWait>, kx, fifo);
}

extern "C" KX_API int kx_fifo_vsyncwait(kx_handle kx, kx_fifo *fifo)
{
    return KX_FRAME(kx_fifo_vsyncwait, plain_body<kVsyncWait>, kx, fifo);
}

extern "C" KX_API int kx_fifo_sanitycheck(kx_handle kx, kx_fifo *fifo)
{
    return KX_FRAME(kx_fifo_sanitycheck, plain_body<kSanityCheck>, kx, fifo);
}

extern "C" KX_API int kx_fifo_sanitylevel(kx_handle kx, kx_fifo *fifo, int level, int version)
{
    return KX_FRAME(kx_fifo_sanitylevel, sanitylevel_body, kx, fifo, level, version);
}

// The FIFO may be null here, but pinfo may not: without it the call returns KX_ERROR_PARAMETER.
extern "C" KX_API int kx_fifo_status(kx_handle kx, kx_fifo *fifo, kx_fifo_info *pinfo)
{
    return KX_FRAME(kx_fifo_status, status_body, kx, fifo, pinfo);
}

extern "C" KX_API int kx_fifo_dmarectangle(kx_handle kx, kx_fifo *fifo, int xoffset, int yoffset,
                                           int xsize, int ysize, int lineoffset)
{
    return KX_FRAME(kx_fifo_dmarectangle, dmarectangle_body, kx, fifo, xoffset, yoffset, xsize,
                    ysize, lineoffset);
}

extern "C" KX_API int kx_fifo_stats(kx_handle kx, kx_fifo *fifo, kx_stream_stats *pstats)
{
    return KX_FRAME(kx_fifo_stats, stats_body, kx, fifo, pstats);
}
