// What the library's edit sequences and the virtual board's VTR master
// share: the VTR modes of the VTR status (word 15 of command 26) and the
// master opcodes that have no public name.
#pragma once

#include <cstdint>

namespace kx::vtr {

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
    kModeCueing = 13,      // locating the preroll point before an edit
    kModeReady = 14,       // parked at the preroll point, ready for the edit
    kModePreroll = 15,     // rolling from the preroll point to the in point
    kModeEditOutput = 16,  // the VTR records what the board plays
    kModeEditInput = 17,   // the board records what the VTR plays
    kModePreview = 18,
    kModeReview = 19,
    kModePostroll = 21,
};

// Master opcodes without a name: start a recording edit (the board records),
// start an output edit without a preview/review/auto-edit mode, and the
// preroll length.
constexpr int kOpcodeRecordEdit = 44;
constexpr int kOpcodeInsertEdit = 45;
constexpr int kOpcodePrerollLength = 46;

// The modes during which an edit still runs: the wait for its end goes on.
constexpr bool edit_running(uint32_t mode)
{
    return (mode >= 15 && mode <= 19) || (mode >= 21 && mode <= 24) || (mode >= 40 && mode <= 43) ||
           mode == 53;
}

} // namespace kx::vtr
