// The JPEG2000 encoder parameters of the virtual board's jacks.
#include "board/command.h"
#include "fifo/protocol.h"

#include <cstdio>

namespace kx::board {

namespace {

using fifo::protocol::kEncodeBytes, fifo::protocol::kEncodeFirstWord,
    fifo::protocol::kEncodeJackWord;

// Stores the encoder parameters of one jack as raw words, without checking their values, then
// marks the jack in set_mask and logs the change. A request that is too short or names an invalid
// jack changes nothing.
int encode_parameters(Card &card, Block &block)
{
    if (!block.holds(kEncodeBytes))
        return KX_ERROR_PARAMETER;
    const uint32_t jack = block.get(kEncodeJackWord);
    // Guards both the array index and the shift into set_mask below.
    if (jack >= kBoardJacks)
        return KX_ERROR_JACK_INVALID;
    Jp2kState &state = card.state.jp2k;
    for (size_t i = 0; i < Jp2kState::kParameterWords; ++i)
        state.parameters[jack][i] = block.get(kEncodeFirstWord + i);
    state.set_mask |= 1u << jack;
    char line[64];
    std::snprintf(line, sizeof line, "jp2k: jack %u has new encoder parameters\n", jack);
    log_text(card.state, line);
    return KX_OK;
}

const CommandRegistration rows{
    {command::kJp2kEncodeParameters, encode_parameters},
};

} // namespace

} // namespace kx::board
