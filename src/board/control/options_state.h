// The options state of a virtual card.
#pragma once

#include <array>
#include <cstdint>

namespace kx::board {

// Option codes a card keeps a value for; higher codes are refused.
constexpr unsigned kOptionCodes = 256;
// Scheduled option sets a card holds at once.
constexpr unsigned kScheduledOptions = 32;

using OptionValues = std::array<uint32_t, kOptionCodes>;

// The values a card has at power-on: 0 but for the audio set-up, which a
// board starts with as 8 channels of 32-bit samples at 48 kHz.
constexpr OptionValues power_on_options()
{
    OptionValues values{};
    values[32] = 48000; // audio frequency
    values[33] = 32;    // audio bits
    values[63] = 8;     // audio channels
    return values;
}

// An option set waiting for its tick (the low 32 bits of the frame count).
struct ScheduledOption {
    uint32_t pending = 0;
    uint32_t option = 0;
    uint32_t value = 0;
    uint32_t when = 0;
    uint32_t sequence = 0; // order of arrival, for sets due at the same tick
};

// What the transport commands left: the preset, the in and out points and
// the playback position (the repeat mode is KX_OPTION_REPEAT).
struct TransportState {
    uint32_t preset = 0;
    uint32_t inpoint = 0;
    uint32_t outpoint = 0;
    uint32_t position = 0;
    uint32_t position_flags = 0;
};

struct OptionState {
    OptionValues current = power_on_options();
    OptionValues saved = power_on_options();
    ScheduledOption scheduled[kScheduledOptions] = {};
    uint32_t next_sequence = 0;
    TransportState transport;
};

} // namespace kx::board
