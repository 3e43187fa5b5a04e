#pragma once
// The engine's one-pole smoothing: the five smoothing times, their coefficients for a sample
// rate, and the step that moves a value toward its target and snaps it there.

#include "engine/DspMath.h"
#include "engine/EnvelopeModel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk
{

/** The engine's smoothing times in seconds. */
namespace smoothingTime
{
constexpr double makeupAndMix = 0.020;     // makeupGain and mixAmount; bypass is this crossfade
constexpr double colour = 0.010;           // colourDrive and colourBias
constexpr double pathBlend = 0.0015;       // osPathBlend
constexpr double reconfigureFade = 0.001;  // the output fade around a factor or lookahead change
constexpr double threshold = 0.020;        // smoothedThresholdDb, one step per control tick
} // namespace smoothingTime

/** Values closer to their target than this snap to it (all but the colour and the threshold). */
constexpr double smoothingSnapDistance = 1.0e-6;

/** One coefficient 1 - exp(-1 / (time * rate)) per smoothing time; the threshold's at the
    control rate. */
struct SmoothingCoefficients
{
    double makeupAndMix = 0.0;
    double colour = 0.0;
    double pathBlend = 0.0;
    double reconfigureFade = 0.0;
    double threshold = 0.0;

    static SmoothingCoefficients forRate(double sampleRate) noexcept
    {
        SmoothingCoefficients c;
        c.makeupAndMix = dsp::onePole(smoothingTime::makeupAndMix, sampleRate);
        c.colour = dsp::onePole(smoothingTime::colour, sampleRate);
        c.pathBlend = dsp::onePole(smoothingTime::pathBlend, sampleRate);
        c.reconfigureFade = dsp::onePole(smoothingTime::reconfigureFade, sampleRate);
        c.threshold = dsp::onePole(smoothingTime::threshold, sampleRate / controlInterval);
        return c;
    }
};

/** One smoothing step toward target, snapping within smoothingSnapDistance. */
inline void smoothTowards(double& value, double target, double coefficient) noexcept
{
    value += (target - value) * coefficient;
    // Written so that a non-finite value (left by an overflow) also snaps.
    if (! (std::abs(target - value) >= smoothingSnapDistance))
        value = target;
}

/** The values of a smoothed parameter over a chunk, one smoothing step per sample: out[i] is
    the value after step i. A value already at its target stays there, so the steps are
    skipped; the result says so (every out[i] is then the value). */
inline bool smoothRun(double& value, double target, double coefficient, double* out, int32_t count) noexcept
{
    if (value == target)
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = value;
        return true;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        smoothTowards(value, target, coefficient);
        out[i] = value;
    }
    return false;
}

/** smoothRun's values kept for the next chunk: a value resting at its target fills the run
    once, and later chunks find it already there. */
struct SmoothedRun
{
    static constexpr int32_t capacity = controlInterval;
    double values[capacity] = {};
    double filledWith = 0.0;  // the value every entry holds, when filled
    bool filled = false;

    /** True when every entry holds v, bit for bit. */
    bool holds(double v) const noexcept { return filled && std::memcmp(&filledWith, &v, sizeof v) == 0; }

    /** smoothRun into values (count <= capacity); the result as smoothRun's. */
    bool run(double& value, double target, double coefficient, int32_t count) noexcept
    {
        if (value == target)
        {
            // Compared bit for bit: -0 and +0 are equal, but would not give the same output.
            if (! holds(value))
            {
                for (double& v : values)
                    v = value;
                filledWith = value;
                filled = true;
            }
            return true;
        }
        filled = false;
        return smoothRun(value, target, coefficient, values, count);
    }
};

} // namespace vesk
