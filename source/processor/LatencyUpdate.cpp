/*
 * Debounces a lookahead value tick by tick: a change restarts the count, and the new value is
 * returned from the sixth unchanged tick on.
 */
#include "processor/LatencyUpdate.h"

#include <cmath>

namespace vesk
{

float LookaheadDebounce::update(float lookaheadMs, float publishedMs, bool force) noexcept
{
    if (force)
    {
        pendingMs = lookaheadMs;
        // Counts as settled at once, so the next unchanged tick does not fall back to publishedMs.
        stableTicks = settledTicks;
        return lookaheadMs;
    }
    if (std::abs(lookaheadMs - pendingMs) > changeToleranceMs)
    {
        pendingMs = lookaheadMs;
        stableTicks = 0;
        return publishedMs;
    }
    if (stableTicks >= settledTicks)
        return lookaheadMs;
    ++stableTicks;
    return stableTicks >= settledTicks ? lookaheadMs : publishedMs;
}

} // namespace vesk
