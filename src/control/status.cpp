// Status and device information: the combined status record, the
// hardware check, raster descriptions, monitor information, timecode
// feedback and the board's clock.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "text/timecode_word.h"
#include "zaqoem/status.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kx::control {

namespace {

constexpr uint32_t kStatusBytes = KX_STATUS_WORDS * 4;
constexpr size_t kRasterInfoOffset = 56;
constexpr size_t kMonitorInfoOffset = 48;
constexpr size_t kClockOffset = 48; // answer words 12-19
constexpr size_t kClockBytes = offsetof(kx_clock_info, reserved);
static_assert(kClockBytes == 32);
static_assert(sizeof(kx_clock_info) == 64);
static_assert(sizeof(kx_raster_info) == KX_RASTER_INFO_BYTES);

// `frames` at `rate` frames per second as a timecode word, HHMMSSFF.
constexpr uint32_t duration_timecode(uint32_t frames, uint32_t rate)
{
    if (rate == 0)
        return 0;
    uint32_t seconds = frames / rate;
    return text::timecode_word(seconds / 3600, seconds / 60 % 60, seconds % 60, frames % rate);
}
static_assert(duration_timecode(90000, 25) == 0x01000000);
static_assert(duration_timecode(0, 0) == 0);

// The board's colour code of the raster block, as the status record names it.
uint32_t colour_mode(uint32_t code)
{
    static constexpr struct {
        uint32_t code, mode;
    } kModes[] = {
        {1, 4},   {2, 0},   {4, 1},   {5, 5},   {6, 7},   {7, 8},   {8, 16},
        {9, 9},   {15, 12}, {16, 13}, {17, 14}, {18, 15}, {19, 17}, {20, 18},
        {22, 19}, {23, 23}, {24, 24}, {25, 25}, {26, 26},
    };
    for (auto row : kModes)
        if (row.code == code)
            return row.mode;
    return 2;
}

bool one_of(uint32_t value, std::initializer_list<uint32_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The first error in the order the record reports them.
int first_error(std::initializer_list<int> results)
{
    for (int result : results)
        if (result != KX_OK)
            return result;
    return KX_OK;
}

int status_body(kx_handle kx, kx_status_info *pinfo)
{
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    core::Request<160> mode;
    core::Request<128> vtr;
    core::Request<164> raster;
    core::Request<88> config;
    int mode_result = core::send(kx, command::kMode, mode);
    int vtr_result = core::send(kx, command::kVtrStatus, vtr);
    int raster_result = core::send(kx, command::kRaster, raster);
    int config_result = core::send(kx, command::kConfig, config);

    uint32_t *w = pinfo->word;
    w[0] = kStatusBytes;
    w[1] = 0;
    w[42] = 1;
    if (mode_result == KX_OK) {
        w[2] = mode[5];
        w[4] = mode[11];
        w[5] = mode[12];
        w[6] = mode[6];
        w[7] = raster[20];
        w[56] = mode[7];
        w[57] = mode[23];
    } else {
        w[4] = 720;
        w[5] = 576;
        w[6] = 0;
        w[7] = 8;
        w[56] = 0;
    }
    if (vtr_result == KX_OK) {
        w[8] = vtr[6];
        w[9] = vtr[18];
        w[10] = vtr[5];
        w[11] = vtr[19];
        w[12] = vtr[10];
        w[13] = vtr[11];
        w[14] = vtr[9];
        w[15] = vtr[8];
        w[16] = vtr[20];
        w[17] = vtr[25];
        w[18] = vtr[7];
        w[19] = (vtr[4] & 2) ? 1 : 0;
        w[20] = vtr[12];
        w[21] = vtr[13];
        w[22] = vtr[14];
        w[23] = vtr[24];
        w[24] = vtr[23];
        w[25] = mode[18];
        w[26] = 0;
        w[27] = vtr[4];
        for (size_t i = 28; i <= 31; ++i)
            w[i] = vtr[i];
    }
    if (raster_result == KX_OK) {
        uint32_t code = raster[15];
        w[3] = colour_mode(code);
        w[32] = static_cast<uint32_t>(uint64_t{raster[13]} * raster[6] >> 10);
        w[33] = raster[14] >> 20;
        w[34] = raster[6];
        w[35] = 1;
        w[36] = 0;
        w[37] = raster[38] != 0 ? 1 : 0;
        w[38] = raster[27];
        w[39] = one_of(code, {1, 5, 7, 17, 19, 20}) ? 1 : 0;
        w[40] = one_of(code, {2, 8}) ? 1 : 0;
        w[41] = raster[10];
        w[43] = 0;
        w[44] = config[20];
        w[45] = raster[11];
        w[46] = raster[12];
        w[47] = 0;
        w[48] = raster[7];
        w[49] = raster[4];
        w[50] = raster[5];
        w[51] = raster[8];
        w[52] = raster[9];
        w[53] = 1;
        w[54] = config[19];
        w[55] = 0;
        w[58] = w[59] = w[60] = w[63] = 0;
        uint64_t rate = mode[18];
        w[61] = static_cast<uint32_t>(mode[24] != 0 ? rate * 1000000 / 1001 : rate * 1000);
        w[62] = duration_timecode(raster[7], raster[22]);
    } else {
        w[3] = 2;
    }

    int result = first_error({raster_result, vtr_result, mode_result, config_result});
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_status(kx,info,%08x) = %s\n", w[8], diag::text(result));
    return result;
}

int hwverify_body(kx_handle kx, kx_hwcheck_info *pinfo, unsigned)
{
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    core::Request<68> block;
    int result = core::send(kx, command::kHwCheck, block);
    pinfo->word[0] = 1;
    for (size_t i = 1; i < KX_HWCHECK_WORDS; ++i)
        pinfo->word[i] = block[i + 3];
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_hwverify(kx,) = %s\n", diag::text(result));
    return result;
}

int raster_status_body(kx_handle kx, unsigned rasterid, void *raster, int rastersize, int *nrasters,
                       int)
{
    if (!raster || rastersize < 0)
        return KX_ERROR_PARAMETER;
    core::Request<388> block;
    block[4] = rasterid;
    block[6] = 0;
    int result = core::send(kx, command::kRasterInfo, block);
    size_t size = static_cast<size_t>(rastersize);
    if (size > KX_RASTER_INFO_BYTES) {
        std::memset(static_cast<char *>(raster) + KX_RASTER_INFO_BYTES, 0, size - KX_RASTER_INFO_BYTES);
        size = KX_RASTER_INFO_BYTES;
    }
    block.get_bytes(kRasterInfoOffset, raster, size);
    if (nrasters)
        *nrasters = block.signed_word(5);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_raster_status(kx,rasterid=%d,raster,rastersize,nrasters=%d,spare) = %s\n",
             static_cast<int>(rasterid), block.signed_word(5), diag::text(result));
    return result;
}

int monitorinfo_body(kx_handle kx, unsigned id, void *buffer, int size)
{
    if (size < KX_MONITORINFO_MINSIZE)
        return KX_ERROR_BUFFERSIZE;
    if (!buffer)
        return KX_ERROR_PARAMETER;
    size = std::min(size, KX_MONITORINFO_MAXSIZE);
    core::Request<304> block;
    block[4] = id;
    int result = core::send(kx, command::kMonitorInfo, block);
    block.get_bytes(kMonitorInfoOffset, buffer, static_cast<size_t>(size));
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_monitorinfo(kx,...) = %s\n", diag::text(result));
    return result;
}

int timecode_feedback_body(kx_handle kx, kx_feedback_info *pfirst, kx_feedback_info *psecond)
{
    core::Request<544> block;
    int result = core::send(kx, command::kFeedback, block);
    if (result != KX_OK)
        return result;
    for (size_t i = 1; i < KX_FEEDBACK_WORDS; ++i) {
        if (pfirst)
            pfirst->word[i] = block[i + 70];
        if (psecond)
            psecond->word[i] = block[i + 4];
    }
    return result;
}

int realtimeclock_body(kx_handle kx, unsigned, kx_clock_info *pclock, unsigned which)
{
    if (!pclock)
        return KX_ERROR_PARAMETER;
    std::memset(pclock, 0, sizeof *pclock);
    core::Request<80> block;
    block[4] = 0;
    block[5] = which;
    int result = core::send(kx, command::kClock, block);
    if (result == KX_OK || result == KX_ERROR_WRONG_TIME)
        block.get_bytes(kClockOffset, pclock, kClockBytes);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_realtimeclock(kx,%04d/%02d/%02d-%02d:%02d:%02d-%06d) = %s\n",
             static_cast<int>(pclock->year), static_cast<int>(pclock->month),
             static_cast<int>(pclock->day), static_cast<int>(pclock->hour),
             static_cast<int>(pclock->minute), static_cast<int>(pclock->second),
             static_cast<int>(pclock->microsecond), diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_status, status_body),
    KX_BACKEND_SAME(kx_raster_status, raster_status_body),
    KX_BACKEND_SAME(kx_monitorinfo, monitorinfo_body),
    KX_BACKEND_SAME(kx_timecode_feedback, timecode_feedback_body),
};

} // namespace

} // namespace kx::control

using namespace kx::control;

extern "C" KX_API int kx_status(kx_handle kx, kx_status_info *pinfo)
{
    return KX_FRAME(kx_status, status_body, kx, pinfo);
}

extern "C" KX_API int kx_hwverify(kx_handle kx, kx_hwcheck_info *pinfo, unsigned flags)
{
    return KX_FRAME(kx_hwverify, hwverify_body, kx, pinfo, flags);
}

extern "C" KX_API int kx_raster_status(kx_handle kx, unsigned rasterid, void *raster, int rastersize,
                                       int *nrasters, int spare)
{
    return KX_FRAME(kx_raster_status, raster_status_body, kx, rasterid, raster, rastersize, nrasters,
                    spare);
}

extern "C" KX_API int kx_monitorinfo(kx_handle kx, unsigned id, void *buffer, int size)
{
    return KX_FRAME(kx_monitorinfo, monitorinfo_body, kx, id, buffer, size);
}

extern "C" KX_API int kx_timecode_feedback(kx_handle kx, kx_feedback_info *pfirst,
                                           kx_feedback_info *psecond)
{
    return KX_FRAME(kx_timecode_feedback, timecode_feedback_body, kx, pfirst, psecond);
}

extern "C" KX_API int kx_realtimeclock(kx_handle kx, unsigned id, kx_clock_info *pclock, unsigned which)
{
    return KX_FRAME(kx_realtimeclock, realtimeclock_body, kx, id, pclock, which);
}

extern "C" KX_API int kx_get_version(kx_handle, ...) { return KX_ERROR_NOTIMPLEMENTED; }

extern "C" KX_API int kx_matrixfilter(kx_handle, ...) { return KX_ERROR_NOTIMPLEMENTED; }
