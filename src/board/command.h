// How the virtual board serves a command: one handler per command number,
// registered by the file of its command family.
#pragma once

#include "board/state.h"
#include "core/commands.h"
#include "version/packing.h"
#include "zaqoem/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kx::board {

// A request block as the board sees it: every access is bounded by the
// size the block claims, so a short or garbled block cannot overrun.
class Block {
public:
    Block(uint32_t *words, unsigned bytes) : words_(words), bytes_(bytes) {}

    unsigned size() const { return bytes_; }
    bool holds(unsigned bytes) const { return bytes_ >= bytes; }

    uint32_t get(size_t index) const { return index < bytes_ / 4 ? words_[index] : 0; }
    int32_t get_signed(size_t index) const { return static_cast<int32_t>(get(index)); }
    void set(size_t index, uint32_t value)
    {
        if (index < bytes_ / 4)
            words_[index] = value;
    }

    // The NUL-terminated text at `offset`, at most `limit` bytes, never past
    // the block's end.
    std::string_view text(size_t offset, size_t limit) const
    {
        if (offset >= bytes_)
            return {};
        const char *start = reinterpret_cast<const char *>(words_) + offset;
        size_t length = strnlen(start, std::min<size_t>(limit, bytes_ - offset));
        return {start, length};
    }

    // Copies up to `count` bytes into the block at `offset`; the number copied.
    size_t put(size_t offset, const void *source, size_t count)
    {
        if (offset >= bytes_)
            return 0;
        count = std::min(count, bytes_ - offset);
        std::memcpy(reinterpret_cast<char *>(words_) + offset, source, count);
        return count;
    }

private:
    uint32_t *words_;
    unsigned bytes_;
};

struct BoardState;

// The card a request is for, as its handler sees it. The handler runs under
// the card's lock (see clock.h for waits that release it).
struct Card {
    CardState &state;
    const Config &config;
    unsigned index;
    BoardState *board = nullptr; // every card of the board: cables cross cards
    uint8_t *memory = nullptr;   // every card's board memory (see memory/store.h)
};

// A family that runs on the board clock registers a tick engine. Before every
// request (and after every wait) the card is brought up to the current tick:
// for each tick that has begun since, every engine is called once, in
// ascending `phase` (outputs play before inputs capture, so a frame played at
// tick T is on the cable for the inputs of tick T + 1). After a long pause
// only the most recent kMaxCatchUpTicks ticks are run; an engine sees the
// jump in tick numbers and counts what it missed.
using TickEngine = void (*)(Card &card, uint64_t tick);
constexpr unsigned kMaxCatchUpTicks = 64;
enum TickPhase : unsigned {
    kPhaseConfig = 0,
    kPhaseOutput = 10,
    kPhaseInput = 20,
    kPhaseLast = 30
};

struct TickEngineRegistration {
    TickEngineRegistration(unsigned phase, TickEngine engine);
};

// A family that keeps streams or memory for a connection registers how to
// end what connections other than `live_key` left on the card. It runs
// under the card lock when a device closes (live_key 0: every connection's,
// as a card is held by one connection at a time) and when a connection opens
// (a process that died never closed its device).
using ConnectionEnd = void (*)(Card &card, uint32_t live_key);
struct ConnectionEndRegistration {
    explicit ConnectionEndRegistration(ConnectionEnd end);
};

using CommandHandler = int (*)(Card &card, Block &block);

// The virtual board's driver is built with the library: same version.
constexpr uint32_t kDriverVersion = version::kLibraryVersion;

constexpr unsigned kCommands = 256;

// Registers a command family's handlers at load time. A command registered
// twice, or beyond the table, is a fault of the board's build (see
// registration_fault).
struct CommandRegistration {
    struct Row {
        unsigned command;
        CommandHandler handler;
    };
    CommandRegistration(std::initializer_list<Row> rows);
};

// Stops the program at start-up with an assertion report: a registration
// overwrote another or did not fit its table. Left out silently, a command,
// engine or connection end would only show as a board that misbehaves.
[[noreturn]] void registration_fault(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Appends text to the card's debug log.
void log_text(CardState &card, std::string_view text);

} // namespace kx::board
