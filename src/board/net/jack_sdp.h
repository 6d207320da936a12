// Session descriptions of the board's network jacks: what an output jack
// sends, described for another receiver, and input jacks configured from a
// description file (ZAQ_VIRTUAL net_sdp=C:J<PATH+...).
#pragma once

#include "board/command.h"
#include "board/config.h"

#include <string>
#include <string_view>

namespace kx::board {

// The description of what output `jack` of the card sends (its video mode's
// raster, the channels of net_channels, the ANC stream); false with `error`
// when it sends nothing.
bool jack_sdp(const Card &card, unsigned jack, std::string &text, std::string &error);

// The debug option "sdp=JACK": writes the jack's description to the card's
// debug log between the lines "sdp: jack JACK" and "sdp: end".
int sdp_debug_option(Card &card, std::string_view jack);

// Adds the receiving endpoints of net_sdp=C:J<PATH+...: each input jack
// takes the streams the file at PATH describes, from its source-filter
// source (or its origin), on its c= address and port. Audio streams must
// lie on ports two apart, 8 channels each but the last.
bool parse_net_sdp(Config &config, std::string_view text, std::string &error);

} // namespace kx::board
