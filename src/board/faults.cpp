/*
 * Keeps the injected faults in the card's state and answers, event by event, whether one strikes.
 * Queries read through value_of, which picks the layer in force, and one-shot faults are zeroed
 * through the reference it returns. Both DMA faults share one transfer count, which restarts when
 * either is set.
 */
#include "board/faults.h"

#include <cstdlib>
#include <string>

namespace kx::board {

namespace {

// Built from the same list as the enum, so a name's index is its Fault value; fault_by_name relies
// on that.
constexpr std::string_view kFaultNames[] = {
#define KX_FAULT(name, what) #name,
#include "board/faults.def"
#undef KX_FAULT
};

uint32_t bit_of(Fault fault) { return 1u << static_cast<unsigned>(fault); }

// The layer a fault's value is in now (see FaultState).
uint32_t &value_of(FaultState &faults, Fault fault)
{
    const unsigned index = static_cast<unsigned>(fault);
    return faults.connection_set & bit_of(fault) ? faults.connection[index] : faults.value[index];
}

} // namespace

uint32_t fault_value(const Card &card, Fault fault) { return value_of(card.state.faults, fault); }

bool fault_every(const Card &card, Fault fault, uint64_t count)
{
    uint32_t every = fault_value(card, fault);
    // With every = 3, events 3, 6 and 9 hit; testing for 0 first also avoids dividing by it.
    return every != 0 && count != 0 && count % every == 0;
}

bool fault_dma(Card &card)
{
    FaultState &faults = card.state.faults;
    ++faults.dma_count;
    uint32_t &once = value_of(faults, Fault::fail_dma);
    // Not ==, because the count may already be past a value that comes into force when the
    // connection's layer ends.
    if (once != 0 && faults.dma_count >= once) {
        once = 0;
        return true;
    }
    return fault_every(card, Fault::fail_dma_every, faults.dma_count);
}

bool fault_command(Card &card, unsigned command)
{
    uint32_t &fail = value_of(card.state.faults, Fault::fail_command);
    if (fail == 0 || fail != command)
        return false;
    // The connection's bit stays set, so its spent 0 still hides a value from set_fault.
    fail = 0;
    return true;
}

bool fault_by_name(std::string_view name, Fault &fault)
{
    for (unsigned i = 0; i < static_cast<unsigned>(Fault::count); ++i)
        if (kFaultNames[i] == name) {
            fault = static_cast<Fault>(i);
            return true;
        }
    return false;
}

bool set_fault(CardState &state, std::string_view text)
{
    size_t equals = text.find('=');
    Fault fault;
    if (equals == std::string_view::npos || !fault_by_name(text.substr(0, equals), fault))
        return false;
    std::string digits(text.substr(equals + 1));
    char *end = nullptr;
    unsigned long value = std::strtoul(digits.c_str(), &end, 0);
    // strtoul accepts a minus sign and wraps the result, hence the explicit test; *end rejects
    // trailing text such as "5x".
    if (digits.empty() || digits[0] == '-' || *end != '\0' || value > 0xffffffffu)
        return false;
    FaultState &faults = state.faults;
    faults.value[static_cast<unsigned>(fault)] = static_cast<uint32_t>(value);
    faults.connection_set &= ~bit_of(fault); // set now: it overrides the connection's
    if (fault == Fault::fail_dma || fault == Fault::fail_dma_every)
        faults.dma_count = 0;
    return true;
}

void start_connection_faults(CardState &state, const Config &config)
{
    FaultState &faults = state.faults;
    faults.connection_set = 0;
    for (unsigned i = 0; i < config.fault_count; ++i) {
        const Fault fault = static_cast<Fault>(config.faults[i].fault);
        faults.connection[config.faults[i].fault] = config.faults[i].value;
        faults.connection_set |= bit_of(fault);
        if (fault == Fault::fail_dma || fault == Fault::fail_dma_every)
            faults.dma_count = 0;
    }
}

// The old connection values remain but are unreachable without their bits.
void end_connection_faults(CardState &state) { state.faults.connection_set = 0; }

} // namespace kx::board
