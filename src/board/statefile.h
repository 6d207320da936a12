// The life of the virtual board's state: the state file and its board memory
// companion "<state>.memory" (or anonymous memory for a private board),
// created, checked and reset under the state file's lock, mapped, and each
// card checked whole when a process takes it.
//
// What a card holds is trusted only when its last holder released it: the
// release seals the card with a checksum of its state, and a card whose seal
// does not match (its holder died mid-session, or the file was altered) is
// put back to power-on when it is next taken. Card locks are made afresh
// when a card is taken: no other process can hold them then.
//
// Linux cannot keep another process of the same user from truncating a file
// that is mapped (seals exist only for memfd files), so every request checks
// both sizes first: a truncated state file fails the request, a truncated
// memory file is sized back (its content is lost) and reported.
#pragma once

#include "board/state.h"

#include <cstdint>
#include <string>

namespace kx::board {

// The system error number of a board that cannot be opened.
constexpr unsigned kStateErrorGeneric = 31;

class StateFile {
public:
    StateFile() = default;
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;
    ~StateFile();

    // A private board: anonymous memory for the life of the process.
    bool open_private(std::string &error);
    // The board stored at `path`, reset when the file does not hold a board
    // of this build and no process holds a card in it.
    bool open(const std::string &path, std::string &error);

    BoardState *state() const { return state_; }
    uint8_t *memory() const { return memory_; }

    // Takes card `index` for this process: 0, KX_DRIVER_ERROR_ACCESS_DENIED
    // when another process holds it, or kStateErrorGeneric. The
    // byte lock that holds it lives on `lock_fd` (-1 for a private board).
    unsigned take_card(unsigned index, int &lock_fd, std::string &error);
    // Seals the card and drops its byte lock.
    void release_card(unsigned index, int lock_fd);

    // Whether both files still hold what is mapped; false with the file and
    // what is wrong with it.
    bool intact(std::string &error);

private:
    bool map_state(std::string &error);
    bool map_memory(std::string &error);
    void admit_card(unsigned index);

    std::string path_; // empty for a private board
    int state_fd_ = -1;
    int memory_fd_ = -1;
    BoardState *state_ = nullptr;
    uint8_t *memory_ = nullptr;
};

// The seal of a card's state as it stands; never kUnsealed.
uint64_t card_seal(const CardState &card);

} // namespace kx::board
