// Transport commands of the virtual board (command 41): preset, in and out
// points (the first frame of a range and the frame after its last), goto,
// repeat, the pulldown start commands, and the start ticks and speed of a
// play or record range.
#include "board/command.h"
#include "board/control/options.h"
#include "board/vtr/vtr.h"
#include "control/protocol.h"
#include "zaqoem/options.h"

namespace kx::board {

namespace {

using namespace control::protocol;

int transport(Card &card, Block &block)
{
    if (!block.holds(kTransportBytes))
        return KX_ERROR_PARAMETER;
    TransportState &state = card.state.options.transport;
    uint32_t value = block.get(kTransportValue);
    switch (block.get(kTransportCommand)) {
    case kTransportInpoint: state.inpoint = value; return KX_OK;
    case kTransportOutpoint: state.outpoint = value; return KX_OK;
    case kTransportGoto:
        state.position = value;
        state.position_flags = block.get(kTransportExtra);
        return KX_OK;
    case kTransportRepeat: set_option_value(card.state, KX_OPTION_REPEAT, value); return KX_OK;
    case kTransportPreset: state.preset = value; return KX_OK;
    case kTransportPulldownStartPhase:
        set_option_value(card.state, KX_OPTION_PULLDOWN_STARTPHASE, value);
        return KX_OK;
    case kTransportPulldownStartLtc:
        set_option_value(card.state, KX_OPTION_PULLDOWN_STARTLTC, value);
        return KX_OK;
    case kTransportPulldownStartVtrTc:
        set_option_value(card.state, KX_OPTION_PULLDOWN_STARTVTRTC, value);
        return KX_OK;
    }
    // The start ticks and speed of a play or record range.
    int result;
    if (range_request(card, block.get(kTransportCommand), value, result))
        return result;
    return KX_ERROR_PARAMETER;
}

const CommandRegistration rows{
    {command::kTransport, transport},
};

} // namespace

} // namespace kx::board
