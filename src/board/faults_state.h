// The faults set on a virtual card (see faults.h).
#pragma once

#include <cstdint>

namespace kx::board {

enum class Fault : unsigned {
#define KX_FAULT(name, what) name,
#include "board/faults.def"
#undef KX_FAULT
    count
};

// Two layers: what kx_debugoption set (kept until cleared or the board is
// reset) and what the ZAQ_VIRTUAL of the connection holding the card set
// (kept while it holds the card). A fault of the connection's layer hides
// the same fault of the other.
struct FaultState {
    uint32_t value[static_cast<unsigned>(Fault::count)] = {};
    uint32_t connection[static_cast<unsigned>(Fault::count)] = {};
    uint32_t connection_set = 0; // bit per fault: set in `connection`
    uint32_t dma_count = 0;      // DMA transfers since fail_dma was set
};
static_assert(static_cast<unsigned>(Fault::count) <= 32);

} // namespace kx::board
