// VTR slave emulation: slave mode (command 28), slave options (71,
// operations 5 and 4), the slave information record (30 and 29), the
// display list (93) and the VDCP information (136).
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "vtr/names.h"
#include "vtr/parameter.h"
#include "vtr/protocol.h"
#include "zaqoem/vtr.h"

#include <algorithm>

namespace kx::vtr {

namespace {

namespace slave = protocol::slave;
namespace slaveinfo = protocol::slaveinfo;
namespace displaylist = protocol::displaylist;
namespace vdcp = protocol::vdcp;

// The board's word for each slave mode; other modes are refused.
bool slave_mode_word(int mode, uint32_t &word)
{
    // `word` is set only when the mode is known. The caller may read it only after a true return.
    switch (mode) {
    case KX_SLAVE_OFF: word = slave::kModeOff; return true;
    case KX_SLAVE_9PIN: word = slave::kModeNinePin; return true;
    case KX_SLAVE_VDCP: word = slave::kModeVdcp; return true;
    }
    return false;
}

int slave_body(kx_handle kx, int mode)
{
    // The result starts as the parameter error and is replaced only if a request goes out, so an
    // unknown mode reaches the trace line without anything being sent to the board.
    int result = KX_ERROR_PARAMETER;
    uint32_t word;
    if (slave_mode_word(mode, word)) {
        core::Request<slave::kBytes> block;
        block[slave::kMode] = word;
        result = core::send(kx, command::kSlave, block);
    }
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slave(kx,mode=%d) = %s\n", mode, diag::text(result));
    return result;
}

int vtrslave_set_body(kx_handle kx, int option, int value)
{
    // The parameter operation hands back a value for sets too. It is dropped here, because the
    // caller asked only for the result.
    int answer;
    int result = parameter(kx, protocol::parameter::kSlaveSet, option, value, answer);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrslave_set(kx,option=%s/%d,value=%d) = %s\n",
             slave_option_name(option), option, value, diag::text(result));
    return result;
}

int vtrslave_get_body(kx_handle kx, int option, int *value)
{
    int answer;
    // A get sends 0 as its value. The answer is read below whatever the result is, both for the
    // caller and for the trace line, so `parameter` has to give it a value on failure as well.
    int result = parameter(kx, protocol::parameter::kSlaveGet, option, 0, answer);
    if (value)
        *value = answer;
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrslave_get(kx,option=%s/%d,*value=%d) = %s\n",
             slave_option_name(option), option, answer, diag::text(result));
    return result;
}

using slaveinfo::kRecordWord;
using SlaveInfoBlock = core::Request<slaveinfo::kBytes>;

int slaveinfo_set_body(kx_handle kx, const kx_slaveinfo *p)
{
    int result = KX_ERROR_PARAMETER;
    if (p) {
        SlaveInfoBlock block;
        // The record's order is not the block's: record word 0 goes to block word 18, words 1 to 7
        // to block words 4 to 10, and word 8 to block word 30. Setting and getting must use the
        // same table, or a record read back would come out shuffled.
        for (size_t i = 0; i < KX_SLAVEINFO_WORDS; ++i)
            block[kRecordWord[i]] = p->word[i];
        result = core::send(kx, command::kSlaveInfoSet, block);
    }
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slaveinfo_set(kx,slaveinfo) = %s\n", diag::text(result));
    return result;
}

int slaveinfo_get_body(kx_handle kx, kx_slaveinfo *p, uint64_t spare)
{
    int result = KX_ERROR_PARAMETER;
    // A nonzero `spare` is refused like a missing record: nothing is sent and the record keeps its
    // contents.
    if (p && spare == 0) {
        SlaveInfoBlock block;
        // Word 0 is the one record word that goes to the driver with a get, so the caller has to
        // fill it in before the call. The loop after the request then overwrites it together with
        // the rest of the record.
        block[kRecordWord[0]] = p->word[0];
        result = core::send(kx, command::kSlaveInfoGet, block);
        // The copy doesn't depend on the result, so after a failed request the record holds
        // whatever the block holds. Callers have to check the result before they use it.
        for (size_t i = 0; i < KX_SLAVEINFO_WORDS; ++i)
            p->word[i] = block[kRecordWord[i]];
    }
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slaveinfo_get(kx,slaveinfo) = %s\n", diag::text(result));
    return result;
}

using ListBlock = core::Request<displaylist::kBytes>;
// Speeds below 1.5 in 16.16 fixed point extrapolate the list.
constexpr int32_t kExtrapolationLimit = 98303;

// Joins two block words into one 64-bit value, high word first. The widening has to come before
// the shift, since shifting a 32-bit word by 32 is undefined. Words 1 and 2 give 0x100000002.
uint64_t word_pair(const ListBlock &block, size_t high)
{
    return uint64_t{block[high]} << 32 | block[high + 1];
}

// The values of the last entry the list goes on with.
struct Entry {
    // Carries what `extrapolate` repeats for the entries after the delivered ones. The frame is
    // not here, because it is worked out from the running position instead.
    int32_t speed;
    uint64_t clock;
    int32_t timecode;
};

// The caller's arrays of the display list; extra3 and extra67 are optional.
struct ListArrays {
    // Each array needs room for the *count entries the caller asks for, since extrapolation can
    // fill them up to that number even when the board delivers fewer.
    int32_t *frames, *extra4, *speeds, *extra2, *extra3;
    uint64_t *extra67;
};

void trace_displaylist(kx_handle kx, int result, const ListBlock &block)
{
    // The block is read whatever the result was, so it has to exist even for a call refused before
    // sending. That is why slaveinfo_displaylist_body owns it rather than displaylist_run.
    const int32_t first_frame =
        block.signed_word(displaylist::kFirstEntry + displaylist::kEntryFrame);
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_slaveinfo_displaylist(kx,slaveinfo:{%08x,%d}) = %s\n",
             block[displaylist::kLastCommand], first_frame, diag::text(result));
    KX_TRACE(kx, KX_TRACE_VTR, result, "kx_vtrslave(kx,slaveinfo:{%08x,%08x-%08x,%d,%d}) = %s\n",
             block[displaylist::kLastCommand], block[displaylist::kTick],
             block[displaylist::kTick + 1], block.signed_word(displaylist::kCommands), first_frame,
             diag::text(result));
}

// Copies the first `n` delivered entries, moving `position` by their speeds;
// the last of them (or none: speed 0, timecode 0xFFFF).
Entry copy_entries(const ListBlock &block, const ListArrays &out, uint32_t n, int64_t &position)
{
    // These values stand when n is 0. Speed 0 lies within the extrapolation limit, so an empty
    // list is then filled with the controller's own frame, standing still.
    Entry last{0, 0, 0xFFFF};
    for (uint32_t e = 0; e < n; ++e) {
        size_t w = displaylist::kFirstEntry + displaylist::kEntryWords * e;
        out.frames[e] = block.signed_word(w + displaylist::kEntryFrame);
        out.speeds[e] = block.signed_word(w + displaylist::kEntrySpeed);
        out.extra2[e] = block.signed_word(w + displaylist::kEntrySpare);
        out.extra4[e] = block.signed_word(w + displaylist::kEntryTick);
        last = {out.speeds[e], word_pair(block, w + displaylist::kEntryClock),
                block.signed_word(w + displaylist::kEntryTimecode)};
        if (out.extra3)
            out.extra3[e] = last.timecode;
        if (out.extra67)
            out.extra67[e] = last.clock;
        // The position starts at the controller's and gains one entry's speed per step, in 16.16
        // frames. From frame 10 (0xA0000), two entries at 0x10000 leave it at frame 12, the frame
        // of the first extrapolated entry.
        position += last.speed;
    }
    return last;
}

// Entries `from` to `to` - 1 as the last entry goes on at its speed.
void extrapolate(const ListArrays &out, uint32_t from, uint32_t to, const Entry &last,
                 int64_t position)
{
    for (uint32_t e = from; e < to; ++e) {
        // The shift drops the fraction, while `position` keeps it for the next step. At half speed
        // (0x8000) from frame 12 the frames run 12, 12, 13, 13.
        out.frames[e] = static_cast<int32_t>(position >> 16);
        out.speeds[e] = last.speed;
        out.extra2[e] = 0;
        if (out.extra3)
            out.extra3[e] = last.timecode;
        if (out.extra67)
            out.extra67[e] = last.clock;
        position += last.speed;
    }
}

int displaylist_run(kx_handle kx, ListBlock &block, int *out5, uint64_t *out10,
                    const ListArrays &out, int *count, int *out8, int *out9, void *info16)
{
    // The arrays and a count that isn't negative are checked before the request, so a refused call
    // sends nothing and leaves the caller's values alone. The other pointers may be null.
    if (!out.frames || !out.extra4 || !out.speeds || !out.extra2 || !count || *count < 0)
        return KX_ERROR_PROGRAM;
    block[displaylist::kRequestWord] = displaylist::kRequest;
    block[displaylist::kCount] = displaylist::kEntries;
    // A failed request returns before any output is written, so *count still holds what the caller
    // asked for.
    int result = core::send(kx, command::kDisplayList, block);
    if (result != KX_OK)
        return result;
    if (out5)
        *out5 = block.signed_word(displaylist::kCommands);
    if (out10)
        *out10 = word_pair(block, displaylist::kTick);
    int64_t position = static_cast<int64_t>(word_pair(block, displaylist::kPosition));
    // The block holds kEntries entries, whatever count the answer claims.
    uint32_t delivered = std::min(block[displaylist::kCount], displaylist::kEntries);
    // On entry *count is the room in the arrays. If it is smaller than the delivered list, the
    // entries past it are left out and extrapolation has nothing to add.
    uint32_t wanted = static_cast<uint32_t>(*count);
    uint32_t n = std::min(wanted, delivered);
    Entry last = copy_entries(block, out, n, position);
    // A speed of 1.5 is 98304, so 98303 is the largest that still extrapolates, in either
    // direction. With 10 wanted and 4 delivered, a last speed of 0x10000 fills entries 4 to 9 and
    // leaves *count at 10. At 0x20000 the list ends with the delivered entries and *count becomes
    // 4.
    if (last.speed < -kExtrapolationLimit || last.speed > kExtrapolationLimit)
        *count = static_cast<int>(n);
    else
        extrapolate(out, n, wanted, last, position);
    if (out8)
        *out8 = block.signed_word(displaylist::kLastCommand);
    if (out9)
        *out9 = block.signed_word(displaylist::kMode);
    if (info16)
        block.get_bytes(displaylist::kPointsOffset, info16, displaylist::kPointsBytes);
    return KX_OK;
}

int slaveinfo_displaylist_body(kx_handle kx, int *out5, uint64_t *out10, int32_t *frames,
                               int32_t *extra4, int32_t *speeds, int32_t *extra2, uint64_t *extra67,
                               int *count, int *out8, int *out9, void *info16, int32_t *extra3)
{
    ListBlock block;
    const ListArrays out{frames, extra4, speeds, extra2, extra3, extra67};
    int result = displaylist_run(kx, block, out5, out10, out, count, out8, out9, info16);
    trace_displaylist(kx, result, block);
    return result;
}

int slaveinfo_vdcp_body(kx_handle kx, int *out5, uint64_t *out6, void *name, uint8_t *namelength,
                        int *out72, int *out73)
{
    core::Request<vdcp::kBytes> block;
    block[vdcp::kRequestWord] = vdcp::kRequest;
    int result = core::send(kx, command::kVdcp, block);
    // The outputs are filled whatever the result, so the caller has to check it before using them.
    if (out5)
        *out5 = block.signed_word(vdcp::kMode);
    if (out6)
        *out6 = uint64_t{block[vdcp::kCommands]} << 32 | block[vdcp::kCommands + 1];
    // The name is copied only when the caller takes its length too. Its length is one byte, so
    // `name` needs room for up to 255 bytes, and no NUL is added after them.
    if (name && namelength) {
        *namelength = block.bytes()[vdcp::kNameLengthOffset];
        block.get_bytes(vdcp::kNameOffset, name, *namelength);
    }
    if (out72)
        *out72 = block.signed_word(vdcp::kLastCommand);
    if (out73)
        *out73 = block.signed_word(vdcp::kSpeed);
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
    return KX_FRAME(kx_slaveinfo_vdcp, slaveinfo_vdcp_body, kx, out5, out6, name, namelength, out72,
                    out73);
}

// Nothing maps VDCP memory in this library: no address, no size.
extern "C" KX_API int kx_vtrslave_vdcpmemory_get(kx_handle, void **address, int *size)
{
    // The call succeeds although it has nothing to offer, so a caller has to test the address or
    // the size, not the result.
    if (address)
        *address = nullptr;
    if (size)
        *size = 0;
    return KX_OK;
}
