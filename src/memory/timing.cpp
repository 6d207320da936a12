// Frame timing: the vertical-sync wait, the board clock, and where the parts
// of a stored frame lie in board memory.
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "fifo/protocol.h"
#include "memory/protocol.h"
#include "zaqoem/memory.h"

#include <cstddef>

namespace kx::memory {

namespace {

// Callers are told this size in pinfo->size, so a change to the record's layout stops the build
// here.
static_assert(sizeof(kx_vsync_info) == 64);

constexpr uint32_t kVsyncInfoVersion = 10;

namespace vsync_request = protocol::vsync_request;
namespace time_request = protocol::time_request;
using VsyncBlock = core::Request<vsync_request::kBytes>;
using TimeBlock = core::Request<time_request::kBytes>;
namespace frame_region = protocol::frame_region;
using FrameBlock = core::Request<frame_region::kBytes>;
// A stream buffer's parts are asked with the FIFO's buffer-part request.
using StreamPartBlock = core::Request<fifo::protocol::kPartBytes>;

// The sub-code of each vertical-sync kind; -1: no such kind.
int vsync_subcode(int mode)
{
    switch (mode) {
    case KX_VSYNC_OUTPUT: return vsync_request::kOutput;
    case KX_VSYNC_INPUT: return vsync_request::kInput;
    case KX_VSYNC_FRAME: return vsync_request::kFrame;
    case KX_VSYNC_NOW: return vsync_request::kNow;
    default: return -1;
    }
}

// An unknown mode is refused before anything is sent. Otherwise `pinfo`, which may be null, is
// filled from the block whatever the send returned, so the result has to be looked at before the
// record.
int vsyncwait_body(kx_handle kx, int mode, kx_vsync_info *pinfo)
{
    int subcode = vsync_subcode(mode);
    if (subcode < 0)
        return KX_ERROR_PARAMETER;
    VsyncBlock block;
    block[vsync_request::kKind] = static_cast<uint32_t>(subcode);
    block[vsync_request::kReserved] = 0;
    int result = core::send(kx, command::kVsyncWait, block);
    if (pinfo) {
        using namespace vsync_request;
        // Entry i names the block word copied to info[i]: info[0] takes word 18, info[2] and
        // info[3] the clock in words 14 and 15, info[8] word 22. The block has 104 / 4 = 26 words,
        // so an index must stay below 26.
        static constexpr size_t kInfoWords[9] = {kField, kFields, kClock, kClock + 1, 16,
                                                 17,     20,      21,     22};
        pinfo->size = sizeof *pinfo;
        pinfo->version = kVsyncInfoVersion;
        pinfo->tick = block[kTick];
        for (size_t i = 0; i < 9; ++i)
            pinfo->info[i] = block[kInfoWords[i]];
    }
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_vsyncwait(kx,pinfo=tick:%d) = %s\n",
             block.signed_word(vsync_request::kTick), diag::text(result));
    return result;
}

int currenttime_body(kx_handle kx, int type, int *ptick, uint32_t *pclockhigh, uint32_t *pclocklow)
{
    TimeBlock block;
    using namespace time_request;
    // The type goes out unchecked; this function refuses none itself.
    block[kType] = static_cast<uint32_t>(type);
    int result = core::send(kx, command::kCurrentTime, block);
    if (ptick)
        *ptick = block.signed_word(kTick);
    // The clock's halves are handed out as a pair: a caller that passes only one of the two
    // pointers gets neither.
    if (pclockhigh && pclocklow) {
        *pclockhigh = block[kClockHigh];
        *pclocklow = block[kClockLow];
    }
    // The trace reads the block and not the output pointers, which may be null.
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_currenttime(kx,type=%d,*ptick=%d,*pclockhigh=%08x,*pclocklow=%08x) = %s\n", type,
             block.signed_word(kTick), block[kClockHigh], block[kClockLow], diag::text(result));
    return result;
}

// The part code of a stored frame's part `what`; 0 for none.
uint32_t stored_part(int what)
{
    using namespace frame_region;
    // Matches whole values, not bits: 2 | 4 = 6 finds no part. The codes do not rise with `what`
    // (16 gives 7 but 64 gives 5), so they cannot be computed from it. Zero is free to mean none
    // because the part codes start at 1.
    switch (what) {
    case 0:
    case 1: return kVideo;
    case 2: return kAux0;
    case 4: return kAux1;
    case 8: return kKey;
    case 16: return kAux2;
    case 64: return kAux3;
    case 128: return kAux4;
    case 256: return kAux5;
    case 512: return kAux6;
    case 1024: return kAux7;
    case 2048: return kAuxAll;
    default: return 0;
    }
}

// The part index of a stream buffer's part `what`; -1 for none.
int stream_part(int what)
{
    // The indices run on without gaps while `what` skips 8 and 16, which only stored frames have.
    // 2048 is one more single part here, whereas stored_part takes it as all auxiliary parts.
    switch (what) {
    case 2: return 0;
    case 4: return 1;
    case 64: return 2;
    case 128: return 3;
    case 256: return 4;
    case 512: return 5;
    case 1024: return 6;
    case 2048: return 7;
    default: return -1;
    }
}

template <typename T>
void put(T *out, uint32_t value)
{
    if (out)
        *out = value;
}

int frameinfo_body(kx_handle kx, int frame, int what, uint32_t *paddr1, uint32_t *psize1,
                   uint32_t *paddr2, uint32_t *psize2)
{
    // The sign of `frame` picks the request: zero and up is a stored frame, negative is a stream
    // buffer's identifier with the sign bit set.
    if (frame >= 0) {
        uint32_t part = stored_part(what);
        if (!part)
            return KX_ERROR_PARAMETER;
        FrameBlock block;
        block[frame_region::kPart] = part;
        block[frame_region::kFrame] = static_cast<uint32_t>(frame);
        int result = core::send(kx, command::kFrameRegion, block);
        if (result != KX_OK)
            return result;
        put(paddr1, block[frame_region::kAddress1]);
        put(psize1, block[frame_region::kSize1]);
        put(paddr2, block[frame_region::kAddress2]);
        put(psize2, block[frame_region::kSize2]);
        return KX_OK;
    }
    // Taken as unsigned so that the shift brings in zeros. Bits 16-19 give the jack and the low 16
    // bits the index: 0x80020005 asks for jack 2, index 5. Bits 20-30 are not looked at.
    const auto id = static_cast<uint32_t>(frame);
    using namespace fifo::protocol;
    StreamPartBlock block;
    block[kJackWord] = id >> 16 & 15;
    block[kPartIndex] = id & 0xffff;
    // The picture has a part code of its own with argument 0; every other part shares kPartAudio
    // and is told apart by the argument, so 64 is sent as argument 2.
    if (what == 0 || what == 1) {
        block[kPartCode] = kPartVideo;
        block[kPartArgument] = 0;
    } else {
        int part = stream_part(what);
        if (part < 0)
            return KX_ERROR_PARAMETER;
        block[kPartCode] = kPartAudio;
        block[kPartArgument] = static_cast<uint32_t>(part);
    }
    int result = core::send(kx, command::kFifoBuffer, block);
    if (result != KX_OK)
        return result;
    put(paddr1, block[kPartOffsetA]);
    put(psize1, block[kPartSizeA]);
    put(paddr2, block[kPartOffsetB]);
    put(psize2, block[kPartSizeB]);
    return KX_OK;
}

// Each row names the same body as the exported function's KX_FRAME below; a body that is replaced
// or renamed has to change in both places.
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_vsyncwait, vsyncwait_body),
    KX_BACKEND_SAME(kx_currenttime, currenttime_body),
    KX_BACKEND_SAME(kx_memory_frameinfo, frameinfo_body),
};

} // namespace

} // namespace kx::memory

using namespace kx::memory;

extern "C" KX_API int kx_vsyncwait(kx_handle kx, int mode, kx_vsync_info *pinfo)
{
    return KX_FRAME(kx_vsyncwait, vsyncwait_body, kx, mode, pinfo);
}

extern "C" KX_API int kx_currenttime(kx_handle kx, int type, int *ptick, uint32_t *pclockhigh,
                                     uint32_t *pclocklow)
{
    return KX_FRAME(kx_currenttime, currenttime_body, kx, type, ptick, pclockhigh, pclocklow);
}

// Any of the four output pointers may be null, and none is written unless the request succeeds.
// The first address and size belong together, as do the second.
extern "C" KX_API int kx_memory_frameinfo(kx_handle kx, int frame, int what, uint32_t *paddr1,
                                          uint32_t *psize1, uint32_t *paddr2, uint32_t *psize2)
{
    return KX_FRAME(kx_memory_frameinfo, frameinfo_body, kx, frame, what, paddr1, psize1, paddr2,
                    psize2);
}
