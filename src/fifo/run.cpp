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

constexpr size_t kStatusBytes = 108;

// The answer words of command 55 behind each word of the status record.
constexpr size_t kStatusWords[16] = {6, 7, 8, 10, 9, 5, 12, 11, 13, 14, 16, 15, 17, 18, 19, 20};
// And those the statistics take: dropped (repeats included), the ring's
// buffers, frames waiting, the tick now, and the repeats among the drops.
constexpr size_t kStatusDropped = 5, kStatusBuffers = 6, kStatusWaiting = 8, kStatusTick = 9,
                 kStatusRepeated = 21;

using StatusBlock = core::Request<kStatusBytes>;

int status_request(kx_handle kx, int jack, StatusBlock &block)
{
    block[4] = static_cast<uint32_t>(jack < 0 ? 0 : jack);
    return core::send(kx, command::kFifoStatus, block);
}

int known_jack(kx_fifo *fifo, int checked) { return checked == KX_OK ? fifo->jack : -1; }

// Start and stop: the tick and clock at which the FIFO starts or stops.
int run_request(kx_handle kx, kx_fifo *fifo, uint32_t subcode, int flags, int *pwhen,
                int *pclockhigh, int *pclocklow, int *pspare, int &when, int &high, int &low)
{
    core::Request<protocol::kFifoBytes> block;
    if (subcode == protocol::kStop)
        block[6] = static_cast<uint32_t>(flags);
    int result = fifo_request(kx, fifo->jack, subcode, block);
    when = high = low = 0;
    if (result != KX_OK)
        return result;
    if (pwhen)
        *pwhen = when = block.signed_word(8);
    if (pclockhigh)
        *pclockhigh = high = block.signed_word(9);
    if (pclocklow)
        *pclocklow = low = block.signed_word(10);
    if (pspare)
        *pspare = 0;
    return result;
}

int startex_body(kx_handle kx, kx_fifo *fifo, int *pwhen, int *pclockhigh, int *pclocklow,
                 int *pspare)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    int when = 0, high = 0, low = 0;
    if (result == KX_OK)
        result = run_request(kx, fifo, protocol::kStart, 0, pwhen, pclockhigh, pclocklow, pspare, when,
                             high, low);
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_startex(kx,jack=%d,pwhen=%d,pclockhigh=%08x,pclocklow=%08x,pspare) = %s\n",
             jack, when, static_cast<unsigned>(high), static_cast<unsigned>(low),
             diag::text(result));
    return result;
}

int stopex_body(kx_handle kx, kx_fifo *fifo, int flags, int *pwhen, int *pclockhigh,
                int *pclocklow, int *pspare)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    int when = 0, high = 0, low = 0;
    if (result == KX_OK) {
        result = run_request(kx, fifo, protocol::kStop, flags, pwhen, pclockhigh, pclocklow, pspare,
                             when, high, low);
        // Packets kept for a next frame end with the stream.
        fifo->anc_staged = {};
        fifo->ancdata_calls = 0;
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_stopex(kx,jack=%d,pwhen=%d,pclockhigh=%08x,pclocklow=%08x,pspare) = %s\n",
             jack, when, static_cast<unsigned>(high), static_cast<unsigned>(low),
             diag::text(result));
    return result;
}

int start_body(kx_handle kx, kx_fifo *fifo)
{
    return startex_body(kx, fifo, nullptr, nullptr, nullptr, nullptr);
}

int stop_body(kx_handle kx, kx_fifo *fifo, int flags)
{
    return stopex_body(kx, fifo, flags, nullptr, nullptr, nullptr, nullptr);
}

// The requests without arguments or answers.
template <uint32_t Subcode>
int plain_body(kx_handle kx, kx_fifo *fifo)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    if (result == KX_OK) {
        core::Request<protocol::kFifoBytes> block;
        result = fifo_request(kx, fifo->jack, Subcode, block);
    }
    const char *format = Subcode == protocol::kWait        ? "kx_fifo_wait(kx,jack=%d) = %s\n"
                         : Subcode == protocol::kVsyncWait ? "kx_fifo_vsyncwait(kx,jack=%d) = %s\n"
                                                      : "kx_fifo_sanitycheck(kx,jack=%d) = %s\n";
    if (diag::traced(kx->trace_flags, KX_TRACE_FIFO, result))
        diag::trace_line(kx, format, jack, diag::text(result));
    return result;
}

int sanitylevel_body(kx_handle kx, kx_fifo *fifo, int level, int version)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    if (result == KX_OK) {
        core::Request<protocol::kFifoBytes> block;
        block[6] = static_cast<uint32_t>(level);
        block[7] = static_cast<uint32_t>(version);
        result = fifo_request(kx, fifo->jack, protocol::kSanityLevel, block);
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_sanitylevel(kx,jack=%d,level=%d,version=%d) = %s\n", jack, level, version,
             diag::text(result));
    return result;
}

int status_body(kx_handle kx, kx_fifo *fifo, kx_fifo_info *pinfo)
{
    int result = fifo ? check(kx, fifo) : KX_OK;
    const int jack = fifo && result == KX_OK ? fifo->jack : -1;
    kx_fifo_info info{};
    if (result == KX_OK && !pinfo)
        result = KX_ERROR_PARAMETER;
    if (result == KX_OK) {
        StatusBlock block;
        result = status_request(kx, jack, block);
        if (result == KX_OK) {
            int32_t words[16];
            for (size_t i = 0; i < 16; ++i)
                words[i] = block.signed_word(kStatusWords[i]);
            std::memcpy(&info, words, sizeof info);
            *pinfo = info;
        }
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result, "kx_fifo_status(kx,jack=%d,pinfo{dropped:%d,avail:%d}) = %s\n",
             jack, info.dropped, info.avail, diag::text(result));
    return result;
}

// The statistics: the board's counts refreshed by one status request, the
// library's own as the stream kept them.
int stats_body(kx_handle kx, kx_fifo *fifo, kx_stream_stats *pstats)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    if (result == KX_OK)
        result = stats::check_record(pstats);
    kx_stream_stats record{};
    if (result == KX_OK) {
        StatusBlock block;
        result = status_request(kx, jack, block);
        if (result == KX_OK) {
            const uint32_t dropped = block[kStatusDropped], repeated = block[kStatusRepeated];
            stats::BoardCounts counts;
            counts.repeated = repeated;
            counts.dropped = dropped > repeated ? dropped - repeated : 0;
            counts.buffered = block.signed_word(kStatusWaiting);
            counts.buffers = block.signed_word(kStatusBuffers);
            counts.tick = block[kStatusTick];
            record = fifo->stats.report(counts, pstats);
        }
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_stats(kx,jack=%d,pstats{frames:%llu,dropped:%llu,repeated:%llu}) = %s\n", jack,
             static_cast<unsigned long long>(record.frames),
             static_cast<unsigned long long>(record.dropped),
             static_cast<unsigned long long>(record.repeated), diag::text(result));
    return result;
}

int dmarectangle_body(kx_handle kx, kx_fifo *fifo, int xoffset, int yoffset, int xsize, int ysize,
                      int lineoffset)
{
    int result = check(kx, fifo);
    const int jack = known_jack(fifo, result);
    if (result == KX_OK) {
        const int64_t x = xoffset, y = yoffset, w = xsize, h = ysize;
        const int64_t width = fifo->xsize, height = fifo->ysize;
        bool ok = x >= 0 && x <= width && y >= 0 && y <= height && w >= 0 && x + w <= width;
        ok = ok && (h >= 0 ? y + h <= height : y - h <= height);
        if (ok)
            fifo->rectangle = {xoffset, yoffset, xsize, ysize, lineoffset};
        else
            result = KX_ERROR_PARAMETER;
    }
    KX_TRACE(kx, KX_TRACE_FIFO, result,
             "kx_fifo_dmarectangle(kx,jack=%d,xoffset=%d,yoffset=%d,xsize=%d,ysize=%d,lineoffset=%d) = %s\n",
             jack, xoffset, yoffset, xsize, ysize, lineoffset, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_fifo_start, start_body),
    KX_BACKEND_SAME(kx_fifo_startex, startex_body),
    KX_BACKEND_SAME(kx_fifo_stop, stop_body),
    KX_BACKEND_SAME(kx_fifo_stopex, stopex_body),
    KX_BACKEND_SAME(kx_fifo_wait, plain_body<protocol::kWait>),
    KX_BACKEND_SAME(kx_fifo_vsyncwait, plain_body<protocol::kVsyncWait>),
    KX_BACKEND_SAME(kx_fifo_sanitycheck, plain_body<protocol::kSanityCheck>),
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
    const kx::core::HandleUse use(kx);
    if (use && kx::core::is_backend_magic(kx))
        return KX_FRAME(kx_fifo_start, start_body, kx, fifo);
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
    return KX_FRAME(kx_fifo_wait, plain_body<protocol::kWait>, kx, fifo);
}

extern "C" KX_API int kx_fifo_vsyncwait(kx_handle kx, kx_fifo *fifo)
{
    return KX_FRAME(kx_fifo_vsyncwait, plain_body<protocol::kVsyncWait>, kx, fifo);
}

extern "C" KX_API int kx_fifo_sanitycheck(kx_handle kx, kx_fifo *fifo)
{
    return KX_FRAME(kx_fifo_sanitycheck, plain_body<protocol::kSanityCheck>, kx, fifo);
}

extern "C" KX_API int kx_fifo_sanitylevel(kx_handle kx, kx_fifo *fifo, int level, int version)
{
    return KX_FRAME(kx_fifo_sanitylevel, sanitylevel_body, kx, fifo, level, version);
}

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
