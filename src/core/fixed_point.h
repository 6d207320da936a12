// Signed 16.16 fixed point as the board takes real-valued parameters.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kx::core {

// x * 65536 rounded half away from zero; values beyond the format's range
// saturate and NaN gives 0.
inline int32_t fixed_16_16(double x)
{
    if (std::isnan(x))
        return 0;
    double scaled = x > 0 ? x * 65536.0 + 0.5 : x * 65536.0 - 0.5;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    if (scaled >= kMax)
        return std::numeric_limits<int32_t>::max();
    if (scaled <= kMin)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

} // namespace kx::core
