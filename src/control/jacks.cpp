// Jacks: per-jack options and queries, names, status, the colour matrix
// and the memory setup of all jacks.
#include "core/commands.h"
#include "control/names.h"
#include "control/protocol.h"
#include "core/fixed_point.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "zaqoem/status.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace kx::control {

namespace {

using namespace protocol;

// Turns jack calls into request blocks, sends them and copies the answers into the caller's
// memory. Options, queries, names and status share one command and start from jack_block; the
// colour matrix and the memory setup have commands and blocks of their own. One block carries both
// request and answer, so a word read after core::send is the board's reply and no longer what was
// put in. The caller's records come as untyped pointers, or as doubles that also hold ints, so
// their 32-bit fields are moved by byte offset through record_field and set_record_field.
constexpr uint32_t kJackStatusBytes = KX_JACK_STATUS_WORDS * 4;

using JackBlock = core::Request<kJackBytes>;

// The jack number is not checked here: -1, which jack_find_body uses for a search, goes out as
// 0xffffffff.
JackBlock jack_block(uint32_t operation, int jack)
{
    JackBlock block;
    block[kJackOperation] = operation;
    block[kJackNumber] = static_cast<uint32_t>(jack);
    return block;
}

int jack_option_set_body(kx_handle kx, int jack, int option, int value)
{
    JackBlock block = jack_block(kJackOptionSet, jack);
    block[kJackCode] = static_cast<uint32_t>(option);
    block[kJackValue] = static_cast<uint32_t>(value);
    int result = core::send(kx, command::kJack, block);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_jack_option_set(kx,jack=%d,option=%d/%s,value=%08x/%d) = %s\n", jack, option,
             option_name(option), static_cast<unsigned>(value), value, diag::text(result));
    return result;
}

// Option get and query: the answer's value, which the caller's out-value
// receives whatever the result.
int value_request(kx_handle kx, uint32_t operation, int jack, int code, int arg, int *pvalue,
                  int &value)
{
    JackBlock block = jack_block(operation, jack);
    block[kJackCode] = static_cast<uint32_t>(code);
    block[kJackArgument] = static_cast<uint32_t>(arg);
    int result = core::send(kx, command::kJack, block);
    // Read even after a failed send, so `value` is set on every path and the callers can trace it
    // without initialising it.
    value = block.signed_word(kJackValue);
    if (pvalue)
        *pvalue = value;
    return result;
}

int jack_option_get_body(kx_handle kx, int jack, int option, int *pvalue)
{
    int value;
    // A get has no argument of its own, so that word is sent as 0.
    int result = value_request(kx, kJackOptionGet, jack, option, 0, pvalue, value);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_jack_option_get(kx,jack=%d,option=%d/%s,value=%08x/%d) = %s\n", jack, option,
             option_name(option), static_cast<unsigned>(value), value, diag::text(result));
    return result;
}

int jack_query_body(kx_handle kx, int jack, int query, int arg, int *pvalue)
{
    int value;
    int result = value_request(kx, kJackQuery, jack, query, arg, pvalue, value);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_jack_query(kx,jack=%d,query=%d/%s,value=%08x/%d) = %s\n", jack, query,
             query_name(query), static_cast<unsigned>(value), value, diag::text(result));
    return result;
}

// Jack -1 finds a jack by its name; any other jack is asked for its name.
int jack_find_body(kx_handle kx, int jack, char *string, int size, int *pvalue)
{
    bool find = jack == -1;
    JackBlock block = jack_block(find ? kJackFind : kJackName, jack);
    // The string goes out on a name request too, so it must hold readable text on entry even when
    // the caller wants it only as output.
    if (string)
        block.put_text(kJackNameOffset, string, kJackNameBytes);
    int result = core::send(kx, command::kJack, block);
    // Unlike value_request, this writes *pvalue only after a successful search; a name request
    // leaves it alone.
    if (find && result == KX_OK && pvalue)
        *pvalue = block.signed_word(kJackValue);
    // Done whatever the result, so the text passed in does not survive the call. The buffer is
    // cleared first and at most size - 1 bytes are copied, which keeps it terminated: with size 4,
    // a name of six characters comes back as its first three and a zero.
    if (string && size > 0) {
        size_t capacity = static_cast<size_t>(size);
        std::memset(string, 0, capacity);
        const char *name = reinterpret_cast<const char *>(block.bytes() + kJackNameOffset);
        // The name may fill its field without a terminating zero, so the length is bounded by the
        // field as well as by the caller's room.
        std::memcpy(string, name, strnlen(name, std::min(kJackNameBytes, capacity - 1)));
    }
    int value = block.signed_word(kJackValue);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_jack_find(kx,jack=%d,string=%s/%d,value=%08x/%d) = %s\n", jack,
             string ? string : "(NULL)", size, static_cast<unsigned>(value), value,
             diag::text(result));
    return result;
}

// Sends nothing to the board: each call is traced and answered with KX_ERROR_OBSOLETE.
int jack_assign_body(kx_handle kx, int jack, int channel)
{
    int result = KX_ERROR_OBSOLETE;
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_jack_assign(kx,jack=%d,channel=%d) = %s\n", jack,
             channel, diag::text(result));
    return result;
}

int jack_status_body(kx_handle kx, int jack, void *pinfo)
{
    // Refused before anything is sent, and without a trace line.
    if (!pinfo)
        return KX_ERROR_PARAMETER;
    JackBlock block = jack_block(kJackStatus, jack);
    int result = core::send(kx, command::kJack, block);
    if (result == KX_OK) {
        // Four words, so the first 16 bytes of the caller's record are written and the rest is
        // left as it was. On failure the record is not touched at all.
        const uint32_t words[] = {kJackStatusBytes, 0, block[kJackFlags], block[kJackDirection]};
        std::memcpy(pinfo, words, sizeof words);
    }
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_jack_status(kx,jack=%d,pinfo=%p) = %s\n", jack, pinfo,
             diag::text(result));
    return result;
}

// The 32-bit field at byte `offset` of a caller's record, at any alignment.
int32_t record_field(const void *record, size_t offset)
{
    int32_t value;
    // Copying bytes also lets ints be read out of an array of doubles without breaking the
    // language's aliasing rules.
    std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
    return value;
}

void set_record_field(void *record, size_t offset, uint32_t value)
{
    std::memcpy(static_cast<char *>(record) + offset, &value, sizeof value);
}

// The ints of a matrix record, addressed by their int index from the
// record's start (version 1 keeps two of them after the 18 doubles).
int32_t int_at(const double *record, size_t index)
{
    return record_field(record, index * sizeof(int32_t));
}

void set_int_at(double *record, size_t index, int32_t value)
{
    set_record_field(record, index * sizeof(int32_t), static_cast<uint32_t>(value));
}

// Two ints take the room of one double, so the index is twice the number of doubles: 18 of them
// put the first int at index 36, which is byte 144.
constexpr size_t kMatrixV1ParamIndex = 2 * KX_JACK_MATRIX_COEFFICIENTS; // ints after the doubles

// The version fixes the layout of `pvalue`. Version 1 is 18 doubles, followed on a set by two
// ints; version 2 is ints from the very start, four on a set and two on a query.
int jack_matrix_request(kx_handle kx, int jack, int bquery, int version, double *pvalue)
{
    if (!pvalue)
        return KX_ERROR_PARAMETER;
    core::Request<kJackMatrixBytes> block;
    block[kJackNumber] = static_cast<uint32_t>(jack);
    if (bquery) {
        block[kJackMatrixOperation] = kJackMatrixQuery;
        // A query is sent before its version is looked at. An unknown version therefore reaches
        // the board and then returns KX_ERROR_NOTIMPLEMENTED, whatever the send gave; on a set it
        // is refused without sending.
        int result = core::send(kx, command::kJackMatrix, block);
        if (version != KX_JACK_MATRIX_V1 && version != KX_JACK_MATRIX_V2)
            return KX_ERROR_NOTIMPLEMENTED;
        if (result != KX_OK)
            return result;
        if (version == KX_JACK_MATRIX_V1) {
            // The answer is signed 16.16 fixed point: 0x18000 becomes 1.5. The two ints behind the
            // doubles are not written by a query.
            for (size_t i = 0; i < KX_JACK_MATRIX_COEFFICIENTS; ++i)
                pvalue[i] = block.signed_word(kJackMatrixFirstCoefficient + i) / 65536.0;
        } else {
            // Fills the room of the first double. Ints 2 and 3, which a set reads, keep what the
            // caller had in them.
            set_int_at(pvalue, 0, block.signed_word(kJackMatrixV2First));
            set_int_at(pvalue, 1, block.signed_word(kJackMatrixV2Second));
        }
        return result;
    }
    if (version == KX_JACK_MATRIX_V1) {
        block[kJackMatrixOperation] = kJackMatrixSetV1;
        // The reverse of the query's conversion: 1.5 is sent as 0x18000.
        for (size_t i = 0; i < KX_JACK_MATRIX_COEFFICIENTS; ++i)
            block[kJackMatrixFirstCoefficient + i] =
                static_cast<uint32_t>(core::fixed_16_16(pvalue[i]));
        block[kJackMatrixExtraFirst] = static_cast<uint32_t>(int_at(pvalue, kMatrixV1ParamIndex));
        block[kJackMatrixExtraSecond] =
            static_cast<uint32_t>(int_at(pvalue, kMatrixV1ParamIndex + 1));
    } else if (version == KX_JACK_MATRIX_V2) {
        block[kJackMatrixOperation] = kJackMatrixSetV2;
        block[kJackMatrixV2First] = static_cast<uint32_t>(int_at(pvalue, 0));
        block[kJackMatrixV2Second] = static_cast<uint32_t>(int_at(pvalue, 1));
        block[kJackMatrixExtraFirst] = static_cast<uint32_t>(int_at(pvalue, 2));
        block[kJackMatrixExtraSecond] = static_cast<uint32_t>(int_at(pvalue, 3));
    } else {
        return KX_ERROR_NOTIMPLEMENTED;
    }
    return core::send(kx, command::kJackMatrix, block);
}

// `size` goes only into the trace line; the version alone decides how much of `pvalue` is read or
// written.
int jack_matrix_body(kx_handle kx, int jack, int bquery, int version, int size, double *pvalue)
{
    int result = jack_matrix_request(kx, jack, bquery, version, pvalue);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_jack_matrix(kx,jack=%d,bquery=%d,version=%d,size=%d,pvalue=%p) = %s\n", jack,
             bquery, version, size, static_cast<void *>(pvalue), diag::text(result));
    return result;
}

// A memory-setup entry word and the byte offset of its field in the
// caller's per-jack record.
struct EntryField {
    size_t word;
    size_t offset;
};
// These fields travel both ways: a setup sends them, and after either kind of call they are
// written back from the answer. The seven setup words lie next to each other, at bytes 64 to 88 of
// the record.
constexpr EntryField kExchanged[] = {
    {kMemoryUsage, 0},           {kMemoryShare, 4},           {kMemoryFirstSetup, 64},
    {kMemoryFirstSetup + 1, 68}, {kMemoryFirstSetup + 2, 72}, {kMemoryFirstSetup + 3, 76},
    {kMemoryFirstSetup + 4, 80}, {kMemoryFirstSetup + 5, 84}, {kMemoryFirstSetup + 6, 88},
};
// Written to the caller's record on a query only. A setup neither sends them nor changes them.
constexpr EntryField kReported[] = {{kMemoryFrames, 132}, {kMemorySize, 136}, {kMemoryStart, 140}};
// Ties the literal offsets to the public record: three ints from byte 132 end at 144, its full
// size.
static_assert(offsetof(kx_jack_memory_info, frames) == 132 && sizeof(kx_jack_memory_info) == 144);

using MemoryBlock = core::Request<kMemorySetupBytes>;
// One entry for each of the KX_JACKS jacks has to fill the block exactly to its end, so a change
// to either size stops the build.
static_assert(kMemoryFirstEntry + KX_JACKS * kMemoryEntryWords == MemoryBlock::kWords);

// Handles three cases: a query into the caller's records, a setup from them, and a setup with no
// records, which asks for the default share. `reported` is assigned only once the board has
// accepted the request, so the caller must give it a value beforehand.
int memorysetup_request(kx_handle kx, int bquery, void **info, int njacks, int *pjacks,
                        int &reported)
{
    if (bquery && !info)
        return KX_ERROR_BUFFER_NULL;
    // The cast turns a negative count into a very large one, so a single comparison refuses both
    // ends of the range.
    if (static_cast<unsigned>(njacks) > KX_JACKS)
        return KX_ERROR_JACK_INVALID;
    MemoryBlock block;
    block[kMemorySetupQuery] = static_cast<uint32_t>(bquery);
    block[kMemorySetupJacks] = static_cast<uint32_t>(njacks);
    auto entry = [&block](size_t jack, size_t word) -> uint32_t & {
        return block[memory_entry_word(jack, word)];
    };
    if (!bquery && info) {
        for (int jack = 0; jack < njacks; ++jack) {
            // Found before the send, so a null record in a setup leaves the board unchanged.
            if (!info[jack])
                return KX_ERROR_BUFFER_NULL;
            for (EntryField field : kExchanged)
                entry(jack, field.word) =
                    static_cast<uint32_t>(record_field(info[jack], field.offset));
            // A detail line beside the call's own, under its category alone.
            KX_TRACE_DETAIL(kx, KX_TRACE_SETUP, "kx_jack_memorysetup: setup jack:%d usage:%d %d\n",
                            jack, record_field(info[jack], 0), record_field(info[jack], 4));
        }
    } else if (!info) {
        // Reached only by a setup, since a query without records was refused above. It covers all
        // KX_JACKS entries, whatever `njacks` says.
        for (size_t jack = 0; jack < KX_JACKS; ++jack)
            entry(jack, kMemoryShare) = kMemoryDefaultShare;
    }
    int result = core::send(kx, command::kMemorySetup, block);
    if (result != KX_OK)
        return result;
    reported = block.signed_word(kMemorySetupJacks);
    // Gives the board's own count, even if it is larger than the number of records filled below.
    if (pjacks)
        *pjacks = reported;
    if (!info)
        return result;
    // The board may report more jacks than the caller has records for.
    int filled = std::clamp(reported, 0, njacks);
    // With njacks 4 and 8 jacks reported, records 0 to 3 are filled while *pjacks says 8. A
    // negative report fills none.
    for (int jack = 0; jack < filled; ++jack) {
        void *record = info[jack];
        // A setup has already checked its records, so this concerns queries. The records before
        // the null one have been filled by then.
        if (!record)
            return KX_ERROR_BUFFER_NULL;
        // Done after a setup as well, so the caller's record ends up with the values in the
        // board's answer, which may differ from those it asked for.
        for (EntryField field : kExchanged)
            set_record_field(record, field.offset, entry(jack, field.word));
        if (bquery)
            for (EntryField field : kReported)
                set_record_field(record, field.offset, entry(jack, field.word));
        // A detail line beside the call's own, under its category alone.
        KX_TRACE_DETAIL(kx, KX_TRACE_SETUP, "kx_jack_memorysetup: query jack:%d usage:%d %d\n",
                        jack, record_field(record, 0), record_field(record, 4));
    }
    return result;
}

int jack_memorysetup_body(kx_handle kx, int bquery, void **info, int njacks, int *pjacks, int flags)
{
    // Starts as the caller's count, which is what the trace shows when the request fails before
    // the board's number is known.
    int reported = njacks;
    int result = memorysetup_request(kx, bquery, info, njacks, pjacks, reported);
    KX_TRACE(kx, KX_TRACE_SETUP, result,
             "kx_jack_memorysetup(kx,bquery=%d,info=%p,njacks=%d,*pjacks=%d,flags=%d) = %s\n",
             bquery, static_cast<void *>(info), njacks, reported, flags, diag::text(result));
    return result;
}

const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_jack_option_set, jack_option_set_body),
    KX_BACKEND_SAME(kx_jack_option_get, jack_option_get_body),
    KX_BACKEND_SAME(kx_jack_query, jack_query_body),
    KX_BACKEND_SAME(kx_jack_find, jack_find_body),
    KX_BACKEND_SAME(kx_jack_assign, jack_assign_body),
    KX_BACKEND_SAME(kx_jack_status, jack_status_body),
    KX_BACKEND_SAME(kx_jack_memorysetup, jack_memorysetup_body),
};

} // namespace

} // namespace kx::control

using namespace kx::control;

extern "C" KX_API int kx_jack_option_set(kx_handle kx, int jack, int option, int value)
{
    return KX_FRAME(kx_jack_option_set, jack_option_set_body, kx, jack, option, value);
}

extern "C" KX_API int kx_jack_option_get(kx_handle kx, int jack, int option, int *pvalue)
{
    return KX_FRAME(kx_jack_option_get, jack_option_get_body, kx, jack, option, pvalue);
}

extern "C" KX_API int kx_jack_query(kx_handle kx, int jack, int query, int arg, int *pvalue)
{
    return KX_FRAME(kx_jack_query, jack_query_body, kx, jack, query, arg, pvalue);
}

// `string` is both input and output: it holds the name to look for when `jack` is -1, and receives
// the name from the answer in either case. `size` is its full capacity, including the terminating
// zero.
extern "C" KX_API int kx_jack_find(kx_handle kx, int jack, char *string, int size, int *pvalue)
{
    return KX_FRAME(kx_jack_find, jack_find_body, kx, jack, string, size, pvalue);
}

extern "C" KX_API int kx_jack_assign(kx_handle kx, int jack, int channel)
{
    return KX_FRAME(kx_jack_assign, jack_assign_body, kx, jack, channel);
}

extern "C" KX_API int kx_jack_status(kx_handle kx, int jack, void *pinfo)
{
    return KX_FRAME(kx_jack_status, jack_status_body, kx, jack, pinfo);
}

extern "C" KX_API int kx_jack_matrix(kx_handle kx, int jack, int bquery, int version, int size,
                                     double *pvalue)
{
    return KX_FRAME(kx_jack_matrix, jack_matrix_body, kx, jack, bquery, version, size, pvalue);
}

// `info` is an array of `njacks` pointers, each to one record, not an array of records. It may be
// null for a setup but not for a query. `flags` only appears in the trace.
extern "C" KX_API int kx_jack_memorysetup(kx_handle kx, int bquery, void **info, int njacks,
                                          int *pjacks, int flags)
{
    return KX_FRAME(kx_jack_memorysetup, jack_memorysetup_body, kx, bquery, info, njacks, pjacks,
                    flags);
}
