// The VTR and RS-422 requests as the library and the driver both speak them:
// the serial port command, the parameter operations of the VTR master and
// slave, the VTR status and information, raw VTR commands, the slave
// commands and the range requests of the transport command. Word positions
// count from the start of the block.
#pragma once

#include "control/protocol.h"
#include "zaqoem/vtr.h"

#include <cstddef>
#include <cstdint>

namespace kx::vtr::protocol {

// The RS-422 ports (command 65): word 4 the open flags or the port type,
// word 5 the operation, word 6 the port, word 7 the baud rate or the byte
// count (the bytes moved in the answer), the data from word 8 on.
namespace serial {
constexpr uint32_t kOpen = 0, kClose = 1, kRead = 2, kWrite = 3, kPortType = 4;
constexpr size_t kFlags = 4, kOperation = 5, kPort = 6, kCount = 7;
constexpr size_t kDataOffset = 32;
constexpr uint32_t kMaxBytes = KX_RS422_MAXBYTES;
constexpr size_t kBytes = kDataOffset + kMaxBytes;
} // namespace serial

// The VTR operations of the option command (71), in the option request's
// words: the operation, the master opcode or slave option as the code, the
// value (the answer's value for the gets). They follow the option
// operations, from kSlaveGet to kMasterSet.
namespace parameter {
constexpr uint32_t kSlaveGet = 4, kSlaveSet = 5, kMasterGet = 6, kMasterSet = 7;
static_assert(kSlaveGet > control::protocol::kOptionSave);
} // namespace parameter

// Master opcodes without a public name: start a recording edit (the board
// records), start an output edit without a preview, review or auto-edit
// mode, and set the preroll length (and locate the preroll point).
constexpr int32_t kOpcodeRecordEdit = 44;
constexpr int32_t kOpcodeInsertEdit = 45;
constexpr int32_t kOpcodePrerollLength = 46;

// The VTR modes of the status (status::kMode) and the information.
enum Mode : uint32_t {
    kModeStop = 0,
    kModePlay = 1,
    kModeRecord = 2,
    kModeForward = 3,
    kModeRewind = 4,
    kModeShuttle = 5,
    kModeJog = 6,
    kModeVariable = 7,
    kModeStill = 8,
    kModeEject = 9,
    kModeStandbyOff = 10,
    kModeCueing = 13,     // locating the preroll point before an edit
    kModeReady = 14,      // parked at the preroll point, ready for the edit
    kModePreroll = 15,    // rolling from the preroll point to the in point
    kModeEditOutput = 16, // the VTR records what the board plays
    kModeEditInput = 17,  // the board records what the VTR plays
    kModePreview = 18,
    kModeReview = 19,
    kModePostroll = 21,
};

// The modes during which an edit still runs: the wait for its end goes on.
constexpr bool edit_running(uint32_t mode)
{
    return (mode >= kModePreroll && mode <= kModeReview) || (mode >= kModePostroll && mode <= 24) ||
           (mode >= 40 && mode <= 43) || mode == 53;
}

// Word 4 of the status and the information: what the VTR and the edit do.
constexpr uint32_t kStateEditing = 0x1; // an edit is armed or runs
constexpr uint32_t kStateOnline = 0x2;  // the VTR answers
constexpr uint32_t kStateRecords = 0x4; // the tape records

// The VTR's status bytes, as its status sense reply carries them.
constexpr size_t kStatusBytes = 16;

// The VTR status (command 26): the answer's words. The error is a VTR
// error code (0: none); the tick now, the edit's tick and the tick at which
// the edit takes place are the board's field ticks.
namespace status {
constexpr size_t kBytes = 128;
constexpr size_t kState = 4, kError = 5, kTimecode = 6, kSpeed = 7, kInpoint = 8, kOutpoint = 9;
constexpr size_t kMode = 15, kEditTick = 17, kTimecodeType = 18, kEditing = 21, kTick = 22,
                 kWhen = 27;
constexpr size_t kStatusWord = 28; // the status bytes, 4 to a word
} // namespace status

// The VTR information (command 24): the answer's words.
namespace info {
constexpr size_t kBytes = 52;
constexpr size_t kState = 4, kTimecode = 5, kMode = 6, kError = 7, kSpeed = 8;
constexpr size_t kStatusWord = 9; // the status bytes, 4 to a word
constexpr size_t kStatusOffset = 4 * kStatusWord;
} // namespace info

// A raw VTR command (command 103): word 4 set when the caller takes a
// reply; the command's code, data byte count and data bytes (4 to a word,
// lowest byte first), then the reply's.
namespace raw {
constexpr size_t kBytes = 100;
constexpr size_t kWantReply = 4, kCode = 13, kCount = 14, kDataWord = 15;
constexpr size_t kReplyCode = 19, kReplyCount = 20, kReplyDataWord = 21;
constexpr size_t kDataBytes = 16;
constexpr size_t kDataOffset = 4 * kDataWord, kReplyDataOffset = 4 * kReplyDataWord;
} // namespace raw

// Slave mode (command 28), word 4: the board's word for each slave mode.
namespace slave {
constexpr size_t kBytes = 24;
constexpr size_t kMode = 4;
constexpr uint32_t kModeOff = 0, kModeNinePin = 2, kModeVdcp = 3;
} // namespace slave

// The slave information (commands 30 and 29): record word i of
// kx_slaveinfo travels in block word kRecordWord[i], all of them within
// words kFirstWord to kLastWord. Their meaning is the driver's.
namespace slaveinfo {
constexpr size_t kBytes = 156;
constexpr size_t kRecordWord[KX_SLAVEINFO_WORDS] = {
    18, 4,  5,  6,  7,  8,  9,  10, 30, 11, 12, 13, 14,
    15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
};
constexpr size_t kFirstWord = 4, kLastWord = 30;

constexpr bool record_fits()
{
    for (size_t word : kRecordWord)
        if (word < kFirstWord || word > kLastWord)
            return false;
    return true;
}
static_assert(record_fits());
} // namespace slaveinfo

// The display list (command 93): word 4 the request, word 7 the entries
// wanted and, in the answer, delivered. The answer's 64-bit values are two
// words, high first: the tick now and the controller's position in 16.16
// frames. Entry e is kEntryWords words from word kFirstEntry + kEntryWords e.
namespace displaylist {
constexpr size_t kBytes = 2128;
constexpr size_t kRequestWord = 4;
constexpr uint32_t kRequest = 3;
constexpr size_t kCommands = 5, kCount = 7, kLastCommand = 8, kMode = 9, kTick = 10, kPosition = 12;
constexpr size_t kPointsWord = 14; // in point, out point, preroll, cue-up timecode
constexpr size_t kPointsOffset = 4 * kPointsWord, kPointsBytes = 16;
constexpr size_t kFirstEntry = 20, kEntryWords = 8;
constexpr uint32_t kEntries = KX_DISPLAYLIST_ENTRIES;
// An entry's words: its frame, its speed (16.16), a spare word (0 from the
// virtual board), its timecode, the tick it is shown at, the clock of that
// tick in microseconds (64 bits).
constexpr size_t kEntryFrame = 0, kEntrySpeed = 1, kEntrySpare = 2, kEntryTimecode = 3,
                 kEntryTick = 4, kEntryClock = 6;
static_assert(kFirstEntry + kEntryWords * kEntries <= kBytes / 4);
} // namespace displaylist

// The VDCP information (command 136): word 4 the request; the answer's slave
// mode, the controller's commands (64 bits, high word first), the device
// name (its length byte, then its bytes), the last command and the speed.
namespace vdcp {
constexpr size_t kBytes = 2128;
constexpr size_t kRequestWord = 4;
constexpr uint32_t kRequest = 1;
constexpr size_t kMode = 5, kCommands = 6, kLastCommand = 72, kSpeed = 73;
constexpr size_t kNameLengthOffset = 32, kNameOffset = 33;
} // namespace vdcp

// The range requests of the transport command (41), in the transport
// request's words. The first frame and the end (the frame after the last)
// are the transport's in and out points (control::protocol's
// kTransportInpoint and kTransportOutpoint); the start ticks (0: the next
// tick) start playing or recording the range, at play speed until the speed
// request (16.16 frames per frame) changes it.
namespace range {
constexpr uint32_t kRecordTick = 11, kPlayTick = 12, kSpeed = 14;
} // namespace range

} // namespace kx::vtr::protocol
