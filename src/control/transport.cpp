// Video mode, sync and the transport commands: presets, in and out points,
// pulldown, position and goto.
#include "control/protocol.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/transport.h"
#include "diag/trace.h"
#include "zaqoem/options.h"

namespace kx::control {

namespace {

using namespace protocol;

// Values of the command word inside a kTransport request. The enum keeps transport() from being
// called with a bare number, such as a frame, in the command's place.
enum class Transport : uint32_t {
    inpoint = kTransportInpoint,
    outpoint = kTransportOutpoint,
    go_to = kTransportGoto,
    repeat = kTransportRepeat,
    preset = kTransportPreset,
    // Base value for pulldown_backend_body, which adds cmd (0 to 2) to it to reach the other
    // pulldown commands.
    pulldown_startphase = kTransportPulldownStartPhase, // the second backend's pulldown commands
};

// Everything in a mode word except its audio bits, which videomode_body turns into options of
// their own.
constexpr uint32_t kVideoModeBits = ~(uint32_t{KX_MODE_AUDIOCHANNELS_MASK} | KX_MODE_AUDIO16BITS);

// Sends one command with its value. `extra` stays 0 except for the goto that position() sends,
// which carries its flags there. Signed arguments travel as their bit pattern, so -1 arrives as
// 0xffffffff.
int transport(kx_handle kx, Transport command, uint32_t value, uint32_t extra = 0)
{
    core::Request<kTransportBytes> block;
    block[kTransportCommand] = static_cast<uint32_t>(command);
    block[kTransportValue] = value;
    block[kTransportExtra] = extra;
    return core::send(kx, command::kTransport, block);
}

// The channel field holds a code, not a count, so it is compared under its mask and translated. A
// code without a case gives 0, which videomode_body passes on as the option's value.
int audio_channels(uint32_t mode)
{
    switch (mode & KX_MODE_AUDIOCHANNELS_MASK) {
    case KX_MODE_AUDIOCHANNELS_6: return 6;
    case KX_MODE_AUDIOCHANNELS_1: return 1;
    case KX_MODE_AUDIOCHANNELS_8: return 8;
    case KX_MODE_AUDIOCHANNELS_2: return 2;
    case KX_MODE_AUDIOCHANNELS_4: return 4;
    }
    return 0;
}

// Splits one mode word into three options: the video bits, the channel count, and a sample size of
// 16 or 32 bits.
int videomode_body(kx_handle kx, int mode)
{
    uint32_t bits = static_cast<uint32_t>(mode);
    // All three are set even when one fails; the first failure counts.
    int results[] = {
        kx_option_set(kx, KX_OPTION_VIDEOMODE, static_cast<int>(bits & kVideoModeBits)),
        kx_option_set(kx, KX_OPTION_AUDIOCHANNELS, audio_channels(bits)),
        kx_option_set(kx, KX_OPTION_AUDIOBITS, (bits & KX_MODE_AUDIO16BITS) ? 16 : 32),
    };
    // Once an error is stored, later results no longer replace it: KX_OK, error A, error B returns
    // A.
    int result = KX_OK;
    for (int each : results)
        if (result == KX_OK)
            result = each;
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_videomode(kx,mode=%08x) = %s\n", bits,
             diag::text(result));
    return result;
}

// The value goes to the option as it is; no range is checked here, so a refusal can only come from
// kx_option_set.
int sync_body(kx_handle kx, int sync)
{
    int result = kx_option_set(kx, KX_OPTION_SYNCMODE, sync);
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_sync(kx,sync=%08x) = %s\n",
             static_cast<unsigned>(sync), diag::text(result));
    return result;
}

int sync_output_body(kx_handle kx, int sync)
{
    int result = kx_option_set(kx, KX_OPTION_SYNCOUT, sync);
    KX_TRACE(kx, KX_TRACE_SETUP, result, "kx_sync_output(kx,sync=%08x) = %s\n",
             static_cast<unsigned>(sync), diag::text(result));
    return result;
}

int preset_body(kx_handle kx, int preset)
{
    int result = transport(kx, Transport::preset, static_cast<uint32_t>(preset));
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_preset(kx,preset=%08x) = %s\n",
             static_cast<unsigned>(preset), diag::text(result));
    return result;
}

int inpoint_body(kx_handle kx, int inpoint)
{
    int result = transport(kx, Transport::inpoint, static_cast<uint32_t>(inpoint));
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_inpoint(kx,inpoint=%d) = %s\n", inpoint,
             diag::text(result));
    return result;
}

int outpoint_body(kx_handle kx, int outpoint)
{
    int result = transport(kx, Transport::outpoint, static_cast<uint32_t>(outpoint));
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_outpoint(kx,outpoint=%d) = %s\n", outpoint,
             diag::text(result));
    return result;
}

// Indexed by the cmd argument of kx_pulldown, so the order is part of the interface: 0 is the
// start phase, 1 the LTC start, 2 the VTR timecode start.
constexpr int kPulldownOptions[] = {KX_OPTION_PULLDOWN_STARTPHASE, KX_OPTION_PULLDOWN_STARTLTC,
                                    KX_OPTION_PULLDOWN_STARTVTRTC};

// Must hold before cmd is used as an index or added to the command base. The lower bound matters
// because cmd is signed.
bool is_pulldown_command(int cmd)
{
    return cmd >= 0 && cmd < static_cast<int>(std::size(kPulldownOptions));
}

void trace_pulldown(kx_handle kx, int result, int cmd, int param)
{
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_pulldown(kx,cmd=%d,param=%d) = %s\n", cmd, param,
             diag::text(result));
}

// Direct-mode version: each command becomes an option. The conditional reads the table only after
// the range check, and a cmd of 3 returns KX_ERROR_PARAMETER with nothing set.
int pulldown_body(kx_handle kx, int cmd, int param)
{
    int result = is_pulldown_command(cmd) ? kx_option_set(kx, kPulldownOptions[cmd], param)
                                          : KX_ERROR_PARAMETER;
    trace_pulldown(kx, result, cmd, param);
    return result;
}

// The second backend sends the pulldown commands to the transport itself.
int pulldown_backend_body(kx_handle kx, int cmd, int param)
{
    // Stays the result when cmd is out of range, in which case nothing is sent but the call is
    // still traced.
    int result = KX_ERROR_PARAMETER;
    if (is_pulldown_command(cmd)) {
        // Depends on the three pulldown commands being numbered consecutively in the order of
        // kPulldownOptions: cmd 2 becomes the base plus 2.
        auto command = static_cast<Transport>(
            static_cast<uint32_t>(Transport::pulldown_startphase) + static_cast<uint32_t>(cmd));
        result = transport(kx, command, static_cast<uint32_t>(param));
    }
    trace_pulldown(kx, result, cmd, param);
    return result;
}

// Takes two requests, the goto and then the repeat value. If the goto fails, no repeat is sent; if
// the repeat fails, its error is returned although the goto has already been accepted.
int position(kx_handle kx, int frame, int repeat, int flags)
{
    int result =
        transport(kx, Transport::go_to, static_cast<uint32_t>(frame), static_cast<uint32_t>(flags));
    if (result != KX_OK)
        return result;
    return transport(kx, Transport::repeat, static_cast<uint32_t>(repeat));
}

// `field` appears only in the trace; the requests carry the frame, the flags and the repeat value.
int position_body(kx_handle kx, int frame, int field, int repeat, int flags)
{
    int result = position(kx, frame, repeat, flags);
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result,
             "kx_position(kx,frame=%d,field=%d,repeat=%d,flags=%d) = %s\n", frame, field, repeat,
             flags, diag::text(result));
    return result;
}

// Sends the same goto command as position(), but with flags of 0 and without a repeat request
// after it.
int goto_body(kx_handle kx, int frame)
{
    int result = transport(kx, Transport::go_to, static_cast<uint32_t>(frame));
    KX_TRACE(kx, KX_TRACE_TRANSPORT, result, "kx_goto(kx,frame=%d) = %s\n", frame,
             diag::text(result));
    return result;
}

// kx_pulldown is the one row with a body of its own; the others run the direct-mode body behind
// the backend's magic check.
const core::BackendRegistration rows{
    KX_BACKEND_SAME(kx_videomode, videomode_body),
    KX_BACKEND_SAME(kx_sync, sync_body),
    KX_BACKEND_SAME(kx_sync_output, sync_output_body),
    KX_BACKEND_SAME(kx_preset, preset_body),
    KX_BACKEND_SAME(kx_inpoint, inpoint_body),
    KX_BACKEND_SAME(kx_outpoint, outpoint_body),
    KX_BACKEND_ROW(kx_pulldown, &core::SecondBackend<pulldown_backend_body>::entry),
    KX_BACKEND_SAME(kx_position, position_body),
    KX_BACKEND_SAME(kx_goto, goto_body),
};

} // namespace

} // namespace kx::control

using namespace kx::control;

extern "C" KX_API int kx_videomode(kx_handle kx, int mode)
{
    return KX_FRAME(kx_videomode, videomode_body, kx, mode);
}
extern "C" KX_API int kx_sync(kx_handle kx, int sync)
{
    return KX_FRAME(kx_sync, sync_body, kx, sync);
}
extern "C" KX_API int kx_sync_output(kx_handle kx, int sync)
{
    return KX_FRAME(kx_sync_output, sync_output_body, kx, sync);
}
extern "C" KX_API int kx_preset(kx_handle kx, int preset)
{
    return KX_FRAME(kx_preset, preset_body, kx, preset);
}
extern "C" KX_API int kx_inpoint(kx_handle kx, int inpoint)
{
    return KX_FRAME(kx_inpoint, inpoint_body, kx, inpoint);
}
extern "C" KX_API int kx_outpoint(kx_handle kx, int outpoint)
{
    return KX_FRAME(kx_outpoint, outpoint_body, kx, outpoint);
}
// The handle's mode picks the route: direct handles set an option through pulldown_body, while
// backend handles go to the slot, where pulldown_backend_body sends a transport command.
extern "C" KX_API int kx_pulldown(kx_handle kx, int cmd, int param)
{
    return KX_FRAME(kx_pulldown, pulldown_body, kx, cmd, param);
}
extern "C" KX_API int kx_position(kx_handle kx, int frame, int field, int repeat, int flags)
{
    return KX_FRAME(kx_position, position_body, kx, frame, field, repeat, flags);
}
extern "C" KX_API int kx_goto(kx_handle kx, int frame)
{
    return KX_FRAME(kx_goto, goto_body, kx, frame);
}
