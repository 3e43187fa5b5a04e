#pragma once
// The cubic smooth step shared by the duck generator and the drawing of duck curves.

namespace vesk
{

/** c^2 (3 - 2c) with c = clamp(x, 0, 1): 0 at 0, 1 at 1, zero slope at both ends, slope 3/2 at 1/2. */
inline double smoothStep(double x) noexcept
{
    const double c = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    return c * c * (3.0 - 2.0 * c);
}

} // namespace vesk
