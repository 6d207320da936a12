// Transport commands of the virtual board (command 41): preset, in and out
// points (the first frame of a range and the frame after its last), goto,
// repeat, the pulldown start commands, and the start ticks and speed of a
// play or record range.
#include "board/command.h"
#include "board/control/options.h"
#include "board/vtr/vtr.h"
#include "zaqoem/options.h"

namespace kx::board {

namespace {

constexpr unsigned kTransportBlockBytes = 36;

enum Subcommand : uint32_t {
    kInpoint = 3,
    kOutpoint = 4,
    kGoto = 13,
    kRepeat = 17,
    kPreset = 39,
    kPulldownStartPhase = 40,
    kPulldownStartLtc = 41,
    kPulldownStartVtrTc = 42,
};

int transport(Card &card, Block &block)
{
    if (!block.holds(kTransportBlockBytes))
        return KX_ERROR_PARAMETER;
    TransportState &state = card.state.options.transport;
    uint32_t value = block.get(5);
    switch (block.get(4)) {
    case kInpoint: state.inpoint = value; return KX_OK;
    case kOutpoint: state.outpoint = value; return KX_OK;
    case kGoto:
        state.position = value;
        state.position_flags = block.get(6);
        return KX_OK;
    case kRepeat: set_option_value(card.state, KX_OPTION_REPEAT, value); return KX_OK;
    case kPreset: state.preset = value; return KX_OK;
    case kPulldownStartPhase:
        set_option_value(card.state, KX_OPTION_PULLDOWN_STARTPHASE, value);
        return KX_OK;
    case kPulldownStartLtc:
        set_option_value(card.state, KX_OPTION_PULLDOWN_STARTLTC, value);
        return KX_OK;
    case kPulldownStartVtrTc:
        set_option_value(card.state, KX_OPTION_PULLDOWN_STARTVTRTC, value);
        return KX_OK;
    }
    // The start ticks and speed of a play or record range.
    int result;
    if (range_request(card, block.get(4), value, result))
        return result;
    return KX_ERROR_PARAMETER;
}

const CommandRegistration rows{
    {command::kTransport, transport},
};

} // namespace

} // namespace kx::board
