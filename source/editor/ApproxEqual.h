#pragma once
// "Did a shown value move?" The framework's own comparison (7.0.5) scales its tolerance by the
// larger signed value, so two equal negative dB levels that differ by one rounding step count
// as different. This one scales by the larger magnitude.

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk
{

/** True when a and b differ by no more than float rounding: within one epsilon of the larger
    magnitude, or by less than the smallest normal float. Never true when either is NaN. */
inline bool nearlyEqual(float a, float b) noexcept
{
    if (a == b)
        return true; // also equal infinities
    const float difference = std::abs(a - b);
    const float magnitude = std::max(std::abs(a), std::abs(b));
    return difference <= std::numeric_limits<float>::epsilon() * magnitude
        || difference < std::numeric_limits<float>::min();
}

} // namespace vesk
