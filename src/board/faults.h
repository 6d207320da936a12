// Named fault injection: the error paths of the library exercised end to end
// against the virtual board, each fault showing up through the codes and
// counts a real board would give.
#pragma once

#include "board/command.h"
#include "board/faults_state.h"

#include <cstdint>
#include <string_view>

namespace kx::board {

// The fault's value on the card (0: off).
uint32_t fault_value(const Card &card, Fault fault);
// True when the `count`-th event (counting from 1) hits the every-n-th fault.
bool fault_every(const Card &card, Fault fault, uint64_t count);
// Counts one DMA transfer and says whether it must fail (fail_dma, fail_dma_every).
bool fault_dma(Card &card);

// Whether a request of `command` must fail (fail_command; the fault is spent).
bool fault_command(Card &card, unsigned command);

// Looks up `name`; false when there is no fault of that name.
bool fault_by_name(std::string_view name, Fault &fault);
// Sets a fault from "NAME=VALUE"; false when the name or value is bad.
// Faults set so last until cleared or the board is reset.
bool set_fault(CardState &state, std::string_view text);

// The faults of a connection's ZAQ_VIRTUAL: set when it takes the card,
// ended when it lets the card go (or when the next one takes it, after a
// process that died).
void start_connection_faults(CardState &state, const Config &config);
void end_connection_faults(CardState &state);

} // namespace kx::board
