// Capture: one frame of the running video into a host buffer, synchronously
// (then converted to the colour matrix the caller asked for) or on the
// caller's overlapped record; and the capture unit's status.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "memory/matrix_convert.h"
#include "memory/protocol.h"
#include "zaqoem/memory.h"

#include <cstddef>
#include <cstring>

namespace kx::memory {

namespace {

using namespace protocol::capture_request;
// One size serves the local request block and the copy into an overlapped record, so the same word
// indexes read an answer from either place.
constexpr size_t kCaptureBytes = protocol::capture_request::kBytes;
using CaptureBlock = core::Request<kCaptureBytes>;
using PrepareBlock = core::Request<kPrepareBytes>;
using StatusBlock = core::Request<kStatusBytes>;

// Offsets are the word index times four: word 25 is byte 100, word 32 is byte 128, word 37 is byte
// 148. Moving a field of the public record stops the build here.
static_assert(offsetof(tarvex_capture, info25) == 25 * 4 &&
              offsetof(tarvex_capture, region_kind) == 32 * 4 &&
              offsetof(tarvex_capture, region_clear) == 37 * 4);
// An overlapped capture keeps its request in `temp` after the call has returned, so the capture
// record has to fit there.
static_assert(sizeof(kx_overlapped_record::temp) >= sizeof(tarvex_capture),
              "sizeof(poverlapped->temp) >= sizeof(tarvex_capture)");
// Callers see this layout, 24 words or 96 bytes, with the two words of `info35` at the very end
// (words 22 and 23). New fields have to keep the existing offsets.
static_assert(sizeof(kx_capture_info) == 24 * 4 && offsetof(kx_capture_info, matrixtype) == 8 * 4 &&
              offsetof(kx_capture_info, info31) == 18 * 4 &&
              offsetof(kx_capture_info, info35) == 22 * 4);
// Eight 32-bit words, which the status call copies in one piece from the driver's answer.
static_assert(sizeof(kx_capture_status_info) == 32);

constexpr uint32_t kRegionKindClearable = 1632;
// A unit holds sixteen 32-bit words, so bits 0 to 15 of the mask are used and the upper half is
// not looked at.
constexpr size_t kClearUnitBytes = 64;

// The capture family's rule for a call's line, as the categories and the
// result KX_TRACE decides on: a not-ready answer traces like a success under
// the capture flag where `not_ready_shown`, else never.
struct LineRule {
    unsigned categories;
    int result;
};

// The rule replaces only the result that decides on tracing; the callers still print the real
// code. Not ready with `not_ready_shown` gives the capture category and KX_OK, without it category
// 0; other results pass through unchanged.
LineRule capture_rule(int result, bool not_ready_shown)
{
    if (result != KX_ERROR_NOTREADY)
        return {KX_TRACE_CAPTURE, result};
    return {not_ready_shown ? KX_TRACE_CAPTURE : 0u, KX_OK};
}

// The arguments shared by both capture calls. The buffer stays the caller's, and on the overlapped
// path its address is already with the driver when the call returns.
struct Capture {
    void *buffer;
    int buffersize;
    int flags;
    // Decides whether KX_CAPTURE_FLAG_CLEAR has an effect; plain kx_capture ignores that flag.
    bool extended; // kx_captureex
    // Switches off both the prepare request and the clearing of marked words.
    bool second_backend;
};

// Clears, in every 64-byte unit of the sub-region the board names, the
// 32-bit words its mask marks; only inside the caller's buffer.
void clear_marked_words(const Capture &c, const CaptureBlock &block)
{
    const uint32_t mask = block[kRegionClear];
    // The sum is formed in 64 bits so that it cannot wrap: offset 0xFFFFFFC0 plus count 0x80 stays
    // beyond the buffer instead of becoming 0x40 and passing the check below.
    const uint64_t start = block[kRegionOffset], end = start + block[kRegionCount];
    // A region that reaches past the buffer is left alone as a whole, not clipped to the part that
    // fits.
    if (mask == 0 || block[kRegionKind] != kRegionKindClearable || uint64_t(c.buffersize) < end)
        return;
    auto *bytes = static_cast<uint8_t *>(c.buffer);
    // With start 128, count 72 and mask 0x5, the first unit loses bytes 128-131 and 136-139. The
    // second unit, at 192, has just 8 bytes left, so word 0 is cleared and word 2 is skipped by
    // the test against `end`.
    for (uint64_t unit = start; unit < end; unit += kClearUnitBytes)
        for (unsigned j = 0; j < 16; ++j)
            if (mask >> j & 1 && unit + 4 * j + 4 <= end)
                std::memset(bytes + unit + 4 * j, 0, 4);
}

// Returns the matrix type the buffer holds afterwards.
uint32_t convert(kx_handle kx, const Capture &c, const CaptureBlock &block)
{
    const uint32_t xsize = block[kXsize], ysize = block[kYsize];
    const int from = block.signed_word(kMatrixFrom), to = block.signed_word(kMatrixTo);
    // Equal types need no pass over the picture, and no detail line is traced.
    if (from == to)
        return static_cast<uint32_t>(from);
    // A detail line beside the capture's own, under the capture flag alone.
    KX_TRACE_DETAIL(kx, KX_TRACE_CAPTURE,
                    "kx_capture_convertbuffer(kx,xsize=%d,ysize=%d,from=%s,to=%s)\n",
                    static_cast<int>(xsize), static_cast<int>(ysize), matrix_type_name(from),
                    matrix_type_name(to));
    // The type reported is the one convert_matrix returns, not simply the `to` that was asked for.
    return static_cast<uint32_t>(
        convert_matrix(c.buffer, static_cast<size_t>(c.buffersize), xsize, ysize, from, to));
}

// Runs a capture into `block` (synchronous) or the record's scratch area.
// On the synchronous path the buffer is post-processed and `matrix` gets
// the matrix type it holds.
int run_capture(kx_handle kx, const Capture &c, CaptureBlock &block,
                kx_overlapped_record *poverlapped, uint32_t &matrix)
{
    // A negative size describes no buffer: the driver is never told to
    // fill one.
    if (c.buffersize < 0)
        return KX_ERROR_PARAMETER;
    auto address = reinterpret_cast<uintptr_t>(c.buffer);
    block[kBufferLow] = static_cast<uint32_t>(address);
    // The address is widened before the shift, since shifting a 32-bit uintptr_t by 32 would be
    // undefined. Address 0x1234567000 gives low word 0x34567000 and high word 0x12.
    block[kBufferHigh] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
    block[kBufferSize] = static_cast<uint32_t>(c.buffersize);
    block[kFlags] = static_cast<uint32_t>(c.flags);
    // The local block ends with the caller's frame, so the pending request has to live in the
    // caller's record. This path returns before the prepare, clear and matrix steps, and `matrix`
    // keeps its initial value.
    if (poverlapped) {
        std::memcpy(poverlapped->temp, block.data(), kCaptureBytes);
        return tq_driver_post(kx, command::kCapture, poverlapped->temp, &poverlapped->overlapped);
    }
    // The prepare request goes out ahead of the capture, and its failure ends the call before a
    // capture is posted.
    if ((c.flags & KX_CAPTURE_FLAG_PREPARE) && !c.second_backend) {
        PrepareBlock prepare;
        int result = core::send(kx, command::kCaptureEx, prepare);
        if (result != KX_OK)
            return result;
    }
    int result;
    {
        // The handle has one overlapped structure for synchronous captures, so the lock covers
        // posting and waiting together. Released in between, another thread could reuse the
        // structure while this request is in flight. Clearing and conversion run after the
        // release.
        platform::CriticalSectionGuard guard(kx->capture.lock);
        int posted = tq_driver_post(kx, command::kCapture, block.data(), &kx->capture.overlapped);
        result = tq_driver_ready(kx, block.data(), &kx->capture.overlapped, posted);
    }
    // The starting type is the one in the answer; it stands if the conversion is skipped.
    matrix = block[kMatrixFrom];
    // A null or empty buffer is no error here: the driver is still asked and its answer reported,
    // but there are no bytes to process.
    if (result != KX_OK || !c.buffer || c.buffersize <= 0)
        return result;
    // Clearing comes before the conversion, so the region's offsets apply to the bytes as the
    // driver left them.
    if (c.extended && (c.flags & KX_CAPTURE_FLAG_CLEAR) && !c.second_backend)
        clear_marked_words(c, block);
    if (!(c.flags & KX_CAPTURE_FLAG_NOMATRIX))
        matrix = convert(kx, c, block);
    return result;
}

// Null marks a value the caller does not want. The cast lets one helper serve both the signed and
// the unsigned outputs.
template <typename T>
void put(T *out, uint32_t value)
{
    if (out)
        *out = static_cast<T>(value);
}

int capture_common(kx_handle kx, bool second_backend, void *buffer, int buffersize, int arg4,
                   int *pxsize, int *pysize, int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow,
                   int flags, kx_overlapped_record *poverlapped)
{
    Capture c{buffer, buffersize, flags, false, second_backend};
    CaptureBlock block;
    block[kArg4] = static_cast<uint32_t>(arg4);
    uint32_t matrix = 0;
    int result = run_capture(kx, c, block, poverlapped, matrix);
    // An overlapped call leaves the outputs untouched; kx_capture_ready fetches them from the
    // record later. A synchronous call writes them whatever the result.
    if (!poverlapped) {
        put(pxsize, block[kXsize]);
        put(pysize, block[kYsize]);
        put(ptick, block[kTick]);
        put(pclockhigh, block[kClockHigh]);
        put(pclocklow, block[kClockLow]);
    }
    const LineRule rule = capture_rule(result, second_backend);
    KX_TRACE(kx, rule.categories, rule.result,
             "kx_capture(kx,xsize=%d,ysize=%d,tick=%d,clock=%08x:%08x) = %s\n",
             block.signed_word(kXsize), block.signed_word(kYsize), block.signed_word(kTick),
             block[kClockHigh], block[kClockLow], diag::text(result));
    return result;
}

// Versions are cumulative and a negative one asks for everything. Version 3 fills the base fields,
// the version 2 group and `info31`, and leaves the region fields and `info35` as the caller had
// them, so a caller with a shorter record is not written past its end.
void fill_info(kx_capture_info *pinfo, int version, const CaptureBlock &block, uint32_t matrix)
{
    pinfo->info19 = block[kInfo19];
    pinfo->tick = block[kTick];
    pinfo->clockhigh = block[kClockHigh];
    pinfo->clocklow = block[kClockLow];
    pinfo->xsize = block[kXsize];
    pinfo->ysize = block[kYsize];
    pinfo->info18 = block[kArg4];
    pinfo->info14 = block[kSource];
    // Passed in separately because the block still holds the type from before the conversion.
    pinfo->matrixtype = matrix;
    if (version >= 2 || version < 0) {
        pinfo->info24 = block[kInfo24];
        pinfo->timecode = block[kTimecode];
        pinfo->frame = block[kFrame];
        for (size_t i = 0; i < 6; ++i)
            pinfo->info25[i] = block[kInfo25 + i];
    }
    if (version >= 3 || version < 0)
        pinfo->info31 = block[kInfo31];
    if (version >= 4 || version < 0) {
        pinfo->region_kind = block[kRegionKind];
        pinfo->region_offset = block[kRegionOffset];
        pinfo->region_count = block[kRegionCount];
    }
    if (version >= 5 || version < 0) {
        pinfo->info35[0] = block[kInfo35];
        pinfo->info35[1] = block[kInfo35 + 1];
    }
}

int captureex_common(kx_handle kx, bool second_backend, void *buffer, int buffersize,
                     kx_capture_info *pinfo, int version, int flags,
                     kx_overlapped_record *poverlapped)
{
    Capture c{buffer, buffersize, flags, true, second_backend};
    CaptureBlock block;
    uint32_t matrix = 0;
    int result = run_capture(kx, c, block, poverlapped, matrix);
    // `pinfo` may be null; the picture is then still captured and processed.
    if (!poverlapped && pinfo)
        fill_info(pinfo, version, block, matrix);
    const LineRule rule = capture_rule(result, second_backend);
    KX_TRACE(kx, rule.categories, rule.result,
             "kx_captureex(kx,xsize=%d,ysize=%d,tick=%d,clock=%08x:%08x,tc:%08x,"
             "frame:%d) = %s\n",
             block.signed_word(kXsize), block.signed_word(kYsize), block.signed_word(kTick),
             block[kClockHigh], block[kClockLow], block[kTimecode], block.signed_word(kFrame),
             diag::text(result));
    return result;
}

// The template fixes the backend at compile time, giving a function with the public parameter list
// that can be registered or called directly.
template <bool SecondBackend>
int capture_body(kx_handle kx, void *buffer, int buffersize, int arg4, int *pxsize, int *pysize,
                 int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow, int flags,
                 kx_overlapped_record *poverlapped)
{
    return capture_common(kx, SecondBackend, buffer, buffersize, arg4, pxsize, pysize, ptick,
                          pclockhigh, pclocklow, flags, poverlapped);
}

template <bool SecondBackend>
int captureex_body(kx_handle kx, void *buffer, int buffersize, kx_capture_info *pinfo, int version,
                   int flags, kx_overlapped_record *poverlapped)
{
    return captureex_common(kx, SecondBackend, buffer, buffersize, pinfo, version, flags,
                            poverlapped);
}

int capture_ready_body(kx_handle, kx_overlapped_record *poverlapped, int *pxsize, int *pysize,
                       int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow)
{
    // Word 2 of the record holds the command code, so a record last used for another request is
    // refused. Nothing here waits or asks the driver: the values are the capture's answer only
    // once the overlapped operation has finished.
    if (!poverlapped || poverlapped->temp[2] != command::kCapture)
        return KX_ERROR_PARAMETER;
    const uint32_t *temp = poverlapped->temp;
    put(pxsize, temp[kXsize]);
    put(pysize, temp[kYsize]);
    put(ptick, temp[kTick]);
    put(pclockhigh, temp[kClockHigh]);
    put(pclocklow, temp[kClockLow]);
    return KX_OK;
}

int capture_status_body(kx_handle kx, kx_capture_status_info *pinfo)
{
    // Checked first because both the fill below and the trace line go through the pointer.
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    StatusBlock block;
    int result = core::send(kx, command::kCaptureStatus, block);
    // On failure the record gets fixed values, so the caller and the trace line never see unset
    // fields. They agree with each other: 1440 is twice 720, and 829440 is 1440 times 576.
    if (result == KX_OK)
        std::memcpy(pinfo, block.data() + kStatus, sizeof *pinfo);
    else
        *pinfo = {1, 0x40000000, 829440, 720, 576, 720, 576, 1440};
    // A unit not ready traces under the capture flag alone.
    const LineRule rule = capture_rule(result, true);
    KX_TRACE(kx, rule.categories, rule.result,
             "kx_capture_status(kx,xsize=%d(max:%d),ysize=%d(max:%d),storagemode=%08x,"
             "buffersize=%d,lineoffset=%d) = %s\n",
             static_cast<int>(pinfo->xsize), static_cast<int>(pinfo->xsizemax),
             static_cast<int>(pinfo->ysize), static_cast<int>(pinfo->ysizemax), pinfo->storagemode,
             static_cast<int>(pinfo->buffersize), static_cast<int>(pinfo->lineoffset),
             diag::text(result));
    return result;
}

// The second backend's bodies are the `true` instances, while the exported functions below use the
// `false` ones. The ready and status calls share one body, as neither depends on the backend.
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_capture, capture_body<true>),
    KX_BACKEND_SAME(kx_captureex, captureex_body<true>),
    KX_BACKEND_SAME(kx_capture_ready, capture_ready_body),
    KX_BACKEND_SAME(kx_capture_status, capture_status_body),
};

} // namespace

} // namespace kx::memory

using namespace kx::memory;

extern "C" KX_API int kx_capture(kx_handle kx, void *buffer, int buffersize, int arg4, int *pxsize,
                                 int *pysize, int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow,
                                 int flags, kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_capture, capture_body<false>, kx, buffer, buffersize, arg4, pxsize, pysize,
                    ptick, pclockhigh, pclocklow, flags, poverlapped);
}

extern "C" KX_API int kx_captureex(kx_handle kx, void *buffer, int buffersize,
                                   kx_capture_info *pinfo, int version, int flags,
                                   kx_overlapped_record *poverlapped)
{
    return KX_FRAME(kx_captureex, captureex_body<false>, kx, buffer, buffersize, pinfo, version,
                    flags, poverlapped);
}

extern "C" KX_API int kx_capture_ready(kx_handle kx, kx_overlapped_record *poverlapped, int *pxsize,
                                       int *pysize, int *ptick, uint32_t *pclockhigh,
                                       uint32_t *pclocklow)
{
    return KX_FRAME(kx_capture_ready, capture_ready_body, kx, poverlapped, pxsize, pysize, ptick,
                    pclockhigh, pclocklow);
}

extern "C" KX_API int kx_capture_status(kx_handle kx, kx_capture_status_info *pinfo)
{
    return KX_FRAME(kx_capture_status, capture_status_body, kx, pinfo);
}
