#include "engine/ColourSaturator.h"

#include "engine/DspMath.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
constexpr double minimumColour = 0.002;           // below 0.2 % the colour is off
constexpr double fadeInRange = 0.009;             // drives 0.001..0.01 crossfade from the dry sample
constexpr double emphasisThresholdDb = 0.05;      // first amount that switches the shelf pair on
constexpr double emphasisChangeDb = 1e-9;
constexpr double shelfOmega = 282.7433388230814;  // 90 Hz * pi: tan(90 pi / rate) places the shelf
constexpr double dcPoleOmega = 10.0 * dsp::pi;    // 2 pi * 5 Hz
constexpr double maximumReductionDb = 20.0;       // FET and VARI-MU drive stops growing here

// BUS moves only the asymmetry: 2 * 10^((40c - 85) / 20) normalised by 0.031475, at most 0.4.
constexpr double busDrive = 0.25;
constexpr double busBiasNorm = 0.031475;
constexpr double busBiasMax = 0.4;

constexpr double fetBias = 0.025;
constexpr double variMuBias = 0.02;
constexpr double optoBiasNumerator = 0.0315;
} // namespace

ColourTargets colourTargets(int mode, double colour, double grDb, double colourScale) noexcept
{
    // The negated comparison also sends a NaN colour to "off".
    if (! (colour >= minimumColour))
        return {};
    const double c = std::min(colour, 1.0);
    const double g = grDb > 0.0 ? grDb : 0.0;
    const double gClamped = std::min(g, maximumReductionDb);
    const double sigma = colourScale;

    switch (mode)
    {
        case 1:
        {
            const double bias = 2.0 * dsp::dbToGain(40.0 * c - 85.0) / busBiasNorm;
            return { busDrive, dsp::clamp(bias, 0.0, busBiasMax) };
        }
        case 2:
            return { 2.0 * c * (gClamped * sigma * 0.068 + 0.39), fetBias };
        case 3:
        {
            // Programme-dependent: grows with the square root of the linear reduction (unclamped).
            const double reduction = 1.0 - dsp::dbToGain(-g);
            const double f = (std::sqrt(reduction * 18.6 + 0.25) - 0.5) * (sigma * 0.75) + 0.5;
            return { 2.0 * c * f, optoBiasNumerator / f };
        }
        case 4:
            return { 2.0 * c * (gClamped * sigma * 0.1 + 0.2), variMuBias };
        default:
            return {};
    }
}

double colourAtanhBias(double drive, double bias) noexcept
{
    return drive < colourMinimumDrive ? 0.0 : std::atanh(bias);
}

double saturate(ColourChannel& ch, double v, double drive, double bias, double atanhBias) noexcept
{
    if (! (drive >= colourMinimumDrive))
    {
        if (ch.active)
        {
            clearState(ch);
            ch.active = false;
        }
        return v;
    }

    ch.active = true;
    double u = v;
    if (ch.emphasisEnabled)
    {
        const double y = ch.preB0 * u + ch.preB1 * ch.preIn - ch.preA1 * ch.preOut;
        ch.preIn = u;
        ch.preOut = y;
        u = y;
    }

    // Offset tanh, recentred and rescaled so that t(0) = 0 and t'(0) = 1.
    double t = (std::tanh(atanhBias + drive * u) - bias) / (drive * (1.0 - bias * bias));

    if (ch.emphasisEnabled)
    {
        const double y = ch.postB0 * t + ch.postB1 * ch.postIn - ch.postA1 * ch.postOut;
        ch.postIn = t;
        ch.postOut = y;
        t = y;
    }

    const double z = ch.dcCoefficient * ch.dcOut + (t - ch.dcIn);
    ch.dcIn = t;
    ch.dcOut = z;

    const double w = (drive - colourMinimumDrive) / fadeInRange;
    if (w >= 1.0)
        return z;
    return v + w * (z - v);
}

void designEmphasis(ColourChannel& ch) noexcept
{
    const double k = std::tan(shelfOmega / ch.processingRate);
    const double a = dsp::dbToGain(std::max(0.0, ch.emphasisDb));
    // Bilinear first-order low shelf: gain A at DC, 1 at Nyquist; the post filter is its inverse.
    ch.preB0 = (a * k + 1.0) / (k + 1.0);
    ch.preB1 = (a * k - 1.0) / (k + 1.0);
    ch.preA1 = (k - 1.0) / (k + 1.0);
    ch.postB0 = (k + 1.0) / (a * k + 1.0);
    ch.postB1 = (k - 1.0) / (a * k + 1.0);
    ch.postA1 = (a * k - 1.0) / (a * k + 1.0);
}

void setEmphasis(ColourChannel& ch, double emphasisDb) noexcept
{
    if (! (std::abs(emphasisDb - ch.emphasisDb) >= emphasisChangeDb))
        return;
    ch.emphasisDb = emphasisDb;
    if (emphasisDb > emphasisThresholdDb)
        ch.emphasisEnabled = true;
    designEmphasis(ch);
}

double emphasisForMode(int mode) noexcept
{
    return mode == 2 ? 4.0 : (mode == 4 ? 6.0 : 0.0);
}

void setProcessingRate(ColourChannel& ch, double rate) noexcept
{
    ch.processingRate = rate;
    ch.dcCoefficient = std::exp(-dcPoleOmega / rate);
    designEmphasis(ch);
    clearState(ch);
}

void clearState(ColourChannel& ch) noexcept
{
    ch.preIn = ch.preOut = 0.0;
    ch.postIn = ch.postOut = 0.0;
    ch.dcIn = ch.dcOut = 0.0;
}

} // namespace vesk
