// VTR slave emulation: slave mode (command 28), slave options (71,
// operations 5 and 4), the slave information record (30 and 29), the
// display list (93) and the VDCP information (136).
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "vtr/names.h"
#include "vtr/parameter.h"
#include "zaqoem/vtr.h"

#include <algorithm>

namespace kx::vtr {

namespace {

// The board's word for each slave mode; other modes are refused.
bool slave_mode_word(int mode, uint32_t &word)
{
    switch (mode) {
    case KX_SLAVE_OFF: word = 0; return true;
    case KX_SLAVE_9PIN: word = 2; return true;
    case KX_SLAVE_VDCP: word = 3; return true;
    }
    return false;
}

int slave_body(kx_handle kx, int mode)
{
    int result = KX_ERROR_PARAMETER;
    uint32_t word;
    if (slave_mode_word(mode, word)) {
        core::Request<24> block;
        block[4] = word;
        result = core::send(kx, command::kSlave, block);
    }
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slave(kx,mode=%d) = %s\n", mode, diag::text(result));
    return result;
}

int vtrslave_set_body(kx_handle kx, int option, int value)
{
    int answer;
    int result = parameter(kx, Parameter::slave_set, option, value, answer);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrslave_set(kx,option=%s/%d,value=%d) = %s\n",
             slave_option_name(option), option, value, diag::text(result));
    return result;
}

int vtrslave_get_body(kx_handle kx, int option, int *value)
{
    int answer;
    int result = parameter(kx, Parameter::slave_get, option, 0, answer);
    if (value)
        *value = answer;
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrslave_get(kx,option=%s/%d,*value=%d) = %s\n",
             slave_option_name(option), option, answer, diag::text(result));
    return result;
}

// Where each word of the slave information record travels in the block.
constexpr size_t kSlaveInfoWord[KX_SLAVEINFO_WORDS] = {
    18, 4, 5, 6, 7, 8, 9, 10, 30, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
};
using SlaveInfoBlock = core::Request<156>;

int slaveinfo_set_body(kx_handle kx, const kx_slaveinfo *p)
{
    int result = KX_ERROR_PARAMETER;
    if (p) {
        SlaveInfoBlock block;
        for (size_t i = 0; i < KX_SLAVEINFO_WORDS; ++i)
            block[kSlaveInfoWord[i]] = p->word[i];
        result = core::send(kx, command::kSlaveInfoSet, block);
    }
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slaveinfo_set(kx,slaveinfo) = %s\n", diag::text(result));
    return result;
}

int slaveinfo_get_body(kx_handle kx, kx_slaveinfo *p, uint64_t spare)
{
    int result = KX_ERROR_PARAMETER;
    if (p && spare == 0) {
        SlaveInfoBlock block;
        block[kSlaveInfoWord[0]] = p->word[0];
        result = core::send(kx, command::kSlaveInfoGet, block);
        for (size_t i = 0; i < KX_SLAVEINFO_WORDS; ++i)
            p->word[i] = block[kSlaveInfoWord[i]];
    }
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slaveinfo_get(kx,slaveinfo) = %s\n", diag::text(result));
    return result;
}

using ListBlock = core::Request<2128>;
constexpr size_t kEntryWord = 20;
constexpr size_t kEntryWords = 8;
constexpr uint32_t kListEntries = KX_DISPLAYLIST_ENTRIES;
static_assert(kEntryWord + kEntryWords * kListEntries <= ListBlock::kWords);
constexpr size_t kListInfoOffset = 56; // words 14-17
constexpr uint32_t kDisplayListRequest = 3;
// Speeds below 1.5 in 16.16 fixed point extrapolate the list.
constexpr int32_t kExtrapolationLimit = 98303;

uint64_t word_pair(const ListBlock &block, size_t high)
{
    return uint64_t{block[high]} << 32 | block[high + 1];
}

struct Entry {
    int32_t speed;
    uint64_t value67;
    int32_t word3;
};

void trace_displaylist(kx_handle kx, int result, const ListBlock &block)
{
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slaveinfo_displaylist(kx,slaveinfo:{%08x,%d}) = %s\n",
             block[8], block.signed_word(kEntryWord), diag::text(result));
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrslave(kx,slaveinfo:{%08x,%08x-%08x,%d,%d}) = %s\n",
             block[8], block[10], block[11], block.signed_word(5), block.signed_word(kEntryWord),
             diag::text(result));
}

int slaveinfo_displaylist_body(kx_handle kx, int *out5, uint64_t *out10, int32_t *frames,
                               int32_t *extra4, int32_t *speeds, int32_t *extra2,
                               uint64_t *extra67, int *count, int *out8, int *out9, void *info16,
                               int32_t *extra3)
{
    ListBlock block;
    if (!frames || !extra4 || !speeds || !extra2 || !count || *count < 0) {
        trace_displaylist(kx, KX_ERROR_PROGRAM, block);
        return KX_ERROR_PROGRAM;
    }
    block[4] = kDisplayListRequest;
    block[7] = kListEntries;
    int result = core::send(kx, command::kDisplayList, block);
    if (result == KX_OK) {
        if (out5)
            *out5 = block.signed_word(5);
        if (out10)
            *out10 = word_pair(block, 10);
        int64_t position = static_cast<int64_t>(word_pair(block, 12));
        // The block holds kListEntries entries, whatever count the answer claims.
        uint32_t delivered = std::min(block[7], kListEntries);
        uint32_t wanted = static_cast<uint32_t>(*count);
        uint32_t n = std::min(wanted, delivered);
        Entry last{0, 0, 0xFFFF};
        for (uint32_t e = 0; e < n; ++e) {
            size_t w = kEntryWord + kEntryWords * e;
            frames[e] = block.signed_word(w);
            speeds[e] = block.signed_word(w + 1);
            extra2[e] = block.signed_word(w + 2);
            extra4[e] = block.signed_word(w + 4);
            if (extra3)
                extra3[e] = block.signed_word(w + 3);
            if (extra67)
                extra67[e] = word_pair(block, w + 6);
            position += speeds[e];
            last = {speeds[e], word_pair(block, w + 6), block.signed_word(w + 3)};
        }
        if (last.speed < -kExtrapolationLimit || last.speed > kExtrapolationLimit) {
            *count = static_cast<int>(n);
        } else {
            for (uint32_t e = n; e < wanted; ++e) {
                frames[e] = static_cast<int32_t>(position >> 16);
                speeds[e] = last.speed;
                extra2[e] = 0;
                if (extra3)
                    extra3[e] = last.word3;
                if (extra67)
                    extra67[e] = last.value67;
                position += last.speed;
            }
        }
        if (out8)
            *out8 = block.signed_word(8);
        if (out9)
            *out9 = block.signed_word(9);
        if (info16)
            block.get_bytes(kListInfoOffset, info16, 16);
    }
    trace_displaylist(kx, result, block);
    return result;
}

using VdcpBlock = core::Request<2128>;
constexpr size_t kVdcpNameLengthOffset = 32;
constexpr size_t kVdcpNameOffset = 33;

int slaveinfo_vdcp_body(kx_handle kx, int *out5, uint64_t *out6, void *name, uint8_t *namelength,
                        int *out72, int *out73)
{
    VdcpBlock block;
    block[4] = 1;
    int result = core::send(kx, command::kVdcp, block);
    if (out5)
        *out5 = block.signed_word(5);
    if (out6)
        *out6 = uint64_t{block[6]} << 32 | block[7];
    if (name && namelength) {
        *namelength = block.bytes()[kVdcpNameLengthOffset];
        block.get_bytes(kVdcpNameOffset, name, *namelength);
    }
    if (out72)
        *out72 = block.signed_word(72);
    if (out73)
        *out73 = block.signed_word(73);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slaveinfo_vdcp(kx) = %s\n", diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_vtrslave_set, vtrslave_set_body),
    KX_BACKEND_SAME(kx_vtrslave_get, vtrslave_get_body),
    KX_BACKEND_SAME(kx_slaveinfo_set, slaveinfo_set_body),
    KX_BACKEND_SAME(kx_slaveinfo_get, slaveinfo_get_body),
    KX_BACKEND_SAME(kx_slave, slave_body),
};

} // namespace

} // namespace kx::vtr

using namespace kx::vtr;

extern "C" KX_API int kx_slave(kx_handle kx, int mode)
{
    return KX_FRAME(kx_slave, slave_body, kx, mode);
}
extern "C" KX_API int kx_vtrslave_set(kx_handle kx, int option, int value)
{
    return KX_FRAME(kx_vtrslave_set, vtrslave_set_body, kx, option, value);
}
extern "C" KX_API int kx_vtrslave_get(kx_handle kx, int option, int *value)
{
    return KX_FRAME(kx_vtrslave_get, vtrslave_get_body, kx, option, value);
}
extern "C" KX_API int kx_slaveinfo_set(kx_handle kx, const kx_slaveinfo *p)
{
    return KX_FRAME(kx_slaveinfo_set, slaveinfo_set_body, kx, p);
}
extern "C" KX_API int kx_slaveinfo_get(kx_handle kx, kx_slaveinfo *p, uint64_t spare)
{
    return KX_FRAME(kx_slaveinfo_get, slaveinfo_get_body, kx, p, spare);
}
extern "C" KX_API int kx_slaveinfo_displaylist(kx_handle kx, int *out5, uint64_t *out10,
                                               int32_t *frames, int32_t *extra4, int32_t *speeds,
                                               int32_t *extra2, uint64_t *extra67, int *count,
                                               int *out8, int *out9, void *info16, int32_t *extra3)
{
    return KX_FRAME(kx_slaveinfo_displaylist, slaveinfo_displaylist_body, kx, out5, out10, frames,
                    extra4, speeds, extra2, extra67, count, out8, out9, info16, extra3);
}
extern "C" KX_API int kx_slaveinfo_vdcp(kx_handle kx, int *out5, uint64_t *out6, void *name,
                                        uint8_t *namelength, int *out72, int *out73)
{
    return KX_FRAME(kx_slaveinfo_vdcp, slaveinfo_vdcp_body, kx, out5, out6, name, namelength,
                    out72, out73);
}

// Nothing maps VDCP memory in this library: no address, no size.
extern "C" KX_API int kx_vtrslave_vdcpmemory_get(kx_handle, void **address, int *size)
{
    if (address)
        *address = nullptr;
    if (size)
        *size = 0;
    return KX_OK;
}
