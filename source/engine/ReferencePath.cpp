// The straightforward per-sample form of the engine's audio path: the formulas as written, in
// double precision with the standard library's functions, one base sample at a time. The block
// loops of DynamicsEngine.cpp and SignalPath.cpp are the product path; this unit is the oracle
// they are tested against (ComputePath::perSample), and nothing in it is tuned for speed.

#include "engine/DspMath.h"
#include "engine/DynamicsEngine.h"
#include "engine/SignalPath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk
{

// ---------------------------------------------------------------------------------------------
// SignalPath, per base sample: alignGain, then for each channel lookahead and processChannel,
// then advance.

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

// ---------------------------------------------------------------------------------------------
// The engine's chunk after the model, sample by sample.

bool DynamicsEngine::renderChunkReference(float* const* main, int32_t numMain, int32_t start, int32_t length,
                                          double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels],
                                          double& smallestGainDb) noexcept
{
    bool outputFinite = true;
    const bool ducking = duckActive;
    for (int32_t i = 0; i < length; ++i)
    {
        const double gainDb = gainsDb[i];
        smallestGainDb = std::min(smallestGainDb, gainDb);
        const double gain = std::exp(gainDb * dsp::dbToNeper);

        smoothTowards(makeupGain, makeupGainTarget, smoothing.makeupAndMix);
        smoothTowards(mixAmount, mixTarget, smoothing.makeupAndMix);
        smoothTowards(osPathBlend, osPathBlendTarget, smoothing.pathBlend);
        smoothTowards(reconfigureFade, reconfigureFadeTarget, smoothing.reconfigureFade);

        const ColourTargets targets = colourTargets(currentMode, activeSettings.colour, std::max(0.0, -gainDb), colourScale);
        colourDrive += (targets.drive - colourDrive) * smoothing.colour;
        colourBias += (targets.bias - colourBias) * smoothing.colour;

        path.currentGain = gain;
        const double alignedGain = path.alignGain();
        const double duckGain = ducking ? duck.nextGain() : 1.0;

        WetParams wet;
        wet.makeupGain = makeupGain;
        wet.mixAmount = mixAmount;
        wet.osPathBlend = osPathBlend;
        wet.drive = colourDrive;
        wet.bias = colourBias;
        wet.atanhBias = colourAtanhBias(colourDrive, colourBias);

        const int32_t index = start + i;
        for (int32_t c = 0; c < numMain; ++c)
        {
            float* channel = main[c];
            double x = channel[index];
            if (! std::isfinite(x))
                x = 0.0;
            inputPeaks[c] = std::max(inputPeaks[c], std::abs(x));
            x = path.lookahead(c, x);
            double y = path.processChannel(c, x, alignedGain, wet, colourChannels[c]);
            y *= reconfigureFade;
            if (ducking)
                y *= duckGain;
            if (! std::isfinite(y))
            {
                outputFinite = false;
                y = 0.0;
            }
            y = dsp::clamp(y, -outputLimit, outputLimit);
            const float out = static_cast<float>(y);
            channel[index] = out;
            outputPeaks[c] = std::max(outputPeaks[c], static_cast<double>(std::abs(out)));
        }
        path.advance(alignedGain);
    }
    return outputFinite;
}

} // namespace vesk
