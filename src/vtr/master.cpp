// VTR master control: master commands and values (command 71, operations
// 7 and 6), the VTR information (24) and raw protocol commands (103).
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "vtr/names.h"
#include "vtr/parameter.h"
#include "vtr/protocol.h"
#include "vtr/rawcommand.h"
#include "zaqoem/vtr.h"

#include <algorithm>

namespace kx::vtr {

namespace {

namespace info = protocol::info;
namespace raw = protocol::raw;

// The public constants a caller goes by have to equal the parser's own, and the parsed data has to
// match the block's data area, because it is copied in whole.
static_assert(KX_VTRMASTER_RAW_REPLYSIZE == kRawReplyBytes);
static_assert(KX_VTRMASTER_RAW_MAXDATA == kRawMaxData);
static_assert(raw::kDataBytes == kRawMaxData);

int vtrmaster_body(kx_handle kx, int opcode, int value)
{
    // parameter needs a place for the answered value word; for a set it is dropped.
    int answer;
    int result = parameter(kx, protocol::parameter::kMasterSet, opcode, value, answer);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrmaster(kx,opcode=%d/%s,value=%d/%08x) = %s\n", opcode,
             master_name(opcode), value, static_cast<unsigned>(value), diag::text(result));
    return result;
}

int vtrmaster_get_body(kx_handle kx, int opcode, int *pvalue)
{
    int value;
    int result = parameter(kx, protocol::parameter::kMasterGet, opcode, 0, value);
    // Stored whatever the result, so a caller has to check the result before using the value.
    if (pvalue)
        *pvalue = value;
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrmaster_get(kx,opcode=%d/%s,value=%d/%08x) = %s\n",
             opcode, master_name(opcode), value, static_cast<unsigned>(value), diag::text(result));
    return result;
}

// Each output may be null on its own, and those given are filled even when the request fails.
int vtrmaster_info_body(kx_handle kx, int *p1, int *p2, void *data, int *p3, int *p4, int *p5)
{
    core::Request<info::kBytes> block;
    int result = core::send(kx, command::kVtrInfo, block);
    // The five words from the state on, in their order.
    int *const outs[] = {p1, p2, p3, p4, p5};
    // p3 to p5 come after data in the signature, yet carry on the word sequence: p3 is word kState
    // + 2.
    for (size_t i = 0; i < std::size(outs); ++i)
        if (outs[i])
            *outs[i] = block.signed_word(info::kState + i);
    // No size is passed: data has to have room for kStatusBytes.
    if (data)
        block.get_bytes(info::kStatusOffset, data, protocol::kStatusBytes);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrmaster_info(kx,%08x/%08x,%d,%d,%d) = %s\n",
             block[info::kState], block[info::kTimecode], block.signed_word(info::kMode),
             block.signed_word(info::kError), block.signed_word(info::kSpeed), diag::text(result));
    return result;
}

// A null command is shown as (NULL) because %s needs a string. `reply` gets no such check, so
// callers have to pass a terminated string.
void trace_raw(kx_handle kx, int result, const char *cmdstr, const char *reply)
{
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrmaster_raw(kx,cmdstr='%s',replystr='%s') = %s\n",
             cmdstr ? cmdstr : "(NULL)", reply, diag::text(result));
}

// A text without a hex digit, or with more data bytes than the block
// carries, is refused before anything is sent, and the reply buffer is left
// as it was.
int vtrmaster_raw_body(kx_handle kx, const char *cmdstr, char *replystr)
{
    RawCommand parsed;
    if (parse_raw_command(cmdstr, parsed) != RawParse::ok) {
        // The caller's buffer has not been written yet and may hold no terminated string, so the
        // trace shows an empty reply instead of reading it.
        trace_raw(kx, KX_ERROR_PARAMETER, cmdstr, replystr ? "" : "(NULL)");
        return KX_ERROR_PARAMETER;
    }
    core::Request<raw::kBytes> block;
    block[raw::kWantReply] = replystr ? 1 : 0;
    block[raw::kCode] = parsed.code;
    block[raw::kCount] = parsed.count;
    // The whole array goes into the block, whatever the count; kCount carries the number of data
    // bytes parsed.
    block.put_bytes(raw::kDataOffset, parsed.data, sizeof parsed.data);
    int result = core::send(kx, command::kVtrRaw, block);
    if (replystr) {
        // Emptied first, so a failed request gives an empty reply and the trace below has a
        // terminated string to print.
        replystr[0] = 0;
        if (result == KX_OK)
            format_raw_reply(block[raw::kReplyCode], block[raw::kReplyCount],
                             block.bytes() + raw::kReplyDataOffset, replystr);
    }
    trace_raw(kx, result, cmdstr, replystr ? replystr : "(NULL)");
    return result;
}

// Names the same bodies as the KX_FRAME calls below.
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_vtrmaster_raw, vtrmaster_raw_body),
    KX_BACKEND_SAME(kx_vtrmaster, vtrmaster_body),
    KX_BACKEND_SAME(kx_vtrmaster_get, vtrmaster_get_body),
    KX_BACKEND_SAME(kx_vtrmaster_info, vtrmaster_info_body),
};

} // namespace

} // namespace kx::vtr

using namespace kx::vtr;

extern "C" KX_API int kx_vtrmaster(kx_handle kx, int opcode, int value)
{
    return KX_FRAME(kx_vtrmaster, vtrmaster_body, kx, opcode, value);
}
extern "C" KX_API int kx_vtrmaster_get(kx_handle kx, int opcode, int *pvalue)
{
    return KX_FRAME(kx_vtrmaster_get, vtrmaster_get_body, kx, opcode, pvalue);
}
extern "C" KX_API int kx_vtrmaster_info(kx_handle kx, int *p1, int *p2, void *data, int *p3,
                                        int *p4, int *p5)
{
    return KX_FRAME(kx_vtrmaster_info, vtrmaster_info_body, kx, p1, p2, data, p3, p4, p5);
}
extern "C" KX_API int kx_vtrmaster_raw(kx_handle kx, const char *cmdstr, char *replystr)
{
    return KX_FRAME(kx_vtrmaster_raw, vtrmaster_raw_body, kx, cmdstr, replystr);
}
