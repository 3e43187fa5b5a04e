#include "engine/Detector.h"

#include "engine/DspMath.h"

#include <cmath>

namespace vesk
{
namespace
{
constexpr float hpfOffBelowHz = 20.5f;       // the control's lowest value, 20 Hz, means off
constexpr double redesignStepHz = 0.001;
constexpr double twoQ = 1.41421356;          // 2Q for Q = 1/sqrt(2), Butterworth
constexpr double maxDesignFraction = 0.49;   // keeps w below pi, where the design turns unstable
constexpr float inputLimit = 64.0f;          // keeps the float filter far from overflow
constexpr double levelCeiling = 15.848931925; // +24 dBFS
constexpr double levelFloor = 1.0e-6;        // -120 dB
constexpr double rmsSeconds = 0.01;
constexpr double sineRmsToPeak = 1.4142135623730951; // a sine's RMS times this reads at its peak
constexpr double releaseModesMs = 3.0;

bool modeHasPeakRelease(int mode) noexcept { return mode == 1 || mode == 3 || mode == 4; }
} // namespace

void Detector::prepare(double sampleRate) noexcept
{
    designRate = sampleRate;
    releaseRate = sampleRate;
    designedHz = -1.0f;
    rmsCoefficient = dsp::onePole(rmsSeconds, sampleRate);
    updateReleaseCoefficient();
    reset();
}

void Detector::reset() noexcept
{
    for (auto& channelState : hpfState)
        channelState[0] = channelState[1] = 0.0f;
    meanSquare = 0.0;
    peakReleaseState = 0.0;
    chunkPeak = 0.0;
}

void Detector::configure(int mode, bool rmsDetector, float sidechainHpfHz) noexcept
{
    if (mode < 0 || mode > 4)
        mode = 0;

    // An infinite frequency would design NaN coefficients; it counts as off like NaN does.
    const bool enable = sidechainHpfHz > hpfOffBelowHz && std::isfinite(sidechainHpfHz);
    if (enable && ! hpfEnabled)
        for (auto& channelState : hpfState)
            channelState[0] = channelState[1] = 0.0f;
    hpfEnabled = enable;
    if (enable && std::fabs(static_cast<double>(sidechainHpfHz) - static_cast<double>(designedHz)) >= redesignStepHz)
        designHighPass(sidechainHpfHz);

    rmsActive = rmsDetector && mode == 0;

    const double releaseMs = modeHasPeakRelease(mode) ? releaseModesMs : 0.0;
    if (releaseMs > 0.0 && ! (peakReleaseMs > 0.0))
        peakReleaseState = 0.0;
    peakReleaseMs = releaseMs;
    updateReleaseCoefficient();
}

void Detector::designHighPass(float hz) noexcept
{
    const double designHz = dsp::clamp(static_cast<double>(hz), 0.0, maxDesignFraction * designRate);
    const double w = 2.0 * dsp::pi * designHz / designRate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double n = 1.0 + alpha;
    b0 = static_cast<float>((1.0 + cosW) / 2.0 / n);
    b1 = static_cast<float>(-(1.0 + cosW) / n);
    b2 = b0;
    a1 = static_cast<float>(-2.0 * cosW / n);
    a2 = static_cast<float>((1.0 - alpha) / n);
    designedHz = hz;
}

void Detector::updateReleaseCoefficient() noexcept
{
    peakReleaseCoefficient = peakReleaseMs > 0.0 ? std::exp(-1.0 / (releaseRate * peakReleaseMs / 1000.0)) : 0.0;
}

void Detector::detect(const float* const* channels, int numChannels, int start, int length, double* out) noexcept
{
    const int linked = channels == nullptr ? 0 : (numChannels < 2 ? numChannels : 2);
    const float* source[2] = { nullptr, nullptr };
    for (int c = 0; c < linked; ++c)
        source[c] = channels[c] == nullptr ? nullptr : channels[c] + start;

    for (int i = 0; i < length; ++i)
    {
        double p = 0.0;
        for (int c = 0; c < linked; ++c)
        {
            if (source[c] == nullptr)
                continue;
            float x = source[c][i];
            if (! std::isfinite(x))
                x = 0.0f;
            x = x < -inputLimit ? -inputLimit : (x > inputLimit ? inputLimit : x);
            if (hpfEnabled)
            {
                float* s = hpfState[c];
                const float y = b0 * x + s[0];
                s[0] = b1 * x - a1 * y + s[1];
                s[1] = b2 * x - a2 * y;
                x = y;
            }
            const double magnitude = std::fabs(static_cast<double>(x));
            if (magnitude > p)
                p = magnitude;
        }

        if (p > levelCeiling)
            p = levelCeiling;
        if (p > chunkPeak)
            chunkPeak = p;

        meanSquare += (p * p - meanSquare) * rmsCoefficient;

        double level = p;
        if (rmsActive)
        {
            level = std::sqrt(meanSquare) * sineRmsToPeak;
        }
        else if (peakReleaseCoefficient > 0.0)
        {
            const double released = peakReleaseState * peakReleaseCoefficient;
            level = p > released ? p : released;
            peakReleaseState = level;
        }

        out[i] = 20.0 * std::log10(level > levelFloor ? level : levelFloor);
    }
}

double Detector::takeChunkPeak() noexcept
{
    const double peak = chunkPeak;
    chunkPeak = 0.0;
    return peak;
}

} // namespace vesk
