#include "processor/LatencyUpdate.h"

#include "engine/DspMath.h"
#include "engine/Oversampler.h"

#include <cmath>

namespace vesk
{

namespace
{
constexpr float maxLookaheadMs = 20.0f;
}

float LookaheadDebounce::update(float lookaheadMs, float publishedMs, bool force) noexcept
{
    if (force)
    {
        pendingMs = lookaheadMs;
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

int32_t oversamplingFactorFor(float qualityValue) noexcept
{
    const int32_t step = dsp::roundIndex(qualityValue);
    if (step <= 0)
        return 1;
    return step == 1 ? 2 : 4;
}

int32_t latencySamplesFor(int32_t factor, float lookaheadMs, double sampleRate)
{
    int32_t oversamplingSamples = 0;
    if (factor > 1)
    {
        Oversampler oversampler;
        loadCoefficients(oversampler, sampleRate);
        setFactor(oversampler, factor);
        oversamplingSamples = dsp::roundSamples(oversamplerLatency(oversampler));
    }
    const double lookahead = dsp::clamp(static_cast<double>(lookaheadMs), 0.0, static_cast<double>(maxLookaheadMs));
    return oversamplingSamples + dsp::roundSamples(lookahead * 0.001 * sampleRate);
}

} // namespace vesk
