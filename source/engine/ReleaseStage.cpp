#include "engine/ReleaseStage.h"

#include "engine/DspMath.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
// Times below this would turn the per-sample rates into divisions by (nearly) zero.
constexpr double minimumReleaseTime = 1.0e-5;

double perSampleRate(double period, double time) noexcept
{
    return period / std::max(minimumReleaseTime, time);
}
} // namespace

void ReleaseStage::configureRelease(double sampleRate, double releaseTime, double fastTime, double fastTrackTime,
                                    double slowTime, double slowTrackTime) noexcept
{
    const double period = 1.0 / sampleRate;
    decay = std::exp(-perSampleRate(period, releaseTime));

    // A tracking rate above 1 would overshoot the value it follows; it only occurs for times
    // shorter than one sample, far outside the controls.
    fastOn = fastTime > 0.0;
    fastRate = fastOn ? perSampleRate(period, fastTime) : 0.0;
    fastTrack = fastOn ? std::min(1.0, perSampleRate(period, fastTrackTime)) : 0.0;
    if (! fastOn)
        fastMemory = 0.0;

    slowOn = slowTime > 0.0;
    slowRate = slowOn ? perSampleRate(period, slowTime) : 0.0;
    slowTrack = slowOn ? std::min(1.0, perSampleRate(period, slowTrackTime)) : 0.0;
    if (! slowOn)
        slowMemory = 0.0;
}

double ReleaseStage::largestMemory() const noexcept
{
    return std::max(fastMemory, slowMemory);
}

void ReleaseStage::setMemories(double value) noexcept
{
    fastMemory = fastOn ? value : 0.0;
    slowMemory = slowOn ? value : 0.0;
}

void ReleaseStage::flushNegligible(double level) noexcept
{
    fastMemory = dsp::flushBelow(fastMemory, level);
    slowMemory = dsp::flushBelow(slowMemory, level);
}

} // namespace vesk
