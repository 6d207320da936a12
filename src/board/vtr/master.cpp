// The virtual board as the master of the VTR: master commands and values
// (command 71, operations 7 and 6), the VTR information (24), raw protocol
// commands (103) and the VTR status (26). Every command goes to the VTR as
// 9-pin blocks on the master's port.
#include "board/clock.h"
#include "board/control/options.h"
#include "board/vtr/vtr.h"
#include "vtr/protocol.h"
#include "zaqoem/options.h"
#include "zaqoem/vtr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx::board {

namespace {

using ninepin::Message;
namespace protocol = vtr::protocol;
namespace status = protocol::status;
namespace info = protocol::info;
namespace raw = protocol::raw;

// A locate that has not ended after this long has failed.
constexpr uint64_t kLocateLimitNs = 10'000'000'000;
// Preroll and postroll when the settings are 0, in seconds.
constexpr uint32_t kDefaultPrerollSeconds = 3;
// A default is in seconds and a setting in frames; seconds_or_setting() converts the default at
// the current frame rate.
constexpr uint32_t kDefaultPostrollSeconds = 1;

// The master settings that are also options.
struct SettingOption {
    int32_t opcode;
    unsigned option;
};
// A setting with a row here has no copy of its own: it is read from and written to the board
// options, so a value set as an option is also what the master uses. Opcodes without a row keep
// their value in master.values.
constexpr SettingOption kSettingOptions[] = {
    {KX_MASTER_PREROLL, KX_OPTION_VTRMASTER_PREROLL},
    {KX_MASTER_POSTROLL, KX_OPTION_VTRMASTER_POSTROLL},
    {KX_MASTER_EDITLAG, KX_OPTION_VTRMASTER_EDITLAG},
    {KX_MASTER_TIMECODE, KX_OPTION_VTRMASTER_TCTYPE},
    {KX_MASTER_TOLERANCE, KX_OPTION_VTRMASTER_TOLERANCE},
    {KX_MASTER_FLAG, KX_OPTION_VTRMASTER_FLAGS},
};

const SettingOption *setting_option(int32_t opcode)
{
    for (const SettingOption &row : kSettingOptions)
        if (row.opcode == opcode)
            return &row;
    return nullptr;
}

// Reads one setting from wherever it lives. An opcode without a row is used as the index into
// master.values, so it must lie between 0 and KX_MASTER_AUTOEDITONOFF; master_get() tests that
// first and the other callers pass constants.
int32_t setting(const Card &card, int32_t opcode)
{
    if (const SettingOption *row = setting_option(opcode))
        return static_cast<int32_t>(option_value(card.state, row->option));
    return card.state.vtr.master.values[opcode];
}

using ninepin::timecode_message;

Message message(uint32_t code, std::initializer_list<uint8_t> data = {})
{
    return ninepin::make(code, data);
}

// Sends a command to the VTR: the master's error for what came back.
int send(Card &card, const Message &command, Message *answer = nullptr,
         int silent = KX_ERROR_VTR_NOACK)
{
    Message reply;
    switch (line_exchange(card, master_port(card), command, reply)) {
    case Exchange::nobody: return KX_ERROR_VTR_OFFLINE;
    // What silence means depends on what was asked: poll() passes its own errors for a missing
    // status and a missing timecode, while plain transport commands keep the default.
    case Exchange::no_answer: return silent;
    case Exchange::answered: break;
    }
    // Any reply but a NAK counts as success. A caller that needs a certain reply code has to
    // compare it itself, as poll() does with the time reply.
    if (reply.code == ninepin::kNak)
        return KX_ERROR_VTR_NAK;
    if (answer)
        *answer = reply;
    return KX_OK;
}

// The 9-pin speed byte nearest to a 16.16 speed (its magnitude).
uint8_t speed_byte(int32_t speed)
{
    if (speed == 0)
        return 0;
    // Inverts the speed curve 10^(s/32 - 2). Play speed has ratio 1 and gives 32 * (0 + 2) = 64;
    // half speed gives 32 * 1.699 = 54.4, rounded to 54.
    double ratio = std::fabs(static_cast<double>(speed)) / kPlaySpeed;
    double value = std::round(32.0 * (std::log10(ratio) + 2.0));
    // The lower bound is 1 because byte 0 means still: a very slow speed must not turn into a
    // stop.
    return static_cast<uint8_t>(std::clamp(value, 1.0, 255.0));
}

int speed_command(Card &card, uint32_t forward_code, int32_t speed)
{
    // The speed byte holds only a magnitude, so the direction travels in the code: jog is 0x211
    // forward and 0x221 in reverse.
    uint32_t code = speed < 0 ? forward_code + 0x10 : forward_code;
    return send(card, message(code, {speed_byte(speed)}));
}

// Only the success of the conversion matters here; the frame number it yields is dropped. The
// answer depends on the current video mode, so a timecode accepted now can be invalid after a mode
// change.
bool valid_timecode(const Card &card, uint32_t tc)
{
    int64_t frames;
    const RasterInfo &raster = current_raster(card.state);
    return timecode_frames(tc, raster.fps, raster.fractional, frames);
}

int locate_frames(Card &card, int64_t frames)
{
    const RasterInfo &raster = current_raster(card.state);
    return send(card,
                timecode_message(0x231, frames_timecode(frames, raster.fps, raster.fractional)));
}

uint32_t seconds_or_setting(const Card &card, int32_t opcode, uint32_t seconds)
{
    // Settings count frames, and zero or a negative value selects the default. At 25 frames per
    // second a default of 3 seconds becomes 75 frames.
    int32_t frames = setting(card, opcode);
    return frames > 0 ? static_cast<uint32_t>(frames) : seconds * current_raster(card.state).fps;
}

// The first tick that begins at or after board time `ns`.
uint64_t tick_of_time(Card &card, uint64_t ns)
{
    uint64_t now = current_tick(card);
    uint64_t start = tick_time_ns(card, now);
    // A time that is already past, or falls exactly on the start of the current tick, maps to the
    // current tick and never to an earlier one. This also keeps the unsigned subtraction below
    // from wrapping.
    if (ns <= start)
        return now;
    uint64_t period = field_period_ns(card);
    // Rounds up to whole ticks: with a period of 16 units, a time 17 units after the start gives
    // (17 + 15) / 16 = 2 ticks from now.
    return now + (ns - start + period - 1) / period;
}

// Starts an edit: the VTR rolls from where it is (the preroll point) to the
// in point, then edits up to the out point (`value` frames from the in
// point when they are given).
int start_edit(Card &card, int32_t opcode, int32_t value)
{
    VtrState &vtr = card.state.vtr;
    DeckState &deck = vtr.deck;
    int64_t in;
    const RasterInfo &raster = current_raster(card.state);
    // An in point that is no timecode at this frame rate (set by a raw
    // command, or before the video mode changed) is none.
    if (!deck.in_set || !timecode_frames(deck.inpoint, raster.fps, raster.fractional, in))
        return KX_ERROR_VTR_EDIT;
    // Without a positive length the out point already held by the VTR stays in force.
    if (value > 0) {
        int result = send(card, timecode_message(0x415, frames_timecode(in + value, raster.fps,
                                                                        raster.fractional)));
        if (result != KX_OK)
            return result;
    }
    // The postroll goes straight into the deck state, not over the line, and is written before the
    // edit command so that it is in place when the edit starts.
    deck.postroll_frames = seconds_or_setting(card, KX_MASTER_POSTROLL, kDefaultPostrollSeconds);
    // Output edits record on tape; the board records what the VTR plays, a
    // preview or review only plays.
    uint32_t code = 0x240;
    if (opcode == KX_MASTER_AUTOEDIT || opcode == protocol::kOpcodeInsertEdit)
        code = 0x242;
    else if (opcode == KX_MASTER_REVIEW)
        code = 0x241;
    int result = send(card, message(code));
    if (result != KX_OK)
        return result;
    // The master's edit state changes only once the VTR has accepted the command. A refused edit
    // returns above and leaves the mode reported by vtr_mode() as it was.
    MasterState &master = vtr.master;
    master.editing = 1;
    // vtr_mode() looks at prerolling before editing, so a flag left set from the cue-up would hide
    // the phases of this edit.
    master.prerolling = 0;
    master.edit_opcode = static_cast<uint32_t>(opcode);
    // A tape already past the in point edits from now.
    DeckTime time = deck_time(card);
    uint64_t at = deck_position(deck, time) >= in * kFrameUnits
                      ? time.now_ns
                      : deck_time_at(deck, time, in * kFrameUnits);
    uint32_t lag = static_cast<uint32_t>(setting(card, KX_MASTER_EDITLAG));
    // The edit lag is in frames and ticks are fields: a lag of 5 in a mode with two fields per
    // frame adds 10 ticks. A time of 0 means the tape never reaches the in point as it moves now,
    // and the edit tick is then 0 as well.
    master.edit_tick =
        at ? tick_of_time(card, at) + uint64_t{lag} * fields_per_frame(current_raster(card.state))
           : 0;
    return KX_OK;
}

// An edit is at most a day of tape long.
bool edit_length(const Card &card, int32_t frames)
{
    // At 25 frames per second the limit is 86400 * 25 = 2160000, and a length must stay below it.
    // Zero is allowed.
    return frames >= 0 && frames < int64_t{86400} * current_raster(card.state).fps;
}

// Locates the preroll point of an edit of `frames` frames from the in point.
int preroll(Card &card, int32_t frames)
{
    DeckState &deck = card.state.vtr.deck;
    const RasterInfo &raster = current_raster(card.state);
    int64_t in;
    // Both ends are checked before anything is sent, so a bad in point or length leaves the VTR
    // untouched.
    if (!deck.in_set || !edit_length(card, frames) ||
        !timecode_frames(deck.inpoint, raster.fps, raster.fractional, in))
        return KX_ERROR_PARAMETER;
    uint32_t preroll = seconds_or_setting(card, KX_MASTER_PREROLL, kDefaultPrerollSeconds);
    if (int failed = send(card, timecode_message(0x415, frames_timecode(in + frames, raster.fps,
                                                                        raster.fractional))))
        return failed;
    // The preroll length travels as a timecode too: 75 frames at 25 per second is sent as
    // 00:00:03:00. It has to arrive before 0x230, which starts the locate.
    if (int failed = send(card, timecode_message(0x431, frames_timecode(preroll, raster.fps,
                                                                        raster.fractional))))
        return failed;
    if (int failed = send(card, message(0x230)))
        return failed;
    MasterState &master = card.state.vtr.master;
    // Cueing up replaces any earlier edit: the old edit tick is cleared so that the status does
    // not keep announcing it.
    master.prerolling = 1;
    master.editing = 0;
    master.edit_tick = 0;
    // refresh() measures the age of the locate from this moment and compares it with
    // kLocateLimitNs.
    master.preroll_ns = board_time_ns(card);
    return KX_OK;
}

int set_command(Card &card, int32_t opcode, int32_t value)
{
    MasterState &master = card.state.vtr.master;
    // Timecodes and option values use the same 32 bits as an unsigned word; lengths, speeds and
    // steps use the signed `value`.
    auto tc = static_cast<uint32_t>(value);
    switch (opcode) {
    // Does nothing to the tape but still asks for one status byte, so it tells whether the VTR is
    // there.
    case KX_MASTER_NOP: return send(card, message(0x620, {0x01}), nullptr, KX_ERROR_VTR_NOSTATUS);
    case KX_MASTER_STOP: return send(card, message(0x200));
    case KX_MASTER_EJECT: return send(card, message(0x20f));
    case KX_MASTER_RECORD: return send(card, message(0x202));
    case KX_MASTER_PLAY: return send(card, message(0x201));
    case KX_MASTER_FORWARD: return send(card, message(0x210));
    case KX_MASTER_REWIND: return send(card, message(0x220));
    case KX_MASTER_STANDBY: return send(card, message(0x205));
    case KX_MASTER_STBOFF: return send(card, message(0x204));
    // Pause is a jog with speed byte 0, which holds the tape still.
    case KX_MASTER_PAUSE: return send(card, message(0x211, {0}));
    case KX_MASTER_JOG: return speed_command(card, 0x211, value);
    case KX_MASTER_VAR: return speed_command(card, 0x212, value);
    case KX_MASTER_SHUTTLE: return speed_command(card, 0x213, value);
    case KX_MASTER_GOTO:
        if (!valid_timecode(card, tc))
            return KX_ERROR_PARAMETER;
        return send(card, timecode_message(0x231, tc));
    case KX_MASTER_MOVETO:
        if (value < 0)
            return KX_ERROR_PARAMETER;
        return locate_frames(card, value);
    case KX_MASTER_STEP:
        // A step counts from the whole frame the tape is in: at position 10.5 the division gives
        // 10, so a step of -1 locates frame 9.
        return locate_frames(
            card, deck_position(card.state.vtr.deck, deck_time(card)) / kFrameUnits + value);
    case KX_MASTER_INPOINT:
    case KX_MASTER_OUTPOINT:
        if (!valid_timecode(card, tc))
            return KX_ERROR_PARAMETER;
        return send(card, timecode_message(opcode == KX_MASTER_INPOINT ? 0x414 : 0x415, tc));
    case KX_MASTER_NFRAMES:
        if (!edit_length(card, value))
            return KX_ERROR_PARAMETER;
        // The length is only stored for master_get() to return; nothing goes to the VTR.
        master.nframes = static_cast<uint32_t>(value);
        return KX_OK;
    case protocol::kOpcodePrerollLength: return preroll(card, value);
    case KX_MASTER_PREVIEW:
    case KX_MASTER_AUTOEDIT:
    case KX_MASTER_REVIEW:
    case protocol::kOpcodeRecordEdit:
    case protocol::kOpcodeInsertEdit: return start_edit(card, opcode, value);
    }
    // Opcodes that are not transport commands are stored as values, and this range test is what
    // keeps the index into master.values within the settings.
    if (opcode < 0 || opcode > KX_MASTER_AUTOEDITONOFF)
        return KX_ERROR_PARAMETER;
    if (const SettingOption *row = setting_option(opcode)) {
        // The option's own check runs before the store, so a refused value leaves the old one in
        // place and its error goes back to the caller.
        if (int refused = check_option_value(row->option, tc))
            return refused;
        set_option_value(card.state, row->option, tc);
    } else
        master.values[opcode] = value;
    return KX_OK;
}

void refresh(Card &card)
{
    VtrState &vtr = vtr_state(card);
    // The deck moves only when it is told the time, so it is brought up to date before its motion
    // or error flags are read.
    deck_advance(vtr.deck, deck_time(card));
    MasterState &master = vtr.master;
    if (master.prerolling && vtr.deck.motion == Motion::cue &&
        board_time_ns(card) - master.preroll_ns > kLocateLimitNs)
        master.error = KX_ERROR_VTR_GOTOERROR;
    // Tested last, so a hard error replaces a locate timeout found just above.
    if (vtr.deck.hard_error)
        master.error = KX_ERROR_MASTER;
}

uint32_t motion_mode(Motion motion)
{
    switch (motion) {
    case Motion::stop: return protocol::kModeStop;
    case Motion::play: return protocol::kModePlay;
    case Motion::record: return protocol::kModeRecord;
    case Motion::forward: return protocol::kModeForward;
    case Motion::rewind: return protocol::kModeRewind;
    case Motion::jog: return protocol::kModeJog;
    case Motion::variable: return protocol::kModeVariable;
    case Motion::shuttle: return protocol::kModeShuttle;
    case Motion::still: return protocol::kModeStill;
    case Motion::cue: return protocol::kModeCueing;
    case Motion::eject: return protocol::kModeEject;
    }
    return protocol::kModeStop;
}

uint32_t edit_mode(uint32_t opcode)
{
    switch (opcode) {
    case protocol::kOpcodeRecordEdit: return protocol::kModeEditInput;
    case KX_MASTER_PREVIEW: return protocol::kModePreview;
    case KX_MASTER_REVIEW: return protocol::kModeReview;
    }
    // The remaining edit opcodes, auto edit and insert edit, both record on the tape.
    return protocol::kModeEditOutput;
}

// The VTR mode the status reports.
uint32_t vtr_mode(Card &card)
{
    VtrState &vtr = card.state.vtr;
    MasterState &master = vtr.master;
    const DeckState &deck = vtr.deck;
    // While prerolling, the deck's own motion is not reported: the mode is cueing until the locate
    // completes, then ready until an edit starts.
    if (master.prerolling)
        return deck.cue_complete ? protocol::kModeReady : protocol::kModeCueing;
    if (master.editing) {
        switch (deck.edit_phase) {
        case EditPhase::preroll: return protocol::kModePreroll;
        case EditPhase::edit: return edit_mode(master.edit_opcode);
        case EditPhase::postroll: return protocol::kModePostroll;
        // The deck has finished its edit on its own, so the master's flag is dropped here and the
        // plain motion is reported. Asking for the mode therefore changes state.
        case EditPhase::none: master.editing = 0; break;
        }
    }
    return motion_mode(deck.motion);
}

// The state word of the status and the information.
uint32_t state_flags(Card &card, bool online)
{
    const VtrState &vtr = card.state.vtr;
    return (vtr.master.editing ? protocol::kStateEditing : 0) |
           (online ? protocol::kStateOnline : 0) | (vtr.deck.edit_on ? protocol::kStateRecords : 0);
}

struct Report {
    bool online;
    uint32_t timecode;
    uint32_t timecode_type; // KX_VTRMASTER_TC_ of the time read
    uint8_t status[kStatusBytes];
};

// The current-time sense selector of each timecode type, and the reply that
// carries it.
struct TimeSource {
    int32_t type;
    uint8_t selector;
    uint32_t reply;
};
constexpr TimeSource kTimeSources[] = {
    {KX_VTRMASTER_TC_LTC, 0x01, 0x704},
    {KX_VTRMASTER_TC_VITC, 0x02, 0x706},
    {KX_VTRMASTER_TC_TIMER, 0x04, 0x700},
};

// The time the master reads: the timecode type setting (LTC when unset).
const TimeSource &time_source(const Card &card)
{
    // A setting that matches no row falls through to the first one, LTC.
    for (const TimeSource &source : kTimeSources)
        if (source.type == setting(card, KX_MASTER_TIMECODE))
            return source;
    return kTimeSources[0];
}

// Asks the VTR for its status and time, as a controller polls it.
Report poll(Card &card)
{
    // Starts zeroed: a status or time that does not arrive is reported as 0.
    Report report{};
    Message reply;
    MasterState &master = card.state.vtr.master;
    const TimeSource &source = time_source(card);
    int result = send(card, message(0x620, {0x0f}), &reply, KX_ERROR_VTR_NOSTATUS);
    if (result == KX_OK) {
        for (uint32_t i = 0; i < reply.count && i < kStatusBytes; ++i)
            report.status[i] = reply.data[i];
        // The time is asked for only after a good status reply, so `result` keeps the first
        // failure.
        result = send(card, message(0x60c, {source.selector}), &reply, KX_ERROR_VTR_NOTIMECODE);
    }
    // A reply of another code or length leaves the timecode at 0 but does not make the VTR count
    // as offline.
    if (result == KX_OK && reply.count == 4 && reply.code == source.reply) {
        report.timecode = ninepin::get_timecode(reply.data);
        report.timecode_type = static_cast<uint32_t>(source.type);
    }
    report.online = result == KX_OK;
    // A failure is recorded but a success does not clear an earlier error; only the next
    // master_set() does that.
    if (result != KX_OK)
        master.error = static_cast<uint32_t>(result);
    return report;
}

static_assert(kStatusBytes == protocol::kStatusBytes);

void put_status_bytes(Block &block, size_t word, const uint8_t (&status)[kStatusBytes])
{
    for (size_t i = 0; i < kStatusBytes / 4; ++i) {
        uint32_t value;
        // Copies four bytes at a time into a word without relying on the alignment of `status`;
        // the 16 bytes fill four words.
        std::memcpy(&value, status + 4 * i, 4);
        block.set(word + i, value);
    }
}

int status_command(Card &card, Block &block)
{
    if (!block.holds(status::kBytes))
        return KX_ERROR_PARAMETER;
    // With the fast clock, board time stands still until someone waits: a
    // poll of the VTR status counts as a wait of one tick, so that a caller
    // polling in a loop sees the tape move.
    if (card.config.fast_clock)
        wait_for_tick(card, current_tick(card) + 1);
    refresh(card);
    Report report = poll(card);
    VtrState &vtr = card.state.vtr;
    MasterState &master = vtr.master;
    // The mode is taken before the words are filled because vtr_mode() may clear the editing flag,
    // and the state word and the editing word must both show the result.
    uint32_t mode = vtr_mode(card);
    block.set(status::kState, state_flags(card, report.online));
    block.set(status::kError, master.error);
    block.set(status::kTimecode, report.timecode);
    block.set(status::kSpeed, static_cast<uint32_t>(vtr.deck.speed));
    block.set(status::kInpoint, vtr.deck.inpoint);
    block.set(status::kOutpoint, vtr.deck.outpoint);
    block.set(status::kTimecodeType, report.timecode_type);
    block.set(status::kMode, mode);
    // Ticks are 64 bits wide on the board and the block carries the low 32. A range request that
    // starts at this tick has its upper bits restored by start_tick() from the tick nearest to
    // now.
    block.set(status::kEditTick, static_cast<uint32_t>(master.edit_tick));
    block.set(status::kEditing, master.editing);
    block.set(status::kTick, static_cast<uint32_t>(current_tick(card)));
    block.set(status::kWhen, static_cast<uint32_t>(master.edit_tick));
    put_status_bytes(block, status::kStatusWord, report.status);
    return KX_OK;
}

int info_command(Card &card, Block &block)
{
    if (!block.holds(info::kBytes))
        return KX_ERROR_PARAMETER;
    refresh(card);
    Report report = poll(card);
    VtrState &vtr = card.state.vtr;
    block.set(info::kState, state_flags(card, report.online));
    block.set(info::kTimecode, report.timecode);
    block.set(info::kMode, vtr_mode(card));
    block.set(info::kError, vtr.master.error);
    block.set(info::kSpeed, static_cast<uint32_t>(vtr.deck.speed));
    put_status_bytes(block, info::kStatusWord, report.status);
    // An offline VTR fails this command with the error poll() just recorded, whereas the status
    // command succeeds and carries the error in its block.
    return report.online ? KX_OK : static_cast<int>(vtr.master.error);
}

int raw_command(Card &card, Block &block)
{
    if (!block.holds(raw::kBytes))
        return KX_ERROR_PARAMETER;
    uint32_t code = block.get(raw::kCode), count = block.get(raw::kCount);
    // The protocol carries a count nibble: at most 15 data bytes.
    if (code > 0xfff || count > ninepin::kMaxData)
        return KX_ERROR_PARAMETER;
    refresh(card);
    Message request = message(code);
    request.count = count;
    // Four data bytes share a word, lowest byte first: byte 5 comes from bits 8 to 15 of the
    // second data word.
    for (uint32_t i = 0; i < count; ++i)
        request.data[i] = static_cast<uint8_t>(block.get(raw::kDataWord + i / 4) >> (8 * (i % 4)));
    Message reply;
    // The line is used directly instead of through send(), so that a NAK reaches the caller as an
    // ordinary reply with its code and error byte.
    switch (line_exchange(card, master_port(card), request, reply)) {
    case Exchange::nobody: return KX_ERROR_VTR_OFFLINE;
    case Exchange::no_answer: return KX_ERROR_VTR_NOACK;
    case Exchange::answered: break;
    }
    block.set(raw::kReplyCode, reply.code);
    block.set(raw::kReplyCount, reply.count);
    // Zeroed first, so the bytes after a short reply read as 0 in the block.
    uint8_t data[raw::kDataBytes] = {};
    std::memcpy(data, reply.data, reply.count);
    for (size_t i = 0; i < raw::kDataBytes / 4; ++i) {
        uint32_t value;
        std::memcpy(&value, data + 4 * i, 4);
        block.set(raw::kReplyDataWord + i, value);
    }
    return KX_OK;
}

const CommandRegistration rows{
    {command::kVtrStatus, status_command},
    {command::kVtrInfo, info_command},
    {command::kVtrRaw, raw_command},
};

} // namespace

int master_set(Card &card, int32_t opcode, int32_t value)
{
    refresh(card);
    MasterState &master = card.state.vtr.master;
    // Each set starts with a clean error, cleared after refresh() so that an old failure is not
    // mistaken for one of this command.
    master.error = 0;
    int result = set_command(card, opcode, value);
    // A parameter error is the caller's mistake and is only returned; errors from the VTR are also
    // kept for the status to show.
    if (result != KX_OK && result != KX_ERROR_PARAMETER)
        master.error = static_cast<uint32_t>(result);
    return result;
}

int master_get(Card &card, int32_t opcode, int32_t &value)
{
    refresh(card);
    const VtrState &vtr = card.state.vtr;
    switch (opcode) {
    // Edit points are read from the deck, not from a copy in the master, so points set by a raw
    // command show up here too.
    case KX_MASTER_INPOINT: value = static_cast<int32_t>(vtr.deck.inpoint); return KX_OK;
    case KX_MASTER_OUTPOINT: value = static_cast<int32_t>(vtr.deck.outpoint); return KX_OK;
    case KX_MASTER_NFRAMES: value = static_cast<int32_t>(vtr.master.nframes); return KX_OK;
    case KX_MASTER_GOTO:
        // Reading the goto value gives the tape's present timecode, not the last target.
        value = static_cast<int32_t>(deck_timecode(vtr.deck, deck_time(card)));
        return KX_OK;
    }
    if (opcode < 0 || opcode > KX_MASTER_AUTOEDITONOFF)
        return KX_ERROR_PARAMETER;
    value = setting(card, opcode);
    return KX_OK;
}

} // namespace kx::board
