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

struct FaultState {
    uint32_t value[static_cast<unsigned>(Fault::count)] = {};
    uint32_t dma_count = 0; // DMA transfers since fail_dma was set
};

} // namespace kx::board
