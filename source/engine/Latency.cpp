/*
 * Maps a quality index to an oversampling factor and adds oversampler delay and lookahead into one
 * latency in whole samples. Both latencySamplesFor overloads end in the same sum, so a figure
 * worked out from settings follows the same rounding as one taken from an existing oversampler.
 */
#include "engine/Latency.h"

#include "engine/DspMath.h"

namespace vesk
{
namespace
{
constexpr double maxLookaheadMs = 20.0;
} // namespace

int32_t oversamplingFactorFor(float qualityIndex) noexcept
{
    const int32_t step = dsp::roundIndex(qualityIndex);
    if (step <= 0)
        return 1;
    return step == 1 ? 2 : 4;
}

int32_t lookaheadSamplesFor(double lookaheadMs, double sampleRate) noexcept
{
    // The factor 0.001 turns ms into seconds: 5 ms at 48000 Hz gives 240 samples, and 30 ms is
    // held to 20 ms, 960 samples.
    return dsp::roundSamples(dsp::clamp(lookaheadMs, 0.0, maxLookaheadMs) * 0.001 * sampleRate);
}

int32_t roundedLatency(const Oversampler& oversampler) noexcept
{
    return dsp::roundSamples(oversamplerLatency(oversampler));
}

int32_t latencySamplesFor(const Oversampler& oversampler, int32_t lookaheadSamples) noexcept
{
    // Each part is rounded before the sum: delays of 3.4 and 2.4 samples report 3 + 2 = 5, not the
    // 6 that 5.8 would round to.
    return roundedLatency(oversampler) + lookaheadSamples;
}

int32_t latencySamplesFor(int32_t factor, float lookaheadMs, double sampleRate) noexcept
{
    Oversampler oversampler;
    oversampler.prepare(sampleRate);
    oversampler.setFactor(factor);
    return latencySamplesFor(oversampler, lookaheadSamplesFor(lookaheadMs, sampleRate));
}

} // namespace vesk
