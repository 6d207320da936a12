// Bit repacking of video samples between two packings: the board's stored
// packing and the one a caller reads or writes. Only the bit layout of the
// components changes; their order and values (most significant bit aligned)
// stay. Pure: no driver, no allocation, no threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::memory {

// Packing codes, bits 8-15 of a format word.
constexpr int kPackingCount = 12;

// The smallest unit of a packing: `bytes` bytes hold `components`
// components (1:1, 2:1, 4:1, 4:3 or 3:2). Both are 0 for a code outside
// 0-11.
struct PackingUnit {
    uint32_t bytes;
    uint32_t components;
};
PackingUnit packing_unit(int packing);

// Components that `bytes` bytes hold in `packing`: bytes x components /
// bytes of the unit, truncated; 0 for an unknown code.
uint64_t components_in(int packing, uint64_t bytes);
// Bytes that `components` components take in `packing`: components x
// bytes / components of the unit, truncated; 0 for an unknown code.
uint64_t bytes_for(int packing, uint64_t components);

// Which conversions exist. The second backend has none into packing 3 from
// packings 10 and 11.
enum class RepackTable { standard, second_backend };

// Whether `repack` converts packing `src_packing` into `dst_packing`.
bool repack_supported(int dst_packing, int src_packing, RepackTable table = RepackTable::standard);

// Converts the components of `src` (src_size bytes in packing src_packing)
// into `dst` (dst_size bytes in packing dst_packing). The count converted is
// the smaller of the two buffers' component counts, in whole groups only
// (1 component; 3 when a 10-bit packing is involved; 2 for packing 7; 8 for
// packing 9); the bytes after the last whole group of `dst` are left
// untouched, and no byte beyond either size is read or written. Widening
// fills the new low bits with zero, narrowing drops them; padding bits are
// written as zero; the same packing on both sides copies the group bytes.
// The buffers must not overlap. Returns 0 (KX_OK), or 35 (KX_ERROR_PROGRAM)
// for a pair without conversion or an unknown code, with `dst` untouched;
// the caller shows its own report for that.
int repack(void *dst, size_t dst_size, int dst_packing, const void *src, size_t src_size,
           int src_packing, RepackTable table = RepackTable::standard);

} // namespace kx::memory
