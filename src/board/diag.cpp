// Diagnostics commands of the virtual board: the trace log, its read-back,
// and debug options.
#include "board/command.h"
#include "board/faults.h"
#include "board/memory/store.h"
#include "board/net/jack_sdp.h"
#include "diag/protocol.h"

#include <cstdlib>
#include <string>
#include <new>

namespace kx::board {

namespace {

using namespace diag::protocol;

int trace_line(Card &card, Block &block)
{
    log_text(card.state, block.text(kTextOffset, kTextBytes));
    return KX_OK;
}

int debug_print(Card &card, Block &block)
{
    DiagState &diag = card.state.diag;
    uint32_t room = block.size() > kTextOffset ? block.size() - kTextOffset : 0;
    uint32_t count =
        std::min({block.get(kDebugPrintCount), uint32_t{kTextBytes}, room, diag.log_length});
    char chunk[kTextBytes];
    for (uint32_t i = 0; i < count; ++i)
        chunk[i] = diag.log[(diag.log_start + i) % DiagState::kLogBytes];
    block.put(kTextOffset, chunk, count);
    diag.log_start = (diag.log_start + count) % DiagState::kLogBytes;
    diag.log_length -= count;
    block.set(kDebugPrintCount, count);
    return KX_OK;
}

// "trace=N" sets the trace flags of the next open; every option (a fault
// or "trace") is kept, replacing one of the same name, and logged.
int set_option(DiagState &diag, std::string_view text)
{
    if (text.empty() || text.size() >= DiagState::kOptionBytes)
        return KX_ERROR_PARAMETER;
    std::string_view name = text.substr(0, text.find('='));
    if (name == "trace") {
        if (name.size() == text.size())
            return KX_ERROR_PARAMETER;
        std::string value(text.substr(name.size() + 1));
        char *end = nullptr;
        unsigned long flags = std::strtoul(value.c_str(), &end, 0);
        if (value.empty() || *end != '\0' || flags > 0xffffffffu)
            return KX_ERROR_PARAMETER;
        diag.override_trace(static_cast<uint32_t>(flags));
    }
    char(*free_slot)[DiagState::kOptionBytes] = nullptr;
    for (auto &slot : diag.options) {
        std::string_view kept(slot, strnlen(slot, DiagState::kOptionBytes));
        if (!kept.empty() && kept.substr(0, kept.find('=')) == name) {
            free_slot = &slot;
            break;
        }
        if (kept.empty() && !free_slot)
            free_slot = &slot;
    }
    if (!free_slot)
        return KX_ERROR_BUFFERSIZE;
    std::memset(*free_slot, 0, DiagState::kOptionBytes);
    std::memcpy(*free_slot, text.data(), text.size());
    return KX_OK;
}

// "reset", "sdp=JACK" and "memory" are commands to the board; any other
// text is a fault or "trace", kept as an option.
int set_debug_option(Card &card, std::string_view text)
{
    if (text == "reset") {
        // A board reset: every family's state back to its power-on
        // defaults, the saved settings included.
        new (&card.state) CardState{};
        board_memory_reset(card);
        log_text(card.state, "debugoption: reset\n");
        return KX_OK;
    }
    if (text.substr(0, 4) == "sdp=")
        return sdp_debug_option(card, text.substr(4)); // the jack's session description, to the log
    if (text == "memory") {
        // What the card's streams hold of its memory, for a long run to
        // see that nothing accumulates.
        BoardMemoryUse use = board_memory_use(card);
        log_text(card.state, "debugoption: memory: " + std::to_string(use.regions) + " regions, " +
                                 std::to_string(use.bytes) + " bytes\n");
        return KX_OK;
    }
    // A fault's name sets the fault on the card (and is kept as any
    // option); a name the board does not know is refused, so that a
    // misspelt fault is not kept as an option that does nothing.
    const std::string_view name = text.substr(0, text.find('='));
    Fault fault;
    const bool is_fault = fault_by_name(name, fault);
    if (!is_fault && name != "trace")
        return KX_ERROR_PARAMETER;
    if (is_fault && !set_fault(card.state, text))
        return KX_ERROR_PARAMETER;
    int result = set_option(card.state.diag, text);
    if (result == KX_OK)
        log_text(card.state, "debugoption: " + std::string(text) + "\n");
    return result;
}

void clear_debug_options(CardState &card)
{
    DiagState &diag = card.diag;
    std::memset(diag.options, 0, sizeof diag.options);
    diag.trace_override_set = 0;
    diag.trace_override = 0;
    card.faults = FaultState{}; // faults are debug options too
    log_text(card, "debugoption: cleared\n");
}

int debug_option(Card &card, Block &block)
{
    switch (block.get(kDebugOptionOperation)) {
    case kDebugOptionSet:
        return set_debug_option(card, block.text(kDebugOptionTextOffset, kDebugOptionTextBytes));
    case kDebugOptionClear: clear_debug_options(card.state); return KX_OK;
    default: return KX_ERROR_PARAMETER;
    }
}

const CommandRegistration rows{
    {command::kDebugOption, debug_option},
    {command::kDebugPrint, debug_print},
    {command::kTrace, trace_line},
};

} // namespace

void log_text(CardState &card, std::string_view text)
{
    DiagState &diag = card.diag;
    if (text.size() > DiagState::kLogBytes)
        text = text.substr(text.size() - DiagState::kLogBytes);
    for (char c : text) {
        uint32_t end = (diag.log_start + diag.log_length) % DiagState::kLogBytes;
        diag.log[end] = c;
        if (diag.log_length == DiagState::kLogBytes)
            diag.log_start = (diag.log_start + 1) % DiagState::kLogBytes;
        else
            ++diag.log_length;
    }
}

} // namespace kx::board
