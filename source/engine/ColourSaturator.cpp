#include "engine/ColourSaturator.h"

#include "engine/ChannelFrame.h"
#include "engine/DspMath.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk
{
namespace
{
constexpr double minimumColour = 0.002;           // below 0.2 % the colour is off
constexpr double fadeInRange = 0.009;             // drives 0.001..0.01 crossfade from the dry sample
constexpr double fadeInCertainlyComplete = 0.0101; // (d - 0.001) / 0.009 > 1.01 here, whatever the rounding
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

/** The tanh argument above which the fast shape takes its scalar form (tanh is +-1 there). */
constexpr double shapeSaturation = 20.0;

/** True when any |a[j]| for j in 0..count is at least 20 or not a number. For a double of
    magnitude bits m, m + (2^63 - bits(20)) reaches the sign bit exactly when m >= bits(20),
    and an integer OR over all of them vectorises. */
bool anyBeyondSaturation(const double* a, int count) noexcept
{
    constexpr uint64_t magnitudeMask = 0x7FFFFFFFFFFFFFFFull;
    constexpr uint64_t saturationBits = 0x4034000000000000ull; // 20.0
    constexpr uint64_t offset = 0x8000000000000000ull - saturationBits;
    uint64_t flags = 0;
    for (int j = 0; j < count; ++j)
    {
        uint64_t bits;
        std::memcpy(&bits, &a[j], sizeof bits);
        flags |= (bits & magnitudeMask) + offset;
    }
    return (flags >> 63) != 0;
}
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

bool colourTargetsFollowReduction(int mode, double colour) noexcept
{
    return colour >= minimumColour && (mode == 2 || mode == 3 || mode == 4);
}

void colourTargetsBlock(int mode, double colour, double colourScale, const double* gainsDb,
                        const double* gainsLinear, double* drive, double* bias, int count) noexcept
{
    // The per-sample formulas of colourTargets, one loop per mode.
    const double c = std::min(colour, 1.0);
    const double sigma = colourScale;
    switch (mode)
    {
        case 2:
            for (int i = 0; i < count; ++i)
            {
                const double g = -gainsDb[i] > 0.0 ? -gainsDb[i] : 0.0;
                drive[i] = 2.0 * c * (std::min(g, maximumReductionDb) * sigma * 0.068 + 0.39);
                bias[i] = fetBias;
            }
            break;
        case 3:
            for (int i = 0; i < count; ++i)
            {
                // 1 - 10^(-G/20) is one minus the linear gain itself.
                const double reduction = 1.0 - std::min(gainsLinear[i], 1.0);
                const double f = (std::sqrt(reduction * 18.6 + 0.25) - 0.5) * (sigma * 0.75) + 0.5;
                drive[i] = 2.0 * c * f;
                bias[i] = optoBiasNumerator / f;
            }
            break;
        case 4:
            for (int i = 0; i < count; ++i)
            {
                const double g = -gainsDb[i] > 0.0 ? -gainsDb[i] : 0.0;
                drive[i] = 2.0 * c * (std::min(g, maximumReductionDb) * sigma * 0.1 + 0.2);
                bias[i] = variMuBias;
            }
            break;
        default:
            for (int i = 0; i < count; ++i)
            {
                const ColourTargets t = colourTargets(mode, colour, -gainsDb[i], colourScale);
                drive[i] = t.drive;
                bias[i] = t.bias;
            }
            break;
    }
}

template <int channels, int repeat>
void saturateBlock(ColourChannel* const (&ch)[channels], double* values, const double* drive, const double* bias,
                   int count, MathFunctions functions) noexcept
{
    if (count < 1)
        return;
    // A group is the repeat * channels values that share one drive and bias.
    constexpr int group = repeat * channels;
    if constexpr (channels > 1)
    {
        // The joint loops assume one emphasis setting for all channels; the engine always
        // sets them alike, anything else goes channel by channel.
        bool alike = true;
        for (int c = 1; c < channels; ++c)
            alike = alike && ch[c]->emphasisEnabled == ch[0]->emphasisEnabled;
        if (! alike)
        {
            for (int c = 0; c < channels; ++c)
            {
                double mono[maxShaperBlock];
                for (int j = 0; j < count * repeat; ++j)
                    mono[j] = values[j * channels + c];
                ColourChannel* const one[1] = { ch[c] };
                saturateBlock<1, repeat>(one, mono, drive, bias, count, functions);
                for (int j = 0; j < count * repeat; ++j)
                    values[j * channels + c] = mono[j];
            }
            return;
        }
    }
    const bool emphasis = ch[0]->emphasisEnabled;
    const int n = count * group;

    // The filters keep both channels in one frame (ChannelFrame.h).
    using Frame = ChannelFrame<channels>;
    using Value = typename Frame::Type;
    const auto perChannel = [&ch](double ColourChannel::*field) {
        double v[channels];
        for (int c = 0; c < channels; ++c)
            v[c] = ch[c]->*field;
        return Frame::of(v);
    };
    const auto storePerChannel = [&ch](double ColourChannel::*field, Value v) {
        for (int c = 0; c < channels; ++c)
            ch[c]->*field = Frame::lane(v, c);
    };
    const Value zero = Frame::broadcast(0.0);

    // A sample below the bypass drive clears the filter states and passes unchanged. The states
    // are zero whenever the shaper is inactive, so clearing them at every such sample, each loop
    // its own, is the same as saturate's clearing on the transition.
    double shaped[maxShaperBlock * channels];
    if (emphasis)
    {
        const Value b0 = perChannel(&ColourChannel::preB0);
        const Value b1 = perChannel(&ColourChannel::preB1);
        const Value a1 = perChannel(&ColourChannel::preA1);
        Value in = perChannel(&ColourChannel::preIn);
        Value out = perChannel(&ColourChannel::preOut);
        for (int i = 0; i < count; ++i)
        {
            if (drive[i] >= colourMinimumDrive)
            {
                for (int l = 0; l < repeat; ++l)
                {
                    const int j = (i * repeat + l) * channels;
                    const Value u = Frame::load(values + j);
                    const Value y = b0 * u + b1 * in - a1 * out;
                    in = u;
                    out = y;
                    Frame::store(shaped + j, y);
                }
            }
            else
            {
                in = out = zero;
                for (int k = 0; k < group; ++k)
                    shaped[i * group + k] = 0.0;
            }
        }
        storePerChannel(&ColourChannel::preIn, in);
        storePerChannel(&ColourChannel::preOut, out);
    }
    else
    {
        for (int j = 0; j < n; ++j)
            shaped[j] = values[j];
    }

    // Unity slope at u = 0: tanh(Du) / D, bent by the bias. Bypassed samples (drive below
    // 0.001, possibly 0) compute a value that the loops below never read.
    if (functions == MathFunctions::standard)
    {
        // saturate's own formula: (tanh(atanh B + D u) - B) / (D (1 - B^2)).
        for (int i = 0; i < count; ++i)
            if (drive[i] >= colourMinimumDrive)
                for (int k = 0; k < group; ++k)
                {
                    double& v = shaped[i * group + k];
                    v = (std::tanh(std::atanh(bias[i]) + drive[i] * v) - bias[i]) / (drive[i] * (1.0 - bias[i] * bias[i]));
                }
    }
    else
    {
        // The same shape as tanh(Du) / (D (1 + B tanh(Du))) with one division: tanh a = e / (e + 2)
        // for a >= 0 and e = e^2a - 1, so the shape is +-e / (D (e + 2 +- B e)).
        // Flat loops over every value, with drive and bias spread to each: the shapes the
        // compiler vectorises best.
        double d[maxShaperBlock * channels], b[maxShaperBlock * channels], argument[maxShaperBlock * channels];
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < group; ++k)
            {
                d[i * group + k] = drive[i];
                b[i * group + k] = bias[i];
            }
        for (int j = 0; j < n; ++j)
            argument[j] = d[j] * shaped[j];
        for (int j = 0; j < n; ++j)
        {
            const double a = argument[j];
            const double e = std::copysign(fastmath::detail::expm1CoreShort(2.0 * std::fabs(a)), a);
            shaped[j] = e / (d[j] * ((std::fabs(e) + 2.0) + b[j] * e));
        }
        // Beyond |Du| = 20 tanh is +-1 and e would overflow the formula.
        if (anyBeyondSaturation(argument, n))
            for (int j = 0; j < n; ++j)
                if (! (std::fabs(argument[j]) < shapeSaturation))
                {
                    const double th = fastmath::tanh(argument[j]);
                    shaped[j] = th / (d[j] * (1.0 + b[j] * th));
                }
    }

    {
        const Value b0 = perChannel(&ColourChannel::postB0);
        const Value b1 = perChannel(&ColourChannel::postB1);
        const Value a1 = perChannel(&ColourChannel::postA1);
        const Value pole = perChannel(&ColourChannel::dcCoefficient);
        Value postIn = perChannel(&ColourChannel::postIn);
        Value postOut = perChannel(&ColourChannel::postOut);
        Value dcIn = perChannel(&ColourChannel::dcIn);
        Value dcOut = perChannel(&ColourChannel::dcOut);
        for (int i = 0; i < count; ++i)
        {
            if (! (drive[i] >= colourMinimumDrive))
            {
                postIn = postOut = dcIn = dcOut = zero;
                continue;
            }
            for (int l = 0; l < repeat; ++l)
            {
                const int j = (i * repeat + l) * channels;
                Value t = Frame::load(shaped + j);
                if (emphasis)
                {
                    const Value y = b0 * t + b1 * postIn - a1 * postOut;
                    postIn = t;
                    postOut = y;
                    t = y;
                }
                const Value z = pole * dcOut + (t - dcIn);
                dcIn = t;
                dcOut = z;
                Frame::store(shaped + j, z);
            }
        }
        storePerChannel(&ColourChannel::postIn, postIn);
        storePerChannel(&ColourChannel::postOut, postOut);
        storePerChannel(&ColourChannel::dcIn, dcIn);
        storePerChannel(&ColourChannel::dcOut, dcOut);
    }
    for (int c = 0; c < channels; ++c)
        ch[c]->active = drive[count - 1] >= colourMinimumDrive;

    // Fade-in over small drives. Well above 0.01 the weight is certainly at least 1, so the
    // division is only needed near the bottom of the range.
    for (int i = 0; i < count; ++i)
    {
        const double d = drive[i];
        double* v = values + i * group;
        const double* z = shaped + i * group;
        if (d > fadeInCertainlyComplete)
        {
            for (int k = 0; k < group; ++k)
                v[k] = z[k];
            continue;
        }
        if (! (d >= colourMinimumDrive))
            continue; // passes unchanged
        const double w = (d - colourMinimumDrive) / fadeInRange;
        for (int k = 0; k < group; ++k)
            v[k] = w >= 1.0 ? z[k] : v[k] + w * (z[k] - v[k]);
    }
}

#define VESK_SATURATE_BLOCK(channels, repeat)                                                              \
    template void saturateBlock<channels, repeat>(ColourChannel* const (&)[channels], double*, const double*, \
                                                  const double*, int, MathFunctions) noexcept;
VESK_SATURATE_BLOCK(1, 1)
VESK_SATURATE_BLOCK(2, 1)
VESK_SATURATE_BLOCK(1, 2)
VESK_SATURATE_BLOCK(2, 2)
VESK_SATURATE_BLOCK(1, 4)
VESK_SATURATE_BLOCK(2, 4)
#undef VESK_SATURATE_BLOCK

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
