// The VTR and serial family of the virtual board, as its files share it.
//
// The card has four RS-422 ports. The emulated VTR is plugged into port 0
// (ZAQ_VIRTUAL vtr=N moves it, vtr=none unplugs it); ports without a VTR are
// cabled in pairs, 0 with 3 and 1 with 2, so what one writes the other
// reads. The VTR master talks on port 0 and the slave side answers on port
// 1, unless KX_OPTION_RS422A + port gives a port the role 1 (master) or 2
// (slave). The VTR's faults are named faults of the board (faults.def).
#pragma once

#include "board/command.h"
#include "board/vtr/emulated_vtr.h"
#include "board/vtr/state.h"

#include <string_view>

namespace kx::board {

enum class PortRole : uint32_t { none = 0, master = 1, slave = 2 };

VtrState &vtr_state(Card &card);
DeckTime deck_time(const Card &card);

unsigned master_port(const Card &card);
unsigned slave_port(const Card &card);
// The port a port is cabled to.
unsigned peer_port(unsigned port);
bool vtr_on(const Card &card, unsigned port);
bool slave_on(const Card &card, unsigned port);

// The slave side's answer to a controller's command.
ninepin::Message slave_answer(Card &card, const ninepin::Message &command);

enum class Exchange { answered, no_answer, nobody };

// Sends a block on `port` and takes the answer of what is at its far end:
// the emulated VTR or the slave side answer; a port cabled to a plain port
// gets the block in that port's receive buffer and no answer.
Exchange line_exchange(Card &card, unsigned port, const ninepin::Message &command,
                       ninepin::Message &reply);

// Appends bytes to a port's receive buffer (the oldest go when it is full).
void serial_deliver(SerialPort &port, const uint8_t *bytes, size_t count);

// The operations of the parameter command (71) this family serves: slave
// option get (4) and set (5), master value get (6) and set (7).
int vtr_parameter(Card &card, uint32_t operation, Block &block);

int master_set(Card &card, int32_t opcode, int32_t value);
int master_get(Card &card, int32_t opcode, int32_t &value);

// The range requests of the transport command (41) this family serves:
// the record and play start ticks and the speed; false for any other.
bool range_request(Card &card, uint32_t subcommand, uint32_t value, int &result);

} // namespace kx::board
