// The RS-422 ports of the virtual board (command 65) and the lines behind
// them: the emulated VTR, the slave side, or the port cabled to a port.
#include "board/clock.h"
#include "board/control/options.h"
#include "board/faults.h"
#include "board/vtr/vtr.h"
#include "zaqoem/options.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kx::board {

namespace {

namespace serial = vtr::protocol::serial;

// Serves the board's serial command and carries bytes and 9-pin blocks between a port and whatever
// is at its far end. A write goes through line_write, which picks the emulated VTR, the slave side
// or the peer port as receiver; answers wait in the writing port's ring buffer until a read takes
// them. line_exchange makes the same choice for a whole block but hands the reply straight to its
// caller. Both get their state from vtr_state, which first copies the current faults into the
// emulated deck. A port has to be opened before it can be read or written through the command.
constexpr uint32_t kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

bool known_baudrate(uint32_t rate)
{
    return std::find(std::begin(kBaudRates), std::end(kBaudRates), rate) != std::end(kBaudRates);
}

// Callback for line_receive, so `context` has to be the Card. While the NAK fault is set the
// command does not reach the deck, whose transport state stays as it was.
ninepin::Message deck_responder(void *context, const ninepin::Message &command)
{
    Card &card = *static_cast<Card *>(context);
    if (fault_value(card, Fault::vtr_nak))
        return ninepin::nak(ninepin::kNakUndefined);
    return deck_command(vtr_state(card).deck, deck_time(card), command);
}

ninepin::Message slave_responder(void *context, const ninepin::Message &command)
{
    return slave_answer(*static_cast<Card *>(context), command);
}

// Bytes written on `port` go to what is at its far end; its answers come
// back into the port's receive buffer.
void line_write(Card &card, unsigned port, const uint8_t *bytes, size_t count)
{
    VtrState &vtr = vtr_state(card);
    // As large as a port's ring, so the replies of one write fit it whole, though they may push
    // out older unread bytes.
    uint8_t replies[kSerialBufferBytes];
    size_t written = 0;
    uint64_t now = board_time_ns(card);
    unsigned peer = peer_port(port);
    // The order of these tests decides who hears the bytes. With the VTR on port 0, a write on
    // port 0 reaches the deck, while a write on port 3, whose peer is 0, is dropped by the second
    // branch.
    if (vtr_on(card, port)) {
        // The bytes vanish before the deck sees them. No board time passes here; the wait falls to
        // the read that later finds the buffer empty.
        if (fault_value(card, Fault::vtr_timeout))
            return;
        written = line_receive(vtr.deck, now, bytes, count, deck_responder, &card, replies,
                               sizeof replies);
    } else if (vtr_on(card, peer)) {
        return; // the peer's connector carries the VTR's cable, not this line
    } else if (slave_on(card, peer)) {
        written = line_receive(vtr.slave.deck, now, bytes, count, slave_responder, &card, replies,
                               sizeof replies);
    } else {
        // A plain cable delivers only while the far port is open, and the writer gets nothing back
        // from this call.
        if (vtr.ports[peer].open)
            serial_deliver(vtr.ports[peer], bytes, count);
        return;
    }
    serial_deliver(vtr.ports[port], replies, written);
}

// Takes up to `count` bytes from the front of the ring. With rx_start 4094, rx_length 5 and count
// 4 it copies slots 4094, 4095, 0 and 1, and leaves rx_start 2 and rx_length 1.
size_t line_read(SerialPort &port, uint8_t *out, size_t count)
{
    size_t n = std::min<size_t>(count, port.rx_length);
    for (size_t i = 0; i < n; ++i)
        out[i] = port.rx[(port.rx_start + i) % kSerialBufferBytes];
    port.rx_start = static_cast<uint32_t>((port.rx_start + n) % kSerialBufferBytes);
    port.rx_length -= static_cast<uint32_t>(n);
    return n;
}

int serial_command(Card &card, Block &block)
{
    if (!block.holds(serial::kBytes))
        return KX_ERROR_PARAMETER;
    uint32_t number = block.get(serial::kPort);
    if (number >= kSerialPorts)
        return KX_ERROR_PARAMETER;
    SerialPort &port = vtr_state(card).ports[number];
    // One word with two meanings: the baud rate for kOpen and kPortType, the byte count for kRead
    // and kWrite.
    uint32_t value = block.get(serial::kCount);
    switch (block.get(serial::kOperation)) {
    case serial::kOpen:
        if (port.open)
            return KX_ERROR_ALREADY_OPENED;
        if (!known_baudrate(value))
            return KX_ERROR_PARAMETER;
        port = SerialPort{};
        port.open = 1;
        port.baudrate = value;
        port.flags = block.get(serial::kFlags);
        return KX_OK;
    // Accepted on a closed port too, but opening and closing both reset the port, so a type set
    // before the open does not survive it.
    case serial::kPortType:
        if (!known_baudrate(value))
            return KX_ERROR_PARAMETER;
        port.baudrate = value;
        port.porttype = block.get(serial::kFlags);
        return KX_OK;
    case serial::kClose:
        if (!port.open)
            return KX_ERROR_ALREADY_CLOSED;
        port = SerialPort{};
        return KX_OK;
    case serial::kRead: {
        // Cleared before the checks, so that the error returns and the empty read all report 0
        // bytes.
        block.set(serial::kCount, 0);
        if (!port.open)
            return KX_ERROR_OPENTYPE;
        uint32_t count = std::min(value, serial::kMaxBytes);
        if (count == 0)
            return KX_OK;
        // Nothing there yet: the line waits for bytes as long as a
        // controller waits for an answer, then the read returns empty.
        if (port.rx_length == 0)
            pass_time(card, kLineTimeoutNs);
        uint8_t bytes[serial::kMaxBytes];
        size_t n = line_read(port, bytes, count);
        block.put(serial::kDataOffset, bytes, n);
        block.set(serial::kCount, static_cast<uint32_t>(n));
        return KX_OK;
    }
    case serial::kWrite: {
        uint32_t count = std::min(value, serial::kMaxBytes);
        block.set(serial::kCount, 0);
        if (!port.open)
            return KX_ERROR_OPENTYPE;
        uint8_t bytes[serial::kMaxBytes];
        // Data bytes lie in the block's words lowest byte first: byte 5 comes from the second data
        // word, shifted right by 8.
        for (uint32_t i = 0; i < count; ++i)
            bytes[i] =
                static_cast<uint8_t>(block.get(serial::kDataOffset / 4 + i / 4) >> (8 * (i % 4)));
        line_write(card, number, bytes, count);
        // Counts what was sent, not what arrived: line_write returns nothing, so bytes a silent
        // line dropped are included.
        block.set(serial::kCount, count);
        return KX_OK;
    }
    }
    return KX_ERROR_PARAMETER;
}

const CommandRegistration rows{
    {command::kSerial, serial_command},
};

} // namespace

// The family's state with the VTR faults applied.
VtrState &vtr_state(Card &card)
{
    VtrState &vtr = card.state.vtr;
    DeckState &deck = vtr.deck;
    // Evaluated again at each call, so a changed fault shows at the next access. The slave deck is
    // left alone; these two faults concern the emulated VTR.
    deck.hard_error = fault_value(card, Fault::vtr_error) != 0;
    deck.cue_stuck = fault_value(card, Fault::vtr_nocue) != 0;
    return vtr;
}

DeckTime deck_time(const Card &card)
{
    const RasterInfo &raster = current_raster(card.state);
    return {board_time_ns(card), raster.fps, raster.fractional};
}

namespace {

// The lowest-numbered port wins when several have the role: with ports 2 and 3 both set to master,
// master_port gives 2.
unsigned port_with_role(const Card &card, PortRole role, unsigned fallback)
{
    for (unsigned port = 0; port < kSerialPorts; ++port)
        if (option_value(card.state, KX_OPTION_RS422A + port) == static_cast<uint32_t>(role))
            return port;
    return fallback;
}

} // namespace

unsigned master_port(const Card &card) { return port_with_role(card, PortRole::master, 0); }
unsigned slave_port(const Card &card) { return port_with_role(card, PortRole::slave, 1); }
// Its own inverse. The port must be below kSerialPorts, or the unsigned subtraction wraps.
unsigned peer_port(unsigned port) { return kSerialPorts - 1 - port; }

bool vtr_on(const Card &card, unsigned port)
{
    return card.config.vtr_port >= 0 && static_cast<unsigned>(card.config.vtr_port) == port;
}

// The slave side speaks the 9-pin protocol; in VDCP mode its port is silent.
bool slave_on(const Card &card, unsigned port)
{
    return card.state.vtr.slave.mode == vtr::protocol::slave::kModeNinePin &&
           slave_port(card) == port;
}

void serial_deliver(SerialPort &port, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // A full ring gives up its oldest byte first. With rx_start 10 the start moves to 11 and
        // the length drops to 4095, so the new byte lands in slot 10, the one just freed.
        if (port.rx_length == kSerialBufferBytes) {
            port.rx_start = (port.rx_start + 1) % kSerialBufferBytes;
            --port.rx_length;
        }
        port.rx[(port.rx_start + port.rx_length++) % kSerialBufferBytes] = bytes[i];
    }
}

// `reply` is set only when the result is Exchange::answered. The sending port need not be open.
Exchange line_exchange(Card &card, unsigned port, const ninepin::Message &command,
                       ninepin::Message &reply)
{
    VtrState &vtr = vtr_state(card);
    unsigned peer = peer_port(port);
    if (vtr_on(card, port)) {
        if (fault_value(card, Fault::vtr_timeout)) {
            pass_time(card, kLineTimeoutNs);
            return Exchange::no_answer;
        }
        reply = deck_responder(&card, command);
        return Exchange::answered;
    }
    // A peer that carries the VTR's cable cannot be reached from here, so both this test and the
    // next rule it out and the result is nobody.
    if (!vtr_on(card, peer) && slave_on(card, peer)) {
        reply = slave_answer(card, command);
        return Exchange::answered;
    }
    // The far port's reader can only respond with a write of its own later on, so this exchange
    // spends the timeout and ends without an answer.
    if (!vtr_on(card, peer) && vtr.ports[peer].open) {
        uint8_t bytes[ninepin::kMaxBlock];
        serial_deliver(vtr.ports[peer], bytes, ninepin::encode(command, bytes));
        pass_time(card, kLineTimeoutNs);
        return Exchange::no_answer;
    }
    return Exchange::nobody;
}

} // namespace kx::board
