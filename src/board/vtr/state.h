// The VTR and serial state of a virtual card: its RS-422 ports, the
// emulated VTR on one of them, the VTR master, the slave side and the range
// of board memory played or recorded.
#pragma once

#include "vtr/protocol.h"

#include <cstdint>

namespace kx::board {

constexpr unsigned kSerialPorts = 4;
constexpr unsigned kSerialBufferBytes = 4096;
constexpr unsigned kNinePinMaxBlock = 2 + 15 + 1;

// What an emulated machine is doing with its tape.
enum class Motion : uint32_t {
    stop,
    play,
    record,
    forward,
    rewind,
    jog,
    variable,
    shuttle,
    still,
    cue,
    eject
};

// The phases of an edit the machine runs by itself (auto edit).
enum class EditPhase : uint32_t { none, preroll, edit, postroll };

// A tape machine as the 9-pin protocol sees it; as constructed, a machine at
// power-on: a cassette in, stopped at 00:00:00:00. Positions are in 1/65536
// frames and speeds in 16.16 frames per frame period; the position follows
// the board clock from an anchor, so it is exact after any jump in time.
struct DeckState {
    int64_t anchor_position = 0;
    uint64_t anchor_ns = 0;
    int32_t speed = 0;
    Motion motion = Motion::stop;
    uint32_t standby = 1;
    uint32_t cassette_out = 0;
    uint32_t local = 0;
    uint32_t cue_complete = 0;
    int64_t cue_target = 0;
    uint32_t inpoint = 0, outpoint = 0, preroll = 0; // timecode words
    uint32_t in_set = 0, out_set = 0;
    uint32_t edit_on = 0; // the tape records
    EditPhase edit_phase = EditPhase::none;
    uint32_t edit_record = 0; // the auto edit records on tape (an output edit)
    uint32_t postroll_frames = 0;
    uint32_t user_bits = 0;
    uint32_t hard_error = 0;    // a servo or tape fault: the tape does not move
    uint32_t cue_stuck = 0;     // a locate never completes
    uint32_t pending_count = 0; // bytes of an incomplete block from the line
    uint8_t pending[kNinePinMaxBlock] = {};
    uint64_t pending_ns = 0;
};

// One RS-422 port: its settings and the bytes that arrived for its reader.
struct SerialPort {
    uint32_t open = 0;
    uint32_t baudrate = 0;
    uint32_t flags = 0;
    uint32_t porttype = 0;
    uint32_t rx_start = 0, rx_length = 0;
    uint8_t rx[kSerialBufferBytes] = {};
};

constexpr unsigned kMasterValues = 48;

// The board as the master of the VTR: its settings, the edit it runs and
// what it reports.
struct MasterState {
    int32_t values[kMasterValues] = {}; // the settings, by opcode
    uint32_t error = 0;                 // the last VTR error, a KX_ERROR_VTR_* code
    uint32_t nframes = 0;
    uint32_t edit_opcode = 0;
    uint64_t edit_tick = 0;  // the tick at which the edit begins
    uint32_t editing = 0;    // an edit is armed or running
    uint32_t prerolling = 0; // locating the preroll point
    uint64_t preroll_ns = 0; // when the locate began
};

constexpr unsigned kSlaveOptions = 32;
// The slave information as the block carries it: the block's words from
// the record's first to its last.
constexpr unsigned kSlaveInfoWords =
    vtr::protocol::slaveinfo::kLastWord - vtr::protocol::slaveinfo::kFirstWord + 1;

// The board as a VTR towards an edit controller.
struct SlaveState {
    uint32_t mode = vtr::protocol::slave::kModeOff; // as the slave command carries it
    uint32_t options[kSlaveOptions] = {};
    uint32_t info[kSlaveInfoWords] = {};
    uint32_t commands = 0;     // commands the controller sent
    uint32_t last_command = 0; // its last command code
    DeckState deck;            // the transport the controller commands
};

// A range of board frames played or recorded on the board clock: the
// transport's in and out points (its first frame and the frame after its
// last) as they were when it started, at its speed from its start tick.
struct RangeRun {
    uint32_t running = 0;
    uint64_t start = 0;
    uint32_t first = 0;
    uint32_t end = 0;
    int32_t speed = 0x10000; // 16.16 frames per frame
    uint32_t frames_done = 0;
};

struct RangeState {
    RangeRun play, record;
    uint32_t speed_for_record = 0; // the range a speed request applies to
};

struct VtrState {
    SerialPort ports[kSerialPorts];
    DeckState deck;
    MasterState master;
    SlaveState slave;
    RangeState range;
};

} // namespace kx::board
