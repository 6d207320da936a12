// Capture: one frame of the running video into a host buffer, synchronously
// (then converted to the colour matrix the caller asked for) or on the
// caller's overlapped record; and the capture unit's status.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "memory/matrix_convert.h"
#include "zaqoem/memory.h"

#include <cstddef>
#include <cstring>

namespace kx::memory {

namespace {

constexpr size_t kCaptureBytes = 192;
using CaptureBlock = core::Request<kCaptureBytes>;
using PrepareBlock = core::Request<80>;
using StatusBlock = core::Request<76>;

static_assert(sizeof(tarvex_capture) == kCaptureBytes);
static_assert(offsetof(tarvex_capture, tick) == 9 * 4 && offsetof(tarvex_capture, xsize) == 12 * 4 &&
              offsetof(tarvex_capture, info18) == 18 * 4 &&
              offsetof(tarvex_capture, matrix_from) == 20 * 4 &&
              offsetof(tarvex_capture, timecode) == 22 * 4 &&
              offsetof(tarvex_capture, info25) == 25 * 4 &&
              offsetof(tarvex_capture, region_kind) == 32 * 4 &&
              offsetof(tarvex_capture, region_clear) == 37 * 4);
static_assert(sizeof(kx_overlapped_record::temp) >= sizeof(tarvex_capture),
              "sizeof(poverlapped->temp) >= sizeof(tarvex_capture)");
static_assert(sizeof(kx_capture_info) == 24 * 4 && offsetof(kx_capture_info, matrixtype) == 8 * 4 &&
              offsetof(kx_capture_info, info31) == 18 * 4 &&
              offsetof(kx_capture_info, info35) == 22 * 4);
static_assert(sizeof(kx_capture_status_info) == 32);

constexpr uint32_t kRegionKindClearable = 1632;
constexpr size_t kClearUnitBytes = 64;

// The capture family's trace rule: a not-ready capture is quiet (on the
// second backend only without the capture flag).
bool capture_traced(kx_handle kx, int result, bool second_backend)
{
    const uint32_t flags = kx->trace_flags;
    if (result == KX_ERROR_NOTREADY && !(second_backend && (flags & KX_TRACE_CAPTURE)))
        return false;
    return diag::traced(flags, KX_TRACE_CAPTURE, result);
}

struct Capture {
    void *buffer;
    int buffersize;
    int flags;
    bool extended;       // kx_captureex
    bool second_backend;
};

// Clears, in every 64-byte unit of the sub-region the board names, the
// 32-bit words its mask marks; only inside the caller's buffer.
void clear_marked_words(const Capture &c, const CaptureBlock &block)
{
    const uint32_t mask = block[37];
    const uint64_t start = block[33], end = start + block[34];
    if (mask == 0 || block[32] != kRegionKindClearable || uint64_t(c.buffersize) < end)
        return;
    auto *bytes = static_cast<uint8_t *>(c.buffer);
    for (uint64_t unit = start; unit < end; unit += kClearUnitBytes)
        for (unsigned j = 0; j < 16; ++j)
            if (mask >> j & 1 && unit + 4 * j + 4 <= end)
                std::memset(bytes + unit + 4 * j, 0, 4);
}

// Returns the matrix type the buffer holds afterwards.
uint32_t convert(kx_handle kx, const Capture &c, const CaptureBlock &block)
{
    const uint32_t xsize = block[12], ysize = block[13];
    const int from = block.signed_word(20), to = block.signed_word(21);
    if (from == to)
        return static_cast<uint32_t>(from);
    if (kx->trace_flags & KX_TRACE_CAPTURE)
        diag::trace_line(kx, "kx_capture_convertbuffer(kx,xsize=%d,ysize=%d,from=%s,to=%s)\n",
                         static_cast<int>(xsize), static_cast<int>(ysize), matrix_type_name(from),
                         matrix_type_name(to));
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
    block[4] = static_cast<uint32_t>(address);
    block[5] = static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
    block[6] = static_cast<uint32_t>(c.buffersize);
    block[7] = static_cast<uint32_t>(c.flags);
    if (poverlapped) {
        std::memcpy(poverlapped->temp, block.data(), kCaptureBytes);
        return tq_driver_post(kx, command::kCapture, poverlapped->temp, &poverlapped->overlapped);
    }
    if ((c.flags & KX_CAPTURE_FLAG_PREPARE) && !c.second_backend) {
        PrepareBlock prepare;
        int result = core::send(kx, command::kCaptureEx, prepare);
        if (result != KX_OK)
            return result;
    }
    int result;
    {
        platform::CriticalSectionGuard guard(kx->capture.lock);
        int posted = tq_driver_post(kx, command::kCapture, block.data(), &kx->capture.overlapped);
        result = tq_driver_ready(kx, block.data(), &kx->capture.overlapped, posted);
    }
    matrix = block[20];
    if (result != KX_OK || !c.buffer || c.buffersize <= 0)
        return result;
    if (c.extended && (c.flags & KX_CAPTURE_FLAG_CLEAR) && !c.second_backend)
        clear_marked_words(c, block);
    if (!(c.flags & KX_CAPTURE_FLAG_NOMATRIX))
        matrix = convert(kx, c, block);
    return result;
}

template <typename T>
void put(T *out, uint32_t value)
{
    if (out)
        *out = static_cast<T>(value);
}

int capture_common(kx_handle kx, bool second_backend, void *buffer, int buffersize, int arg4,
                   int *pxsize, int *pysize, int *ptick, uint32_t *pclockhigh,
                   uint32_t *pclocklow, int flags, kx_overlapped_record *poverlapped)
{
    Capture c{buffer, buffersize, flags, false, second_backend};
    CaptureBlock block;
    block[18] = static_cast<uint32_t>(arg4);
    uint32_t matrix = 0;
    int result = run_capture(kx, c, block, poverlapped, matrix);
    if (!poverlapped) {
        put(pxsize, block[12]);
        put(pysize, block[13]);
        put(ptick, block[9]);
        put(pclockhigh, block[10]);
        put(pclocklow, block[11]);
    }
    if (capture_traced(kx, result, second_backend))
        diag::trace_line(kx, "kx_capture(kx,xsize=%d,ysize=%d,tick=%d,clock=%08x:%08x) = %s\n",
                         block.signed_word(12), block.signed_word(13), block.signed_word(9),
                         block[10], block[11], diag::text(result));
    return result;
}

void fill_info(kx_capture_info *pinfo, int version, const CaptureBlock &block, uint32_t matrix)
{
    pinfo->info19 = block[19];
    pinfo->tick = block[9];
    pinfo->clockhigh = block[10];
    pinfo->clocklow = block[11];
    pinfo->xsize = block[12];
    pinfo->ysize = block[13];
    pinfo->info18 = block[18];
    pinfo->info14 = block[14];
    pinfo->matrixtype = matrix;
    if (version >= 2 || version < 0) {
        pinfo->info24 = block[24];
        pinfo->timecode = block[22];
        pinfo->frame = block[23];
        for (size_t i = 0; i < 6; ++i)
            pinfo->info25[i] = block[25 + i];
    }
    if (version >= 3 || version < 0)
        pinfo->info31 = block[31];
    if (version >= 4 || version < 0) {
        pinfo->region_kind = block[32];
        pinfo->region_offset = block[33];
        pinfo->region_count = block[34];
    }
    if (version >= 5 || version < 0) {
        pinfo->info35[0] = block[35];
        pinfo->info35[1] = block[36];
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
    if (!poverlapped && pinfo)
        fill_info(pinfo, version, block, matrix);
    if (capture_traced(kx, result, second_backend))
        diag::trace_line(kx,
                         "kx_captureex(kx,xsize=%d,ysize=%d,tick=%d,clock=%08x:%08x,tc:%08x,"
                         "frame:%d) = %s\n",
                         block.signed_word(12), block.signed_word(13), block.signed_word(9),
                         block[10], block[11], block[22], block.signed_word(23),
                         diag::text(result));
    return result;
}

template <bool SecondBackend>
int capture_body(kx_handle kx, void *buffer, int buffersize, int arg4, int *pxsize, int *pysize,
                 int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow, int flags,
                 kx_overlapped_record *poverlapped)
{
    return capture_common(kx, SecondBackend, buffer, buffersize, arg4, pxsize, pysize, ptick,
                          pclockhigh, pclocklow, flags, poverlapped);
}

template <bool SecondBackend>
int captureex_body(kx_handle kx, void *buffer, int buffersize, kx_capture_info *pinfo,
                   int version, int flags, kx_overlapped_record *poverlapped)
{
    return captureex_common(kx, SecondBackend, buffer, buffersize, pinfo, version, flags,
                            poverlapped);
}

int capture_ready_body(kx_handle, kx_overlapped_record *poverlapped, int *pxsize, int *pysize,
                       int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow)
{
    if (!poverlapped || poverlapped->temp[2] != command::kCapture)
        return KX_ERROR_PARAMETER;
    const uint32_t *temp = poverlapped->temp;
    put(pxsize, temp[12]);
    put(pysize, temp[13]);
    put(ptick, temp[9]);
    put(pclockhigh, temp[10]);
    put(pclocklow, temp[11]);
    return KX_OK;
}

int capture_status_body(kx_handle kx, kx_capture_status_info *pinfo)
{
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    StatusBlock block;
    int result = core::send(kx, command::kCaptureStatus, block);
    if (result == KX_OK)
        *pinfo = {block[4], block[5], block[6], block[7], block[8], block[9], block[10], block[11]};
    else
        *pinfo = {1, 0x40000000, 829440, 720, 576, 720, 576, 1440};
    const uint32_t flags = kx->trace_flags;
    if (flags && ((result != KX_OK && result != KX_ERROR_NOTREADY) || (flags & KX_TRACE_CAPTURE)))
        diag::trace_line(kx,
                         "kx_capture_status(kx,xsize=%d(max:%d),ysize=%d(max:%d),storagemode=%08x,"
                         "buffersize=%d,lineoffset=%d) = %s\n",
                         static_cast<int>(pinfo->xsize), static_cast<int>(pinfo->xsizemax),
                         static_cast<int>(pinfo->ysize), static_cast<int>(pinfo->ysizemax),
                         pinfo->storagemode, static_cast<int>(pinfo->buffersize),
                         static_cast<int>(pinfo->lineoffset), diag::text(result));
    return result;
}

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
                                 int *pysize, int *ptick, uint32_t *pclockhigh,
                                 uint32_t *pclocklow, int flags, kx_overlapped_record *poverlapped)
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

extern "C" KX_API int kx_capture_ready(kx_handle kx, kx_overlapped_record *poverlapped,
                                       int *pxsize, int *pysize, int *ptick,
                                       uint32_t *pclockhigh, uint32_t *pclocklow)
{
    return KX_FRAME(kx_capture_ready, capture_ready_body, kx, poverlapped, pxsize, pysize, ptick,
                    pclockhigh, pclocklow);
}

extern "C" KX_API int kx_capture_status(kx_handle kx, kx_capture_status_info *pinfo)
{
    return KX_FRAME(kx_capture_status, capture_status_body, kx, pinfo);
}
