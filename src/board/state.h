// The virtual board's state: plain data in a file-backed shared mapping, so
// that it persists from one process to the next as a real board's does.
// No pointers; a version word lets a stale file be recognised and reset
// (statefile.h keeps the file's life).
#pragma once

#include "board/config.h"
#include "board/control/jacks_state.h"
#include "board/control/options_state.h"
#include "board/control/picture_state.h"
#include "board/control/state.h"
#include "board/diag_state.h"
#include "board/fifo/state.h"
#include "board/memory/state.h"
#include "board/version/state.h"
#include "board/cable_state.h"
#include "board/clock_state.h"
#include "board/faults_state.h"
#include "board/direct/state.h"
#include "board/render/state.h"
#include "board/vtr/state.h"
#include "board/queue/state.h"
#include "board/jp2k/state.h"

#include <pthread.h>

#include <cstdint>
#include <type_traits>

namespace kx::board {

// Raise when the layout of any state record changes.
constexpr uint32_t kStateVersion = 10;
constexpr uint32_t kStateMagic = 0x5a51564b;

struct CardState {
    DiagState diag;
    ControlState control;
    OptionState options;
    JackState jacks;
    PictureState picture;
    MemoryMapState memory;
    VersionState version;
    ClockState clock;
    FaultState faults;
    CableState cable;
    RenderState render;
    DirectState direct;
    VtrState vtr;
    FifoState fifo;
    QueueState queue;
    Jp2kState jp2k;
};

struct StateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t size;
    uint32_t cards;
};

// The seal of a card that is held, or was never released by its holder.
constexpr uint64_t kUnsealed = 0;

// What the cards of a board share: one lock per card (process-shared and
// robust: a process that dies holding it does not wedge the board), each
// card's seal (see statefile.h) and the virtual time of the fast clock.
struct BoardShared {
    pthread_mutex_t card_locks[kMaxCards];
    uint64_t card_seals[kMaxCards];
    uint64_t fast_time_ns;
};

struct BoardState {
    StateHeader header;
    BoardShared shared;
    CardState cards[kMaxCards];
};

static_assert(std::is_trivially_copyable_v<BoardState>);

class StateStore;

// One card held by one open device: exclusive while it is held, across
// processes too.
class HeldCard {
public:
    HeldCard() = default;
    HeldCard(const HeldCard &) = delete;
    HeldCard &operator=(const HeldCard &) = delete;
    ~HeldCard();

    CardState *state = nullptr;
    BoardState *board = nullptr;
    uint8_t *memory = nullptr; // every card's board memory
    unsigned index = 0;

    // Whether the board's files still hold what is mapped; false with the
    // file and what is wrong with it.
    bool usable(std::string &error) const;

private:
    friend class StateStore;
    StateStore *store_ = nullptr;
    int lock_fd_ = -1;
};

// Takes card `index` of the board stored at config.state. Returns 0, or
// KX_DRIVER_ERROR_ACCESS_DENIED when another opener holds the card, or
// another system error number.
unsigned hold_card(const Config &config, unsigned index, HeldCard &held, std::string &error);

// Takes card `index`'s lock, waiting at most config.lock_wait seconds:
// false, with what happened and the state file named in `error`, when its
// holder keeps it longer.
bool lock_card(BoardState &board, unsigned index, const Config &config, std::string &error);
void unlock_card(BoardState &board, unsigned index);

} // namespace kx::board
