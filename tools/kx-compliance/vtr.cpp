// The VTR behind the master port: commands answered, the status request's
// modes as the library's edit sequences poll them, the tape moving.
#include "compliance.h"

#include "core/commands.h"
#include "vtr/protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace compliance {

namespace {

namespace protocol = kx::vtr::protocol;

// How long a wait for the VTR may take, in fields of the board's clock.
constexpr int kMostFields = 600;

// The VTR status request (command 26), as the play and record sequences
// send it.
struct VtrStatus {
    int result = KX_OK;
    uint32_t flags = 0, error = 0, timecode = 0, mode = 0, edit_tick = 0;
};

VtrStatus vtr_status(kx_handle kx)
{
    namespace words = protocol::status;
    uint32_t block[words::kBytes / 4] = {};
    block[0] = sizeof block;
    block[1] = KX_BLOCK_MARKER;
    VtrStatus status;
    status.result = tq_driver_call(kx, kx::command::kVtrStatus, block);
    status.flags = block[words::kState];
    status.error = block[words::kError];
    status.timecode = block[words::kTimecode];
    status.mode = block[words::kMode];
    status.edit_tick = block[words::kEditTick];
    return status;
}

std::string timecode_text(uint32_t tc)
{
    char text[64] = {};
    kx_tc2asc(nullptr, static_cast<int>(tc), text, sizeof text);
    return text;
}

// What a status says that the library treats as the VTR's failure.
std::string status_fault(const VtrStatus &status)
{
    if (status.result != KX_OK)
        return failed("the VTR status request", status.result);
    if (status.error != 0)
        return "the VTR reports " + error_name(static_cast<int>(status.error));
    return "";
}

// The first command of a check: a board with no VTR on its master port
// cannot show what its driver would answer.
Outcome first_command_failed(const char *call, int code)
{
    if (code == KX_ERROR_VTR_OFFLINE)
        return unsupported(std::string(call) + ": no VTR on the master port (KX_ERROR_VTR_OFFLINE)");
    return first_call_failed(call, code);
}

// The next field of the board's clock, so that polls follow board time.
void next_field(kx_handle kx) { kx_vsyncwait(kx, KX_VSYNC_OUTPUT, nullptr); }

// Stops the tape when a check ends, however it ends.
struct StopAtEnd {
    kx_handle kx;
    ~StopAtEnd() { kx_vtrmaster(kx, KX_MASTER_STOP, 0); }
};

// Stop and play are answered, the status reports the VTR online in the
// mode commanded, and its timecode runs while it plays.
Outcome vtr_transport(Board &board)
{
    int result = kx_vtrmaster(board.kx, KX_MASTER_STOP, 0);
    if (result != KX_OK)
        return first_command_failed("kx_vtrmaster(KX_MASTER_STOP)", result);
    VtrStatus status = vtr_status(board.kx);
    if (std::string fault = status_fault(status); !fault.empty())
        return fail(fault);
    if (!(status.flags & 0x2))
        return fail("the VTR status reports the VTR offline");
    if (status.mode != protocol::kModeStop)
        return fail(text("mode %lld after a stop", status.mode));
    if ((result = kx_vtrmaster(board.kx, KX_MASTER_PLAY, 0)) != KX_OK)
        return fail(failed("kx_vtrmaster(KX_MASTER_PLAY)", result));
    StopAtEnd stop{board.kx};
    uint32_t first = 0;
    bool playing = false;
    for (int field = 0; field < kMostFields; ++field, next_field(board.kx)) {
        status = vtr_status(board.kx);
        if (std::string fault = status_fault(status); !fault.empty())
            return fail(fault);
        if (status.mode == protocol::kModePlay && !playing) {
            playing = true;
            first = status.timecode;
        } else if (playing && status.mode != protocol::kModePlay) {
            return fail(text("mode %lld while playing", status.mode));
        } else if (playing && status.timecode != first) {
            return pass("stopped and played; timecode ran from " + timecode_text(first) + " to " +
                        timecode_text(status.timecode));
        }
    }
    return fail(playing ? "the tape did not move: the timecode stayed at " + timecode_text(first)
                        : text("the VTR did not play: mode %lld", status.mode));
}

// Polls the VTR status until `done` says so; the first fault, or a note of
// the modes left when the fields ran out.
template <typename Done>
std::string poll_until(kx_handle kx, Done done, VtrStatus &status, std::vector<uint32_t> &modes)
{
    for (int field = 0; field < kMostFields; ++field) {
        status = vtr_status(kx);
        if (std::string fault = status_fault(status); !fault.empty())
            return fault;
        if (modes.empty() || modes.back() != status.mode)
            modes.push_back(status.mode);
        if (done(status))
            return "";
        next_field(kx);
    }
    return "timed out";
}

std::string modes_text(const std::vector<uint32_t> &modes)
{
    std::string out;
    if (modes.empty())
        return "none";
    for (uint32_t mode : modes)
        out += (out.empty() ? "" : ",") + std::to_string(mode);
    return out;
}

// A preroll locates the preroll point and parks there (mode 14, where the
// library's preroll ends), and a preview edit runs through the edit modes
// that keep the library waiting and then ends.
Outcome vtr_edit(Board &board)
{
    int result = kx_vtrmaster(board.kx, KX_MASTER_STOP, 0);
    if (result != KX_OK)
        return first_command_failed("kx_vtrmaster(KX_MASTER_STOP)", result);
    // The preroll and postroll settings, put back (and the tape stopped)
    // when the check ends.
    struct Settings {
        kx_handle kx;
        int preroll = 0, postroll = 0;
        ~Settings()
        {
            kx_vtrmaster(kx, KX_MASTER_STOP, 0);
            kx_vtrmaster(kx, KX_MASTER_PREROLL, preroll);
            kx_vtrmaster(kx, KX_MASTER_POSTROLL, postroll);
        }
    };
    int preroll = 0, postroll = 0;
    if ((result = kx_vtrmaster_get(board.kx, KX_MASTER_PREROLL, &preroll)) != KX_OK ||
        (result = kx_vtrmaster_get(board.kx, KX_MASTER_POSTROLL, &postroll)) != KX_OK)
        return fail(failed("kx_vtrmaster_get(preroll, postroll)", result));
    Settings settings{board.kx, preroll, postroll};
    // A short edit: 10 frames of preroll, 10 of edit, 5 of postroll.
    constexpr int kFramesOf = 10;
    const unsigned inpoint = 0x00002000; // 00:00:20:00
    if ((result = kx_vtrmaster(board.kx, KX_MASTER_PREROLL, kFramesOf)) != KX_OK ||
        (result = kx_vtrmaster(board.kx, KX_MASTER_POSTROLL, 5)) != KX_OK ||
        (result = kx_vtrmaster(board.kx, KX_MASTER_INPOINT, static_cast<int>(inpoint))) != KX_OK ||
        (result = kx_vtrmaster(board.kx, KX_MASTER_NFRAMES, kFramesOf)) != KX_OK ||
        (result = kx_vtrmaster(board.kx, protocol::kOpcodePrerollLength, kFramesOf)) != KX_OK)
        return fail(failed("kx_vtrmaster(preroll)", result));
    std::vector<uint32_t> cue;
    VtrStatus status;
    std::string fault = poll_until(
        board.kx, [](const VtrStatus &s) { return s.mode == protocol::kModeReady; }, status, cue);
    if (!fault.empty())
        return fail("the preroll did not park (modes seen: " + modes_text(cue) + "): " + fault);
    if ((result = kx_vtrmaster(board.kx, KX_MASTER_PREVIEW, kFramesOf)) != KX_OK)
        return fail(failed("kx_vtrmaster(KX_MASTER_PREVIEW)", result));
    std::vector<uint32_t> edit;
    bool ran = false;
    uint32_t edit_tick = 0;
    fault = poll_until(
        board.kx,
        [&](const VtrStatus &s) {
            edit_tick = edit_tick ? edit_tick : s.edit_tick;
            ran = ran || protocol::edit_running(s.mode);
            return ran && !protocol::edit_running(s.mode);
        },
        status, edit);
    if (!fault.empty())
        return fail("the preview edit did not end (modes " + modes_text(edit) + "): " + fault);
    if (edit_tick == 0)
        return fail("the edit ran without an edit tick");
    return pass("preroll modes " + modes_text(cue) + ", preview modes " + modes_text(edit));
}

} // namespace

void add_vtr_checks(std::vector<Check> &checks)
{
    checks.insert(checks.end(), {
                                    {"vtr.transport", vtr_transport},
                                    {"vtr.edit", vtr_edit},
                                });
}

} // namespace compliance
