// The board tables of the 1D LUT unit, made from the table layouts callers
// hand in. Pure: no driver in here.
#pragma once

#include <cstdint>
#include <vector>

namespace kx::render {

// The board table for a caller's 1D table of `size` bytes, and the five
// words of its extra record: the caller's size and, for the layouts that
// carry one, the word that follows each component table (0 otherwise).
// False for a size the unit does not take.
bool lut1d_table(const uint8_t *source, uint32_t size, std::vector<uint8_t> &table,
                 uint32_t (&extra)[5]);

// Whether a caller's 1D table of `size` bytes is one of the large layouts.
inline bool lut1d_large(uint32_t size) { return size >= 0x10000; }

} // namespace kx::render
