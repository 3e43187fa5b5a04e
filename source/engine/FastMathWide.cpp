/*
 * Wraps shared array loops in functions marked VESK_WIDE_TARGET; without VESK_WIDE_LANES it
 * defines none of them.
 */
#include "engine/FastMath.h"

#if defined(VESK_WIDE_LANES)
namespace vesk::fastmath::wide
{

VESK_WIDE_TARGET void log1pArray(const double* in, double* out, int count) noexcept
{
    detail::log1pArrayLoops(in, out, count);
}

VESK_WIDE_TARGET void expm1ArrayShort(const double* in, double* out, int count) noexcept
{
    // A -0 or an entry outside -40..41 is read again for repair, so out must not overlap in.
    detail::expm1ArrayShortLoops(in, out, count);
}

VESK_WIDE_TARGET void expNonPositiveArray(const double* in, double* out, int count) noexcept
{
    FastFunctions::expNonPositiveArrayLoops(in, out, count);
}

} // namespace vesk::fastmath::wide
#endif
