// The audio API. Its requests go to the audio channel, which this library
// does not have: every call that passes its checks answers 3. There is no
// second-backend form, so a handle in backend mode gets 3 as well.
#include "control/names.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/request.h"
#include "diag/trace.h"
#include "fifo/protocol.h"
#include "zaqoem/audio.h"
#include "zaqoem/core.h"

namespace kx::fifo {

namespace {

using namespace protocol::audio;
using AudioBlock = core::Request<kAudioBytes>;
// The longest pattern that kx_audio_syncpattern accepts must fit behind kPatternFirst, or its copy
// loop would write past the block.
static_assert(kPatternFirst + KX_AUDIO_SYNCPATTERN_MAX <= AudioBlock::kWords);

// The handle checks of the audio API. `arguments_valid` is checked after
// the NULL handle and before everything else, without a trace.
template <typename Body>
int audio_frame(kx_handle kx, bool arguments_valid, Body &&body)
{
    // The order of these checks decides which code a caller sees when several things are wrong.
    // Refusals here return before the body runs, and as the bodies do the tracing, none of them
    // leaves a trace line.
    if (!kx)
        return KX_ERROR_KXNULL;
    if (!arguments_valid)
        return KX_ERROR_PARAMETER;
    // The use object lives until this function returns, so it spans the whole body, including the
    // request and its trace.
    const core::HandleUse use(kx);
    if (!use)
        return KX_ERROR_KXMAGIC;
    // Tested ahead of the direct check, so that a backend handle is told the call is not
    // implemented instead of being reported as a bad handle.
    if (core::is_backend_magic(kx))
        return KX_ERROR_NOTIMPLEMENTED;
    if (!core::is_direct_magic(kx))
        return KX_ERROR_KXMAGIC;
    return body();
}

// Request and answer share one block: the getters read their results from the same words after
// this returns, so the block must outlive the call.
int send(kx_handle kx, unsigned command, AudioBlock &block)
{
    return tq_audiodriver_call(kx, static_cast<int>(command), block.data());
}

// A 64-bit address travels as two 32-bit words: 0x123456789 splits into low 0x23456789 and high
// 0x1.
uint32_t low(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t high(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

// Shared by the get and put calls, which differ only in command and trace name. The address must
// be nonzero and the size positive, while spc and mc need only be nonzero, so a negative count is
// passed on as its 32-bit pattern.
int samples(kx_handle kx, unsigned command, const char *name, uint64_t addr, int size, int spc,
            int mc)
{
    return audio_frame(kx, addr && size > 0 && spc && mc, [&] {
        AudioBlock block;
        block[kAddressLow] = low(addr);
        block[kAddressHigh] = high(addr);
        block[kSize] = static_cast<uint32_t>(size);
        block[kSamplesPerChannel] = static_cast<uint32_t>(spc);
        block[kChannels] = static_cast<uint32_t>(mc);
        int result = send(kx, command, block);
        KX_TRACE(kx, KX_TRACE_SETUP, result, "%s(kx,spc=%d,mc=%d,addr=%08x%08x/%d) = %s\n", name,
                 spc, mc, high(addr), low(addr), size, diag::text(result));
        return result;
    });
}

// The calls that name one input.
int input_request(kx_handle kx, unsigned command, const char *name, const char *argument, int input)
{
    // The input number is not range-checked here; a value of -1 goes out as 0xffffffff.
    return audio_frame(kx, true, [&] {
        AudioBlock block;
        block[kInput] = static_cast<uint32_t>(input);
        int result = send(kx, command, block);
        KX_TRACE(kx, KX_TRACE_SETUP, result, "%s(kx,%s=%d) = %s\n", name, argument, input,
                 diag::text(result));
        return result;
    });
}

} // namespace

} // namespace kx::fifo

using namespace kx;
using namespace kx::fifo;

extern "C" KX_API int kx_audio_option_set(kx_handle kx, int option, int value)
{
    // Neither option nor value is checked on this side, hence the constant true; only the handle
    // can be refused before the request is sent.
    return audio_frame(kx, true, [&] {
        AudioBlock block;
        block[kOption] = static_cast<uint32_t>(option);
        block[kOptionValue] = static_cast<uint32_t>(value);
        int result = send(kx, command::audio::kOptionSet, block);
        KX_TRACE(kx, KX_TRACE_SETUP, result,
                 "kx_audio_option_set(kx,option=%d/%s,value=%08x/%d) = %s\n", option,
                 control::option_name(option), static_cast<unsigned>(value), value,
                 diag::text(result));
        return result;
    });
}

// The value is the channel's answer, handed out on success only.
extern "C" KX_API int kx_audio_option_get(kx_handle kx, int option, int *pvalue)
{
    return audio_frame(kx, true, [&] {
        AudioBlock block;
        block[kOption] = static_cast<uint32_t>(option);
        int result = send(kx, command::audio::kOptionGet, block);
        // Read whatever the result was, because the trace line prints it too; on failure the
        // traced value is just what the block holds, and the caller's variable keeps its old
        // content.
        int value = block.signed_word(kOptionValue);
        // A null pvalue is accepted: the request is still sent and its result returned, only the
        // value is dropped.
        if (result == KX_OK && pvalue)
            *pvalue = value;
        KX_TRACE(kx, KX_TRACE_SETUP, result,
                 "kx_audio_option_get(kx,option=%d/%s,value=%08x/%d) = %s\n", option,
                 control::option_name(option), static_cast<unsigned>(value), value,
                 diag::text(result));
        return result;
    });
}

extern "C" KX_API int kx_audio_wait(kx_handle kx, int input)
{
    return input_request(kx, command::audio::kWait, "kx_audio_wait", "input", input);
}

extern "C" KX_API int kx_audio_cancelwait(kx_handle kx, int input)
{
    return input_request(kx, command::audio::kCancelWait, "kx_audio_cancelwait", "input", input);
}

extern "C" KX_API int kx_audio_release_dma_addr(kx_handle kx, int binput)
{
    // The binput number goes into the same kInput word as the input of the wait calls; only the
    // trace labels it differently.
    return input_request(kx, command::audio::kReleaseDmaAddr, "kx_audio_release_dma_addr", "binput",
                         binput);
}

extern "C" KX_API int kx_audio_get_samples(kx_handle kx, uint64_t addr, int size, int spc, int mc)
{
    return samples(kx, command::audio::kGetSamples, "kx_audio_get_samples", addr, size, spc, mc);
}

extern "C" KX_API int kx_audio_put_samples(kx_handle kx, uint64_t addr, int size, int spc, int mc)
{
    return samples(kx, command::audio::kPutSamples, "kx_audio_put_samples", addr, size, spc, mc);
}

// The address, size and info are the channel's answer, handed out on
// success only.
extern "C" KX_API int kx_audio_get_dma_addr(kx_handle kx, uint64_t *addr, int *size, int spc,
                                            int mc, int value, int *info)
{
    // The addr and size pointers are required because both are written on success without a
    // further test. The info pointer is optional, and value is forwarded unchecked.
    return audio_frame(kx, addr && size && spc && mc, [&] {
        AudioBlock block;
        block[kDmaSamplesPerChannel] = static_cast<uint32_t>(spc);
        block[kDmaChannels] = static_cast<uint32_t>(mc);
        block[kDmaValue] = static_cast<uint32_t>(value);
        int result = send(kx, command::audio::kGetDmaAddr, block);
        // The high word is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 0x1 and low 0x80000000 give 0x180000000.
        if (result == KX_OK) {
            *addr = static_cast<uint64_t>(block[kDmaAddressHigh]) << 32 | block[kDmaAddressLow];
            *size = block.signed_word(kDmaSize);
            if (info)
                *info = block.signed_word(kDmaInfo);
        }
        KX_TRACE(kx, KX_TRACE_SETUP, result,
                 "kx_audio_get_dma_addr(kx,spc=%d,mc=%d,value=%d) = %s\n", spc, mc, value,
                 diag::text(result));
        return result;
    });
}

extern "C" KX_API int kx_audio_syncpattern(kx_handle kx, int count, const int32_t *pattern)
{
    // Worked out before the handle is looked at, but a NULL handle still wins because audio_frame
    // tests it first. The pattern is only compared with null here; its elements are read in the
    // body, once count is known to lie between 1 and KX_AUDIO_SYNCPATTERN_MAX.
    bool valid = pattern && count >= 1 && count <= KX_AUDIO_SYNCPATTERN_MAX;
    return audio_frame(kx, valid, [&] {
        AudioBlock block;
        block[kPatternCount] = static_cast<uint32_t>(count);
        // Elements are copied in order, one per word, with negative values keeping their bit
        // pattern.
        for (int i = 0; i < count; ++i)
            block[kPatternFirst + static_cast<size_t>(i)] = static_cast<uint32_t>(pattern[i]);
        int result = send(kx, command::audio::kSyncPattern, block);
        KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_audio_syncpattern(kx,count=%d) = %s\n", count,
                 diag::text(result));
        return result;
    });
}
