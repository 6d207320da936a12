// VTR master control: master commands and values (command 71, operations
// 7 and 6), the VTR information (24) and raw protocol commands (103).
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "vtr/names.h"
#include "vtr/parameter.h"
#include "vtr/rawcommand.h"
#include "zaqoem/vtr.h"

#include <algorithm>

namespace kx::vtr {

namespace {

constexpr size_t kInfoDataOffset = 36; // words 9-12
constexpr size_t kInfoDataBytes = 16;

constexpr size_t kRawCommandDataOffset = 60; // words 15-18
constexpr size_t kRawReplyDataOffset = 84;   // words 21-24
static_assert(KX_VTRMASTER_RAW_REPLYSIZE == kRawReplyBytes);
static_assert(KX_VTRMASTER_RAW_MAXDATA == kRawMaxData);

int vtrmaster_body(kx_handle kx, int opcode, int value)
{
    int answer;
    int result = parameter(kx, Parameter::master_set, opcode, value, answer);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrmaster(kx,opcode=%d/%s,value=%d/%08x) = %s\n", opcode,
             master_name(opcode), value, static_cast<unsigned>(value), diag::text(result));
    return result;
}

int vtrmaster_get_body(kx_handle kx, int opcode, int *pvalue)
{
    int value;
    int result = parameter(kx, Parameter::master_get, opcode, 0, value);
    if (pvalue)
        *pvalue = value;
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrmaster_get(kx,opcode=%d/%s,value=%d/%08x) = %s\n",
             opcode, master_name(opcode), value, static_cast<unsigned>(value), diag::text(result));
    return result;
}

int vtrmaster_info_body(kx_handle kx, int *p1, int *p2, void *data, int *p3, int *p4, int *p5)
{
    core::Request<52> block;
    int result = core::send(kx, command::kVtrInfo, block);
    int *const outs[] = {p1, p2, p3, p4, p5};
    for (size_t i = 0; i < std::size(outs); ++i)
        if (outs[i])
            *outs[i] = block.signed_word(4 + i);
    if (data)
        block.get_bytes(kInfoDataOffset, data, kInfoDataBytes);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrmaster_info(kx,%08x/%08x,%d,%d,%d) = %s\n", block[4],
             block[5], block.signed_word(6), block.signed_word(7), block.signed_word(8),
             diag::text(result));
    return result;
}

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
    RawCommand raw;
    if (parse_raw_command(cmdstr, raw) != RawParse::ok) {
        trace_raw(kx, KX_ERROR_PARAMETER, cmdstr, replystr ? "" : "(NULL)");
        return KX_ERROR_PARAMETER;
    }
    core::Request<100> block;
    block[4] = replystr ? 1 : 0;
    block[13] = raw.code;
    block[14] = raw.count;
    block.put_bytes(kRawCommandDataOffset, raw.data, sizeof raw.data);
    int result = core::send(kx, command::kVtrRaw, block);
    if (replystr) {
        replystr[0] = 0;
        if (result == KX_OK)
            format_raw_reply(block[19], block[20], block.bytes() + kRawReplyDataOffset, replystr);
    }
    trace_raw(kx, result, cmdstr, replystr ? replystr : "(NULL)");
    return result;
}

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
