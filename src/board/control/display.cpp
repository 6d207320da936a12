// Display commands of the virtual board: what the outputs show.
#include "board/command.h"
#include "control/protocol.h"

namespace kx::board {

namespace {

using namespace control::protocol;

// Selects the picture the outputs show. An unknown subcode is refused with the state untouched;
// the change counter also rises when the same picture is chosen again.
int display(Card &card, Block &block)
{
    if (!block.holds(kDisplayBytes))
        return KX_ERROR_PARAMETER;
    uint32_t subcode = block.get(kDisplaySubcode);
    switch (static_cast<Display>(subcode)) {
    case Display::black:
    case Display::input:
    case Display::live:
    case Display::colorbar:
        card.state.control.display = static_cast<Display>(subcode);
        ++card.state.control.display_changes;
        return KX_OK;
    }
    return KX_ERROR_PARAMETER;
}

// Constructing this object at load time enters the handler in the command table.
const CommandRegistration rows{
    {command::kDisplay, display},
};

} // namespace

} // namespace kx::board
