#pragma once
// The fall into each duck cycle: 6 ms, at most a tenth of the cycle, and never faster than an
// eighth of it for SOFT. The generator shapes its gain with it, the face draws it and the duck
// graph's handle drag measures against it, so all three read this one rule.

#include "engine/DuckGenerator.h"

#include <algorithm>
#include <cstdint>

namespace vesk::duckFall
{
inline constexpr double edgeSeconds = 0.006;
inline constexpr double maxEdge = 0.1;
inline constexpr double softMinEdge = 0.125;

// The face has no host tempo to show: it draws a cycle at the generator's own tempo, in 4/4.
inline constexpr double faceBpm = 120.0;
inline constexpr double faceBeatsPerBar = 4.0;

/** Beats (quarter notes) in a cycle of rate index 0..3 ("1/8", "1/4", "1/2", "1/1" = a bar);
    other indices read as "1/4". */
constexpr double cycleBeats(int32_t rateIndex, double beatsPerBar) noexcept
{
    switch (rateIndex)
    {
        case 0: return 0.5;
        case 2: return 2.0;
        case 3: return beatsPerBar;
        default: return 1.0;
    }
}

/** The edge as a fraction of a cycle lasting cycleSeconds (a tenth when that is not positive). */
constexpr double edgeFraction(double cycleSeconds) noexcept
{
    return (cycleSeconds <= 0.0 || edgeSeconds / cycleSeconds > maxEdge) ? maxEdge : edgeSeconds / cycleSeconds;
}

/** The fall a shape takes for an edge. */
constexpr double shapeFall(double edge, int32_t shape) noexcept
{
    return shape == DuckGenerator::shapeSoft ? std::max(edge, softMinEdge) : edge;
}

/** The fall the face draws for a rate index (clamped to 0..3) and shape. */
constexpr float faceFall(int32_t rateIndex, int32_t shape) noexcept
{
    const double beats = cycleBeats(std::clamp<int32_t>(rateIndex, 0, 3), faceBeatsPerBar);
    return static_cast<float>(shapeFall(edgeFraction(beats * 60.0 / faceBpm), shape));
}
} // namespace vesk::duckFall
