// Status and device information: the combined status record, the
// hardware check, raster descriptions, monitor information, timecode
// feedback and the board's clock.
#include "control/protocol.h"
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

using namespace protocol;

// Words are 32 bits wide, so this is the record's size in bytes, which status_body stores in word
// 0.
constexpr uint32_t kStatusBytes = KX_STATUS_WORDS * 4;
// 128 bytes make 32 words, so index 31, the highest that put_vtr_words copies, is the block's last
// word.
constexpr size_t kVtrStatusBytes = 128; // the VTR family's status block
// Only the part of the public clock record ahead of `reserved` comes from the board. The asserts
// hold it at 32 of 64 bytes, so a change of layout stops the build instead of shifting the copied
// fields.
constexpr size_t kClockRecordBytes = offsetof(kx_clock_info, reserved);
static_assert(kClockRecordBytes == 32);
static_assert(sizeof(kx_clock_info) == 64);
static_assert(sizeof(kx_raster_info) == KX_RASTER_INFO_BYTES);

// `frames` at `rate` frames per second as a timecode word, HHMMSSFF.
constexpr uint32_t duration_timecode(uint32_t frames, uint32_t rate)
{
    // Guards the division and the remainder below, so a raster that reports no rate gives a zero
    // timecode.
    if (rate == 0)
        return 0;
    // Frames left over after whole seconds fill the last field: 90061 frames at 25 are 3602
    // seconds and 11 frames, that is 1 h, 0 min, 2 s and 11 frames. Hours are not wrapped at 24.
    uint32_t seconds = frames / rate;
    return text::timecode_word(seconds / 3600, seconds / 60 % 60, seconds % 60, frames % rate);
}
static_assert(duration_timecode(90000, 25) == 0x01000000);
static_assert(duration_timecode(0, 0) == 0);

// The board's colour code of the raster block, as the status record names it.
uint32_t colour_mode(uint32_t code)
{
    // No row yields mode 2, so 2 in the record means that the code was not in the table or that
    // the raster request failed. Code 2 itself gives 0, while code 3, which has no row, gives 2.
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
    // The order of the list sets the priority, not the order of sending: status_body lists the
    // raster result first although it sends the mode request first.
    for (int result : results)
        if (result != KX_OK)
            return result;
    return KX_OK;
}

using ModeBlock = core::Request<kModeBytes>;
using VtrBlock = core::Request<kVtrStatusBytes>;
using RasterBlock = core::Request<kRasterBytes>;
using ConfigBlock = core::Request<kConfigBytes>;

// Record words 2 and 4-7, 56 and 57; the defaults when the mode request
// failed (the bit depth, although a raster word, belongs to this group).
void put_mode_words(uint32_t *w, bool answered, const ModeBlock &mode, const RasterBlock &raster)
{
    // Words 2 and 57 have no default, so on this path they keep what the caller had in them.
    if (!answered) {
        w[4] = 720;
        w[5] = 576;
        w[6] = 0;
        w[7] = 8;
        w[56] = 0;
        return;
    }
    w[2] = mode[kModeVideoMode];
    w[4] = mode[kModeXsize];
    w[5] = mode[kModeYsize];
    w[6] = mode[kModeSync];
    w[7] = raster[kRasterBitDepth];
    w[56] = mode[kModeIoMode];
    w[57] = mode[kModeAudioChannels];
}

// Record words 8-31 from the VTR status block, and the frame rate.
void put_vtr_words(uint32_t *w, const VtrBlock &vtr, const ModeBlock &mode)
{
    // Each row pairs a record word with its source word in the block. With words 19, 25 and 26,
    // set after the loop, the rows cover words 8 to 31 without a gap.
    static constexpr struct {
        size_t record, block;
    } kCopied[] = {
        {8, 6},   {9, 18},  {10, 5},  {11, 19}, {12, 10}, {13, 11}, {14, 9},
        {15, 8},  {16, 20}, {17, 25}, {18, 7},  {20, 12}, {21, 13}, {22, 14},
        {23, 24}, {24, 23}, {27, 4},  {28, 28}, {29, 29}, {30, 30}, {31, 31},
    };
    for (auto word : kCopied)
        w[word.record] = vtr[word.block];
    // Bit 1 of block word 4 as a flag: 6 gives 1 and 5 gives 0. The whole word also goes into
    // record word 27.
    w[19] = (vtr[4] & 2) ? 1 : 0;
    w[25] = mode[kModeRate];
    w[26] = 0;
}

// Record words 3, 32-41 and 43-63.
void put_raster_words(uint32_t *w, const RasterBlock &raster, const ModeBlock &mode,
                      const ConfigBlock &config)
{
    uint32_t code = raster[kRasterColour];
    w[3] = colour_mode(code);
    // Total size in KiB. The product needs 64 bits before the shift: 8000000 bytes times 1000
    // frames is 8000000000, beyond 32 bits, and the shift brings it back to 7812500.
    w[32] =
        static_cast<uint32_t>(uint64_t{raster[kRasterFrameBytes]} * raster[kRasterFrames] >> 10);
    w[33] = raster[kRasterMemoryBytes] >> 20;
    w[34] = raster[kRasterFrames];
    w[35] = 1;
    w[36] = 0;
    w[37] = raster[kRasterBottomUp] != 0 ? 1 : 0;
    w[38] = raster[kRasterLinePitch];
    // Words 39 and 40 test the board's code, not the mode in word 3. Their two sets share no code,
    // so at most one of the flags is 1.
    w[39] = one_of(code, {1, 5, 7, 17, 19, 20}) ? 1 : 0;
    w[40] = one_of(code, {2, 8}) ? 1 : 0;
    w[41] = raster[kRasterLocked];
    // Word 42 is passed over here because status_body sets it even when the raster request fails.
    w[43] = 0;
    w[44] = config[kConfigMemoryMiB];
    w[45] = raster[kRasterStoreXsize];
    w[46] = raster[kRasterStoreYsize];
    w[47] = 0;
    w[48] = raster[kRasterStoreFrames];
    w[49] = raster[kRasterTotalSamples];
    w[50] = raster[kRasterTotalLines];
    w[51] = raster[kRasterFields];
    w[52] = raster[kRasterSegmented];
    w[53] = 1;
    w[54] = config[kConfigJacks];
    w[55] = 0;
    w[58] = w[59] = w[60] = w[63] = 0;
    uint64_t rate = mode[kModeRate];
    // Frames per second times 1000: a rate of 30 gives 30000, or 30000000 / 1001 = 29970 when the
    // mode is fractional. The 64-bit rate keeps the product from overflowing.
    w[61] = static_cast<uint32_t>(mode[kModeFractional] != 0 ? rate * 1000000 / 1001 : rate * 1000);
    // Playing time of the stored frames at the raster block's own rate, whereas word 61 uses the
    // mode block's rate. 250 frames at 25 make 10 seconds.
    w[62] = duration_timecode(raster[kRasterStoreFrames], raster[kRasterRate]);
}

int status_body(kx_handle kx, kx_status_info *pinfo)
{
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    ModeBlock mode;
    VtrBlock vtr;
    RasterBlock raster;
    ConfigBlock config;
    // All four requests are sent whatever the earlier ones return, and each result is kept apart
    // to decide below which words get written.
    int mode_result = core::send(kx, command::kMode, mode);
    int vtr_result = core::send(kx, command::kVtrStatus, vtr);
    int raster_result = core::send(kx, command::kRaster, raster);
    int config_result = core::send(kx, command::kConfig, config);

    // A group whose request failed leaves its words as the caller had them.
    uint32_t *w = pinfo->word;
    w[0] = kStatusBytes;
    w[1] = 0;
    w[42] = 1;
    // Called without a check of the result, unlike the next two, because it writes its own
    // defaults when the mode request failed.
    put_mode_words(w, mode_result == KX_OK, mode, raster);
    if (vtr_result == KX_OK)
        put_vtr_words(w, vtr, mode);
    if (raster_result == KX_OK)
        put_raster_words(w, raster, mode, config);
    else
        w[3] = 2;

    int result = first_error({raster_result, vtr_result, mode_result, config_result});
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_status(kx,info,%08x) = %s\n", w[8],
             diag::text(result));
    return result;
}

int hwverify_body(kx_handle kx, kx_hwcheck_info *pinfo, unsigned)
{
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    core::Request<kHwCheckBytes> block;
    int result = core::send(kx, command::kHwCheck, block);
    // Word 0 is a constant, so the reply is shifted by one: block word kHwCheckFirst lands in
    // record word 1.
    pinfo->word[0] = 1;
    for (size_t i = 1; i < KX_HWCHECK_WORDS; ++i)
        pinfo->word[i] = block[kHwCheckFirst + i - 1];
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_hwverify(kx,) = %s\n", diag::text(result));
    return result;
}

int raster_status_body(kx_handle kx, unsigned rasterid, void *raster, int rastersize, int *nrasters,
                       int)
{
    // A negative size has to be refused here, as the cast to size_t below would turn it into a
    // huge count.
    if (!raster || rastersize < 0)
        return KX_ERROR_PARAMETER;
    core::Request<kRasterInfoBytes> block;
    block[kRasterInfoId] = rasterid;
    int result = core::send(kx, command::kRasterInfo, block);
    size_t size = static_cast<size_t>(rastersize);
    // A buffer longer than the record gets a zeroed tail: with 16 bytes too many, the last 16 are
    // cleared and the copy is cut to the record. A shorter buffer gets only the front of it.
    if (size > KX_RASTER_INFO_BYTES) {
        std::memset(static_cast<char *>(raster) + KX_RASTER_INFO_BYTES, 0,
                    size - KX_RASTER_INFO_BYTES);
        size = KX_RASTER_INFO_BYTES;
    }
    block.get_bytes(kRasterInfoOffset, raster, size);
    if (nrasters)
        *nrasters = block.signed_word(kRasterInfoCount);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_raster_status(kx,rasterid=%d,raster,rastersize,nrasters=%d,spare) = %s\n",
             static_cast<int>(rasterid), block.signed_word(kRasterInfoCount), diag::text(result));
    return result;
}

int monitorinfo_body(kx_handle kx, unsigned id, void *buffer, int size)
{
    // The size is tested before the pointer, so a null buffer with too small a size reports
    // KX_ERROR_BUFFERSIZE.
    if (size < KX_MONITORINFO_MINSIZE)
        return KX_ERROR_BUFFERSIZE;
    if (!buffer)
        return KX_ERROR_PARAMETER;
    // Bytes of a larger buffer beyond this cap are left untouched, whereas raster_status_body
    // zeroes them.
    size = std::min(size, KX_MONITORINFO_MAXSIZE);
    core::Request<kMonitorInfoBytes> block;
    block[kMonitorInfoId] = id;
    int result = core::send(kx, command::kMonitorInfo, block);
    block.get_bytes(kMonitorInfoOffset, buffer, static_cast<size_t>(size));
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_monitorinfo(kx,...) = %s\n", diag::text(result));
    return result;
}

int timecode_feedback_body(kx_handle kx, kx_feedback_info *pfirst, kx_feedback_info *psecond)
{
    core::Request<kFeedbackBytes> block;
    int result = core::send(kx, command::kFeedback, block);
    if (result != KX_OK)
        return result;
    // Word 0 of both records stays as the caller had it, hence the start at 1 and the i - 1 on the
    // reply side. Either pointer may be null to skip that half.
    for (size_t i = 1; i < KX_FEEDBACK_WORDS; ++i) {
        if (pfirst)
            pfirst->word[i] = block[kFeedbackOutput + i - 1];
        if (psecond)
            psecond->word[i] = block[kFeedbackInput + i - 1];
    }
    return result;
}

int realtimeclock_body(kx_handle kx, unsigned, kx_clock_info *pclock, unsigned which)
{
    if (!pclock)
        return KX_ERROR_PARAMETER;
    // Cleared before the request, so the reserved half reads zero and a call that brings no time
    // traces an all-zero date.
    std::memset(pclock, 0, sizeof *pclock);
    core::Request<kClockBytes> block;
    block[kClockWhich] = which;
    int result = core::send(kx, command::kClock, block);
    // KX_ERROR_WRONG_TIME still delivers the clock's fields along with the error. kClockFirst
    // counts words, so it is multiplied by 4 to give a byte offset.
    if (result == KX_OK || result == KX_ERROR_WRONG_TIME)
        block.get_bytes(kClockFirst * 4, pclock, kClockRecordBytes);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_realtimeclock(kx,%04d/%02d/%02d-%02d:%02d:%02d-%06d) = %s\n",
             static_cast<int>(pclock->year), static_cast<int>(pclock->month),
             static_cast<int>(pclock->day), static_cast<int>(pclock->hour),
             static_cast<int>(pclock->minute), static_cast<int>(pclock->second),
             static_cast<int>(pclock->microsecond), diag::text(result));
    return result;
}

// Gives the second backend the same bodies that direct handles run. kx_hwverify and
// kx_realtimeclock register no row here; for a slot that stays empty the frame returns
// KX_ERROR_NOTIMPLEMENTED.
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

// `flags` reaches a backend slot unchanged, but hwverify_body ignores it.
extern "C" KX_API int kx_hwverify(kx_handle kx, kx_hwcheck_info *pinfo, unsigned flags)
{
    return KX_FRAME(kx_hwverify, hwverify_body, kx, pinfo, flags);
}

extern "C" KX_API int kx_raster_status(kx_handle kx, unsigned rasterid, void *raster,
                                       int rastersize, int *nrasters, int spare)
{
    return KX_FRAME(kx_raster_status, raster_status_body, kx, rasterid, raster, rastersize,
                    nrasters, spare);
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

// In direct mode `id` has no effect; `which` alone goes into the request.
extern "C" KX_API int kx_realtimeclock(kx_handle kx, unsigned id, kx_clock_info *pclock,
                                       unsigned which)
{
    return KX_FRAME(kx_realtimeclock, realtimeclock_body, kx, id, pclock, which);
}

// Bypasses KX_FRAME, so the handle is not examined: even a null one gets KX_ERROR_NOTIMPLEMENTED,
// not KX_ERROR_KXNULL. The same holds for kx_matrixfilter.
extern "C" KX_API int kx_get_version(kx_handle, ...) { return KX_ERROR_NOTIMPLEMENTED; }

extern "C" KX_API int kx_matrixfilter(kx_handle, ...) { return KX_ERROR_NOTIMPLEMENTED; }
