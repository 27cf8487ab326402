#pragma once
// Rounding to the nearest whole number with halves to even (2.5 -> 2, 3.5 -> 4),
// the rounding every forecast and percentage of the program uses.
#include <cmath>
#include <cstdint>

namespace platform {

inline double RoundHalfEven(double x)
{
    // The default floating-point environment rounds to nearest, ties to even;
    // the program never changes it.
    return std::nearbyint(x);
}

// Rounded value as an integer; values outside the 64-bit range saturate and
// NaN gives 0, so callers never meet undefined conversions.
inline std::int64_t RoundToInt(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = std::nearbyint(x);
    if (r >= 9223372036854775807.0)
        return INT64_MAX;
    if (r <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

} // namespace platform
