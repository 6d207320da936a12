// The operations of the memory-region request (word 7 of command 79), as the
// library and the virtual board both speak them.
#pragma once

#include <cstdint>

namespace kx::mapmem {

constexpr uint32_t kQueryRegion = 0;        // regions 0 and 1
constexpr uint32_t kQueryMappedRegion = 10; // region 2
constexpr uint32_t kMap = 6;
constexpr uint32_t kUnmap = 5;

} // namespace kx::mapmem
