// The board's render kernels on vector units, where the processor has them.
#pragma once

#include "memory/repack_kernels.h"

#include <cstdint>

namespace kx::board::render {

// The fixed-point matrix's rounding half and the centre of 8-bit chroma, in
// 16.16 code units.
constexpr int32_t kHalf = 1 << 15, kChromaCentre = 128 << 16;

// The 8-bit 4:2:2 matrix on the vector unit of `flavour` (AVX2 or
// AVX-512), on as many of the `pairs` pixel pairs as it takes at a time,
// with the codes of the plain loop; the number of pairs done, 0 for a
// flavour without a vector kernel or one the processor lacks.
uint32_t matrix_pairs_wide(memory::Flavour flavour, const uint8_t *in, uint8_t *out, uint32_t pairs,
                           const int32_t *c, const int32_t *o);

} // namespace kx::board::render
