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
    // The gain is written before the reads, so a gainDelay of 0 finds this sample's value. The
    // fraction blends towards the next older entry: gainDelay 3 with fraction 0.25 gives 0.75 of
    // the gain three samples back plus 0.25 of the one four back. Masking wraps negative indices,
    // which needs a power-of-two ring length.
    gainRing[ringIndex] = currentGain;
    const double g0 = gainRing[(ringIndex - gainDelay) & ringMask];
    const double g1 = gainRing[(ringIndex - gainDelay - 1) & ringMask];
    return g0 + (g1 - g0) * gainDelayFraction;
}

// Uses the same ringIndex, delay and fraction as alignGain, so both gains stay in step; it must
// run before advance moves the index.
double SignalPath::alignSecondGain() noexcept
{
    secondGainRing[ringIndex] = secondCurrentGain;
    const double g0 = secondGainRing[(ringIndex - gainDelay) & ringMask];
    const double g1 = secondGainRing[(ringIndex - gainDelay - 1) & ringMask];
    return g0 + (g1 - g0) * gainDelayFraction;
}

double SignalPath::lookahead(int32_t channel, double x) noexcept
{
    std::vector<double>& line = lookaheadLines[channel];
    if (line.empty())
        return x;
    // Stored even when no lookahead is applied, so the line already holds recent input if
    // appliedLookahead later rises.
    line[static_cast<size_t>(lookaheadWriteIndex)] = x;
    if (appliedLookahead < 1)
        return x;
    const int32_t length = static_cast<int32_t>(line.size());
    int32_t readIndex = lookaheadWriteIndex - appliedLookahead;
    // One wrap is enough while appliedLookahead is below the line length: length 100, write index
    // 2 and lookahead 5 give -3, then 97.
    if (readIndex < 0)
        readIndex += length;
    return line[static_cast<size_t>(readIndex)];
}

// The gain acts ahead of the saturation, so reduction also lowers the level driven into it; makeup
// comes after. A mixAmount of 0 returns s, 1 the full wet signal.
double SignalPath::wetSubSample(double s, double g, const WetParams& wet, ColourChannel& colour) noexcept
{
    const double w = saturate(colour, s * g, wet.drive, wet.bias, wet.atanhBias);
    return s + (w * wet.makeupGain - s) * wet.mixAmount;
}

double SignalPath::processChannel(int32_t channel, double x, double gI, const WetParams& wet,
                                  ColourChannel& colour, bool secondTrack) noexcept
{
    // Without oversampling the sample takes the current gain rather than the aligned gI, and
    // neither the dry ring nor osPathBlend is used.
    if (appliedFactor != 2 && appliedFactor != 4)
        return wetSubSample(x, secondTrack ? secondCurrentGain : currentGain, wet, colour);

    // Direct path: compressed and uncoloured, delayed by the oversampler's rounded latency.
    double* dry = dryRings[channel];
    dry[ringIndex] = x;
    const int32_t delayed = (ringIndex - dryDelay) & ringMask;
    const double d = dry[delayed];
    // Read at the dry sample's own index, so each delayed sample meets the gain stored along with
    // it. With a dryDelay of 0 this relies on alignGain having already written the current entry.
    const double gd = secondTrack ? secondGainRing[delayed] : gainRing[delayed];
    const double direct = d + (gd * d * wet.makeupGain - d) * wet.mixAmount;

    Oversampler& os = oversamplers[channel];
    // The previous gain stays put until the whole frame is done, so every channel ramps from the
    // same start. At factor 4, going from 1.0 to 0.8 gives 0.95, 0.9, 0.85 and 0.8.
    const double previous = secondTrack ? secondPreviousInterpolatedGain : previousInterpolatedGain;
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
        // Both sub-samples pass through the same stage-2 memory, so the earlier one has to go
        // first.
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

    // Both paths are computed whatever the blend, which keeps the filter memories and the dry ring
    // current while osPathBlend moves between direct (0) and oversampled (1).
    return direct + (m - direct) * wet.osPathBlend;
}

// Call once per base sample, after every channel: the channels share ringIndex and
// lookaheadWriteIndex, and gI becomes the start of the next gain ramp. The first line's length
// sets the wrap for all of them.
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
    // Turns false once any output sample had to be replaced by 0; rendering still continues to the
    // end of the chunk.
    bool outputFinite = true;
    const bool ducking = duckActive;
    const bool split = route.split;
    const bool midSide = route.midSide;
    const Monitor monitor = route.monitor;
    for (int32_t i = 0; i < length; ++i)
    {
        const double gainDb = gainsDb[i];
        smallestGainDb = std::min(smallestGainDb, gainDb);
        const double gain = std::exp(gainDb * dsp::dbToNeper);
        // With its own gains the second channel; the colour follows the deeper reduction.
        const double secondGainDb = split ? secondGainsDb[i] : gainDb;
        smallestGainDb = std::min(smallestGainDb, secondGainDb);
        const double secondGain = std::exp(secondGainDb * dsp::dbToNeper);
        const double deeperDb = std::min(gainDb, secondGainDb);

        // Smoothed once per frame, ahead of the channel loops, so all channels of a frame share
        // the same values.
        smoothTowards(makeupGain, makeupGainTarget, smoothing.makeupAndMix);
        smoothTowards(mixAmount, mixTarget, smoothing.makeupAndMix);
        smoothTowards(osPathBlend, osPathBlendTarget, smoothing.pathBlend);
        smoothTowards(reconfigureFade, reconfigureFadeTarget, smoothing.reconfigureFade);

        // Gains of -3 and -9 dB pass a reduction of 9 here; a net boost counts as 0.
        const ColourTargets targets = colourTargets(currentMode, activeSettings.colour, std::max(0.0, -deeperDb), colourScale);
        colourDrive += (targets.drive - colourDrive) * smoothing.colour;
        colourBias += (targets.bias - colourBias) * smoothing.colour;

        // Must be set before alignGain, which copies it into the ring that processChannel reads.
        path.currentGain = gain;
        const double alignedGain = path.alignGain();
        double secondAlignedGain = alignedGain;
        if (split)
        {
            path.secondCurrentGain = secondGain;
            secondAlignedGain = path.alignSecondGain();
        }
        // Stepped whatever the monitor mode, so the ducking keeps its course while its gain is
        // applied only in normal monitoring.
        const double duckGain = ducking ? duck.nextGain() : 1.0;

        WetParams wet;
        wet.makeupGain = makeupGain;
        wet.mixAmount = mixAmount;
        wet.osPathBlend = osPathBlend;
        wet.drive = colourDrive;
        wet.bias = colourBias;
        wet.atanhBias = colourAtanhBias(colourDrive, colourBias);

        const int32_t index = start + i;
        double x[maxChannels] = { 0.0, 0.0 };
        double inputAligned[maxChannels] = { 0.0, 0.0 };
        for (int32_t c = 0; c < numMain; ++c)
        {
            x[c] = main[c][index];
            // Cleared before the peak and the delay lines, because a NaN entering the recursive
            // allpass sections would stay in their memories.
            if (! std::isfinite(x[c]))
                x[c] = 0.0;
            inputPeaks[c] = std::max(inputPeaks[c], std::abs(x[c]));
            x[c] = path.lookahead(c, x[c]);
            // Taken after the lookahead and before the mid/side conversion, so the later
            // subtraction compares left and right with left and right.
            if (monitor == Monitor::delta)
                monitorDelay.delay(c, &x[c], 1, &inputAligned[c], 1, path.dryDelay);
        }
        if (midSide)
        {
            const double l = x[0], r = x[1];
            // Halving here lets the plain sum and difference below restore the level: 0.6 and 0.2
            // become 0.4 and 0.2, then 0.6 and 0.2 again.
            x[0] = (l + r) * 0.5;
            x[1] = (l - r) * 0.5;
        }
        double y[maxChannels] = { 0.0, 0.0 };
        for (int32_t c = 0; c < numMain; ++c)
        {
            // With midSide also set, the second gain therefore drives the side signal.
            const bool second = split && c == 1;
            y[c] = path.processChannel(c, x[c], second ? secondAlignedGain : alignedGain, wet, colourChannels[c], second);
        }
        if (midSide)
        {
            const double m = y[0], side = y[1];
            y[0] = m + side;
            y[1] = m - side;
        }
        for (int32_t c = 0; c < numMain; ++c)
        {
            if (monitor == Monitor::delta)
                y[c] = inputAligned[c] - y[c];
            else if (monitor == Monitor::key)
                monitorDelay.delay(c, &keyListening[c][i], 1, &y[c], 1, path.latencySamples());
            y[c] *= reconfigureFade;
            if (ducking && monitor == Monitor::normal)
                y[c] *= duckGain;
            // Tested before the clamp, which would turn an infinity into an ordinary limit value
            // and leave it unreported.
            if (! std::isfinite(y[c]))
            {
                outputFinite = false;
                y[c] = 0.0;
            }
            y[c] = dsp::clamp(y[c], -outputLimit, outputLimit);
            const float out = static_cast<float>(y[c]);
            main[c][index] = out;
            // Measured on the float actually written, after fade, ducking and clamp.
            outputPeaks[c] = std::max(outputPeaks[c], static_cast<double>(std::abs(out)));
        }
        if (split)
            path.advanceSecond(secondAlignedGain);
        path.advance(alignedGain);
        if (monitor != Monitor::normal)
            monitorDelay.advance(1);
    }
    return outputFinite;
}

} // namespace vesk
