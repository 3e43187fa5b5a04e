#include "engine/SignalPath.h"

#include "engine/DspMath.h"

#include <algorithm>

namespace vesk
{
namespace
{
constexpr double maximumLookaheadSeconds = 0.02;
constexpr int32_t lineGuard = 2;  // the line holds the maximum lookahead plus two samples
} // namespace

void SignalPath::prepare(double sampleRate)
{
    baseRate = sampleRate;
    const size_t length = static_cast<size_t>(std::max(0, dsp::roundSamples(sampleRate * maximumLookaheadSeconds)) + lineGuard);
    for (auto& line : lookaheadLines)
        line.assign(length, 0.0);
    lookaheadWriteIndex = 0;
    for (auto& os : oversamplers)
        loadCoefficients(os, sampleRate);
    appliedFactor = 0;
}

double SignalPath::reconfigure(int32_t factor, int32_t lookaheadSamples, ColourChannel (&colour)[2],
                               bool osPathWanted) noexcept
{
    const int32_t f = normaliseFactor(factor);
    appliedFactor = requestedFactor = f;

    const int32_t lineLength = static_cast<int32_t>(lookaheadLines[0].size());
    appliedLookahead = requestedLookahead = std::min(std::max(lineLength - lineGuard, 0), std::max(lookaheadSamples, 0));

    for (int k = 0; k < 2; ++k)
    {
        setFactor(oversamplers[k], f);
        setProcessingRate(colour[k], f * baseRate);
    }

    dryDelay = dsp::roundSamples(oversamplerLatency(oversamplers[0]));

    if (f == 1)
    {
        gainDelay = 0;
        gainDelayFraction = 0.0;
    }
    else
    {
        // The gain enters the oversampled path after the up-sampler: delay it by that stage's
        // share of the latency, less the per-sub-sample interpolation's own lead.
        const double s1 = stageLatency(oversamplers[0].stage1);
        const double s2 = stageLatency(oversamplers[0].stage2);
        const double r = std::max(0.0, (s1 + 0.5) * 0.5 + (f == 4 ? (s2 + 0.5) * 0.25 : 0.0)
                                           - static_cast<double>(f - 1) / f);
        gainDelay = static_cast<int32_t>(r);
        gainDelayFraction = r - gainDelay;
    }

    // The ring is refilled with the gain in force, so the new path starts without a gain step.
    const double c = currentGain;
    resetOversamplingState(false, colour);
    for (auto& g : gainRing)
        g = c;
    currentGain = c;
    previousInterpolatedGain = c;

    return (f == 1 || osPathWanted) ? 1.0 : 0.0;
}

void SignalPath::resetOversamplingState(bool clearLookahead, ColourChannel (&colour)[2]) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        clearState(oversamplers[k]);
        clearState(colour[k]);
        for (auto& d : dryRings[k])
            d = 0.0;
        if (clearLookahead)
            std::fill(lookaheadLines[k].begin(), lookaheadLines[k].end(), 0.0);
    }
    if (clearLookahead)
        lookaheadWriteIndex = 0;
    for (auto& g : gainRing)
        g = 1.0;
    previousInterpolatedGain = 1.0;
    ringIndex = 0;
}

double SignalPath::alignGain() noexcept
{
    gainRing[ringIndex] = currentGain;
    const double g0 = gainRing[(ringIndex - gainDelay) & ringMask];
    const double g1 = gainRing[(ringIndex - gainDelay - 1) & ringMask];
    return g0 + (g1 - g0) * gainDelayFraction;
}

double SignalPath::lookahead(int32_t channel, double x) noexcept
{
    std::vector<double>& line = lookaheadLines[channel];
    if (line.empty())
        return x;
    line[static_cast<size_t>(lookaheadWriteIndex)] = x;
    if (appliedLookahead < 1)
        return x;
    const int32_t length = static_cast<int32_t>(line.size());
    int32_t readIndex = lookaheadWriteIndex - appliedLookahead;
    if (readIndex < 0)
        readIndex += length;
    return line[static_cast<size_t>(readIndex)];
}

double SignalPath::wetSubSample(double s, double g, const WetParams& wet, ColourChannel& colour) noexcept
{
    const double w = saturate(colour, s * g, wet.drive, wet.bias, wet.atanhBias);
    return s + (w * wet.makeupGain - s) * wet.mixAmount;
}

double SignalPath::processChannel(int32_t channel, double x, double gI, const WetParams& wet,
                                  ColourChannel& colour) noexcept
{
    if (appliedFactor != 2 && appliedFactor != 4)
        return wetSubSample(x, currentGain, wet, colour);

    // Direct path: compressed and uncoloured, delayed by the oversampler's rounded latency.
    double* dry = dryRings[channel];
    dry[ringIndex] = x;
    const int32_t delayed = (ringIndex - dryDelay) & ringMask;
    const double d = dry[delayed];
    const double gd = gainRing[delayed];
    const double direct = d + (gd * d * wet.makeupGain - d) * wet.mixAmount;

    Oversampler& os = oversamplers[channel];
    const double previous = previousInterpolatedGain;
    const double step = gI - previous;  // sub-sample l gets (l + 1) / factor of the step
    const SubSamples u = upsample(os.stage1, x);
    double m;
    if (appliedFactor == 2)
    {
        const double s0 = wetSubSample(u.first, previous + step * 0.5, wet, colour);
        const double s1 = wetSubSample(u.second, previous + step, wet, colour);
        m = downsample(os.stage1, s0, s1);
    }
    else
    {
        const SubSamples a = upsample(os.stage2, u.first);
        const SubSamples b = upsample(os.stage2, u.second);
        const double s0 = wetSubSample(a.first, previous + step * 0.25, wet, colour);
        const double s1 = wetSubSample(a.second, previous + step * 0.5, wet, colour);
        const double s2 = wetSubSample(b.first, previous + step * 0.75, wet, colour);
        const double s3 = wetSubSample(b.second, previous + step, wet, colour);
        // Named steps: the stage-2 memory must see (s0, s1) before (s2, s3), and the order in
        // which function arguments are evaluated is unspecified.
        const double v0 = downsample(os.stage2, s0, s1);
        const double v1 = downsample(os.stage2, s2, s3);
        m = downsample(os.stage1, v0, v1);
    }

    return direct + (m - direct) * wet.osPathBlend;
}

void SignalPath::advance(double gI) noexcept
{
    previousInterpolatedGain = gI;
    ringIndex = (ringIndex + 1) & ringMask;
    const int32_t length = static_cast<int32_t>(lookaheadLines[0].size());
    if (length > 0 && ++lookaheadWriteIndex >= length)
        lookaheadWriteIndex = 0;
}

int32_t SignalPath::latencySamples() const noexcept
{
    int32_t oversampling = 0;
    if (appliedFactor == 2 || appliedFactor == 4)
    {
        const double s1 = stageLatency(oversamplers[0].stage1);
        const double s2 = stageLatency(oversamplers[0].stage2);
        oversampling = dsp::roundSamples(s1 + (appliedFactor == 4 ? 0.5 * s2 : 0.0));
    }
    return oversampling + appliedLookahead;
}

} // namespace vesk
