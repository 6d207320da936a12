// Helpers for tests against the virtual board.
#pragma once

#include <zaqoem.h>

#include <string>

namespace kxtest {

// The private board lives as long as the test process: put a card back to
// its power-on state (a board reset through the debug option) and drain its
// debug log, so a test does not see what an earlier one left.
inline void reset_card(const char *setup = "PCI")
{
    kx_handle kx = kx_open(setup);
    if (!kx)
        return;
    kx_debugoption(kx, "reset");
    std::string drain(16384, '\0');
    int count = 0;
    kx_debugprint(kx, drain.data(), static_cast<int>(drain.size()), &count);
    kx_close(kx);
}

} // namespace kxtest
