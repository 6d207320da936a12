// The setup string of kx_openex: "PCI" or "TLX", then ",name=value"
// options.
#pragma once

#include <cstdint>

namespace kx::core {

enum class Family { first, second };

struct Setup {
    Family family = Family::first;
    int32_t card = 0;
    int32_t channel = 0; // the option's value + 1; 0 when none was given
    uint32_t open_type = 0;
    uint32_t open_program = 0;
};

// Parses `setup` (NULL or "" take TARVEX, then QUORBEX_CMD) into `out`,
// whose open type and program hold the caller's values on entry. Returns
// KX_OK or KX_ERROR_KXOPENSTRING.
int parse_setup(const char *setup, Setup &out);

// The parse of one given text, without the environment.
int parse_setup_text(const char *text, Setup &out);

} // namespace kx::core
