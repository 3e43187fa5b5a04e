#include "engine/ColourSaturator.h"

#include "engine/ChannelFrame.h"
#include "engine/DspMath.h"
#include "engine/FastMath.h"
#include "engine/WideLanes.h"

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
constexpr double fetEmphasisDb = 4.0;
constexpr double variMuEmphasisDb = 6.0;
constexpr double shelfOmega = 282.7433388230814;  // 90 Hz * pi: tan(90 pi / rate) places the shelf
constexpr double dcPoleOmega = 10.0 * dsp::pi;    // 2 pi * 5 Hz
constexpr double maximumReductionDb = 20.0;       // FET and VARI-MU drive stops growing here

// BUS moves only the asymmetry: 2 * 10^((40c - 85) / 20) normalised by 0.031475, at most 0.4.
constexpr double busDrive = 0.25;
constexpr double busBiasNorm = 0.031475;
constexpr double busBiasMax = 0.4;

/** The colour control (0..1) scales every drive by twice its value. */
constexpr double colourDriveScale = 2.0;

/** FET and VARI-MU: the drive grows linearly with the reduction (up to maximumReductionDb),
    scaled by the threshold-dependent colour scale; the bias is fixed. */
struct ReductionDriveLaw
{
    double perDb;  // drive per dB of reduction at colour scale 1
    double base;   // drive with no reduction
    double bias;
};
constexpr ReductionDriveLaw fetDriveLaw { 0.068, 0.39, 0.025 };
constexpr ReductionDriveLaw variMuDriveLaw { 0.1, 0.2, 0.02 };

/** OPTO: the drive follows the square root of the linear reduction, the bias falls as it grows. */
constexpr double optoReductionGain = 18.6;
constexpr double optoRootOffset = 0.25;
constexpr double optoScaleShare = 0.75;
constexpr double optoBiasNumerator = 0.0315;

/** Drive of a ReductionDriveLaw for colour c (0..1), reduction grDb (>= 0) and colour scale. */
inline double reductionDrive(const ReductionDriveLaw& law, double c, double grDb, double colourScale) noexcept
{
    return colourDriveScale * c * (std::min(grDb, maximumReductionDb) * colourScale * law.perDb + law.base);
}

/** OPTO's drive factor f for a linear reduction 1 - 10^(-G/20) (0..1): drive 2cf, bias 0.0315 / f. */
inline double optoDriveFactor(double linearReduction, double colourScale) noexcept
{
    return (std::sqrt(linearReduction * optoReductionGain + optoRootOffset) - 0.5) * (colourScale * optoScaleShare) + 0.5;
}

/** True when every drive[i] for i in 0..count lies above the fade-in and below infinity (so
    also past the bypass threshold; NaN does not). On the bit patterns, so that the loop
    vectorises: for bits b and the bounds' patterns, b - low wraps into bit 63 below the range
    and high - b above it (negative numbers included). */
VESK_SHARED_LOOPS bool allFadedIn(const double* drive, int count) noexcept
{
    const uint64_t low = fastmath::detail::toBits(fadeInCertainlyComplete) + 1;
    const uint64_t high = fastmath::detail::toBits(fastmath::detail::infinity) - 1;
    uint64_t flags = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint64_t bits = fastmath::detail::toBits(drive[i]);
        flags |= (bits - low) | (high - bits);
    }
    return (flags >> 63) == 0;
}

/** True when every drive[i] and bias[i] for i in 0..count has the bits of drive[0] and
    bias[0] (on the bit patterns, so that the loop vectorises). */
VESK_SHARED_LOOPS bool uniformTargets(const double* drive, const double* bias, int count) noexcept
{
    const uint64_t d0 = fastmath::detail::toBits(drive[0]);
    const uint64_t b0 = fastmath::detail::toBits(bias[0]);
    uint64_t differ = 0;
    for (int i = 1; i < count; ++i)
        differ |= (fastmath::detail::toBits(drive[i]) ^ d0) | (fastmath::detail::toBits(bias[i]) ^ b0);
    return differ == 0;
}

/** The tanh argument beyond which the fast shape clamps (tanh is +-1 there in single precision). */
constexpr double shapeSaturation = 20.0;

/** Recomputes the six shelf coefficients from processingRate and emphasisDb. */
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

} // namespace

ColourTargets colourTargets(Mode mode, double colour, double grDb, double colourScale) noexcept
{
    // The negated comparison also sends a NaN colour to "off".
    if (! (colour >= minimumColour))
        return {};
    const double c = std::min(colour, 1.0);
    const double g = grDb > 0.0 ? grDb : 0.0;

    switch (mode)
    {
        case Mode::bus:
        {
            const double bias = 2.0 * dsp::dbToGain(40.0 * c - 85.0) / busBiasNorm;
            return { busDrive, dsp::clamp(bias, 0.0, busBiasMax) };
        }
        case Mode::fet:
            return { reductionDrive(fetDriveLaw, c, g, colourScale), fetDriveLaw.bias };
        case Mode::opto:
        {
            // Programme-dependent: grows with the square root of the linear reduction (unclamped).
            const double f = optoDriveFactor(1.0 - dsp::dbToGain(-g), colourScale);
            return { colourDriveScale * c * f, optoBiasNumerator / f };
        }
        case Mode::variMu:
            return { reductionDrive(variMuDriveLaw, c, g, colourScale), variMuDriveLaw.bias };
        case Mode::clean:
            break;
    }
    return {};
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
            ch.reset();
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

bool colourTargetsFollowReduction(Mode mode, double colour) noexcept
{
    return colour >= minimumColour && (mode == Mode::fet || mode == Mode::opto || mode == Mode::variMu);
}

namespace
{
/** OPTO's targets for colour c (0..1) from the linear model gains: drive 2 c f, bias 0.0315 / f,
    with 1 - 10^(-G/20) being one minus the linear gain itself. Two loops, so that both
    vectorise. */
VESK_SHARED_LOOPS void optoTargets(double c, double colourScale, const double* gainsLinear, double* drive,
                                   double* bias, int count) noexcept
{
    // std::min(g, 1.0) alone in its loop, as the select it is: with the difference from 1 in
    // the same loop GCC makes it a branch.
    double clamped[maxShaperBlock];
    for (int i = 0; i < count; ++i)
    {
        const double g = gainsLinear[i];
        clamped[i] = 1.0 < g ? 1.0 : g;
    }
    for (int i = 0; i < count; ++i)
    {
        const double f = optoDriveFactor(1.0 - clamped[i], colourScale);
        drive[i] = colourDriveScale * c * f;
        bias[i] = optoBiasNumerator / f;
    }
}

/** FET's and VARI-MU's targets for colour c (0..1) from the model gains in dB. */
VESK_SHARED_LOOPS void reductionTargets(const ReductionDriveLaw& law, double c, double colourScale,
                                        const double* gainsDb, double* drive, double* bias, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double g = -gainsDb[i] > 0.0 ? -gainsDb[i] : 0.0;
        drive[i] = reductionDrive(law, c, g, colourScale);
        bias[i] = law.bias;
    }
}

} // namespace

void colourTargetsBlock(Mode mode, double colour, double colourScale, const double* gainsDb,
                        const double* gainsLinear, double* drive, double* bias, int count) noexcept
{
    // The laws of colourTargets, one loop per mode.
    const double c = std::min(colour, 1.0);
    switch (mode)
    {
        case Mode::fet:
            runWidest<reductionTargets>(fetDriveLaw, c, colourScale, gainsDb, drive, bias, count);
            return;
        case Mode::variMu:
            runWidest<reductionTargets>(variMuDriveLaw, c, colourScale, gainsDb, drive, bias, count);
            return;
        case Mode::opto:
            runWidest<optoTargets>(c, colourScale, gainsLinear, drive, bias, count);
            return;
        case Mode::clean:
        case Mode::bus:
            break;
    }
    for (int i = 0; i < count; ++i)
    {
        const ColourTargets t = colourTargets(mode, colour, -gainsDb[i], colourScale);
        drive[i] = t.drive;
        bias[i] = t.bias;
    }
}

namespace
{
// The stages of saturateBlock. A run holds `count` groups of repeat * channels values that
// share one drive and bias (group i is base sample i). A group whose drive is below the bypass
// threshold clears the filter states and passes unchanged: the states are zero whenever the
// shaper is inactive, so clearing them at every such group, each stage its own, is the same as
// saturate's clearing on the transition.

template <int channels>
using FrameValue = typename ChannelFrame<channels>::Type;

/** The same field of every channel as one frame. */
template <int channels>
FrameValue<channels> loadFields(ColourChannel* const (&ch)[channels], double ColourChannel::*field) noexcept
{
    double v[channels];
    for (int c = 0; c < channels; ++c)
        v[c] = ch[c]->*field;
    return ChannelFrame<channels>::of(v);
}

template <int channels>
void storeFields(ColourChannel* const (&ch)[channels], double ColourChannel::*field, FrameValue<channels> v) noexcept
{
    for (int c = 0; c < channels; ++c)
        ch[c]->*field = ChannelFrame<channels>::lane(v, c);
}

/** One group of sub-samples through the first-order recurrence y = x + pole y', outputs in y:
    the last on a chain of its own, (x_0 pole^(R-1) + ... + x_(R-1)) + pole^R state, so that from
    group to group only one multiplication and one addition are in line; the others hang off the
    state. Returns the last, the filter's new state. */
template <typename Value, int repeat>
VESK_FRAME_STEP Value groupRecurrence(const Value (&x)[repeat], Value pole, Value poleToGroup, Value state,
                      Value (&y)[repeat]) noexcept
{
    auto tail = x[0];
    for (int l = 1; l < repeat; ++l)
        tail = tail * pole + x[l];
    const Value last = tail + poleToGroup * state;
    Value v = state;
    for (int l = 0; l < repeat; ++l)
        y[l] = v = l + 1 < repeat ? x[l] + pole * v : last;
    return last;
}

/** The fields of one of the channel's shelves. */
struct ShelfFields
{
    double ColourChannel::*b0;
    double ColourChannel::*b1;
    double ColourChannel::*a1;
    double ColourChannel::*in;
    double ColourChannel::*out;
};

constexpr ShelfFields emphasisShelf { &ColourChannel::preB0, &ColourChannel::preB1, &ColourChannel::preA1,
                                      &ColourChannel::preIn, &ColourChannel::preOut };
constexpr ShelfFields deEmphasisShelf { &ColourChannel::postB0, &ColourChannel::postB1, &ColourChannel::postA1,
                                        &ColourChannel::postIn, &ColourChannel::postOut };

/** A first-order shelf y = b0 u + b1 u' - a1 y' of every channel as frames, loaded from the
    channels' fields (store writes the state back), with its pole -a1 and the pole's power over
    a group of `repeat` sub-samples for groupRecurrence. */
template <int channels, int repeat>
struct ShelfFrames
{
    using Frame = ChannelFrame<channels>;
    FrameValue<channels> b0, b1, a1, in, out, pole, poleToGroup;

    VESK_FRAME_STEP ShelfFrames(ColourChannel* const (&ch)[channels], const ShelfFields& f) noexcept
        : b0(loadFields(ch, f.b0)), b1(loadFields(ch, f.b1)), a1(loadFields(ch, f.a1)), in(loadFields(ch, f.in)),
          out(loadFields(ch, f.out))
    {
        pole = Frame::broadcast(0.0) - a1;
        poleToGroup = pole;
        for (int l = 1; l < repeat; ++l)
            poleToGroup = poleToGroup * pole;
    }

    VESK_FRAME_STEP void store(ColourChannel* const (&ch)[channels], const ShelfFields& f) const noexcept
    {
        storeFields(ch, f.in, in);
        storeFields(ch, f.out, out);
    }

    void clear() noexcept { in = out = Frame::broadcast(0.0); }

    VESK_FRAME_STEP FrameValue<channels> step(FrameValue<channels> u) noexcept
    {
        const auto y = b0 * u + b1 * in - a1 * out;
        in = u;
        out = y;
        return y;
    }

    /** One group (the sub-samples of one base sample, which never straddle a chunk): the
        excitations x = b0 u + b1 u' first, then the outputs y by groupRecurrence (y may be u). */
    VESK_FRAME_STEP void stepGroup(const FrameValue<channels> (&u)[repeat], FrameValue<channels> (&y)[repeat]) noexcept
    {
        FrameValue<channels> x[repeat];
        for (int l = 0; l < repeat; ++l)
        {
            x[l] = b0 * u[l] + b1 * in;
            in = u[l];
        }
        out = groupRecurrence(x, pole, poleToGroup, out, y);
    }
};

/** The DC blocker z = pole z' + (t - t') of every channel as frames, as ShelfFrames. */
template <int channels, int repeat>
struct DcBlockerFrames
{
    using Frame = ChannelFrame<channels>;
    FrameValue<channels> pole, in, out, poleToGroup;

    VESK_FRAME_STEP explicit DcBlockerFrames(ColourChannel* const (&ch)[channels]) noexcept
        : pole(loadFields(ch, &ColourChannel::dcCoefficient)), in(loadFields(ch, &ColourChannel::dcIn)),
          out(loadFields(ch, &ColourChannel::dcOut))
    {
        poleToGroup = pole;
        for (int l = 1; l < repeat; ++l)
            poleToGroup = poleToGroup * pole;
    }

    VESK_FRAME_STEP void store(ColourChannel* const (&ch)[channels]) const noexcept
    {
        storeFields(ch, &ColourChannel::dcIn, in);
        storeFields(ch, &ColourChannel::dcOut, out);
    }

    void clear() noexcept { in = out = Frame::broadcast(0.0); }

    VESK_FRAME_STEP FrameValue<channels> step(FrameValue<channels> t) noexcept
    {
        const auto z = pole * out + (t - in);
        in = t;
        out = z;
        return z;
    }

    VESK_FRAME_STEP void stepGroup(const FrameValue<channels> (&t)[repeat], FrameValue<channels> (&z)[repeat]) noexcept
    {
        FrameValue<channels> x[repeat];
        for (int l = 0; l < repeat; ++l)
        {
            x[l] = t[l] - in;
            in = t[l];
        }
        out = groupRecurrence(x, pole, poleToGroup, out, z);
    }
};

/** Emphasis: shaped = the low-shelf boost of values (a copy when the shelf is off). */
template <int channels, int repeat>
void emphasise(ColourChannel* const (&ch)[channels], const double* values, double* shaped, const double* drive,
               int count) noexcept
{
    using Frame = ChannelFrame<channels>;
    constexpr int group = repeat * channels;
    if (! ch[0]->emphasisEnabled)
    {
        for (int j = 0; j < count * group; ++j)
            shaped[j] = values[j];
        return;
    }
    ShelfFrames<channels, repeat> shelf(ch, emphasisShelf);
    for (int i = 0; i < count; ++i)
    {
        if (! (drive[i] >= colourMinimumDrive))
        {
            shelf.clear();
            for (int k = 0; k < group; ++k)
                shaped[i * group + k] = 0.0;
            continue;
        }
        for (int l = 0; l < repeat; ++l)
        {
            const int j = (i * repeat + l) * channels;
            Frame::store(shaped + j, shelf.step(Frame::load(values + j)));
        }
    }
    shelf.store(ch, emphasisShelf);
}

/** The shaper's drive and bias spread to every value of each group, d = 1 and b = 0 for
    bypassed groups. allOn: the caller knows that no group is bypassed, and the loop vectorises. */
template <int group, bool allOn>
VESK_SHARED_LOOPS void spreadDriveAndBias(const double* drive, const double* bias, float* df, float* bf, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const bool on = allOn || drive[i] >= colourMinimumDrive;
        const float dSingle = on ? static_cast<float>(drive[i]) : 1.0f;
        const float bSingle = on ? static_cast<float>(bias[i]) : 0.0f;
        for (int k = 0; k < group; ++k)
        {
            df[i * group + k] = dSingle;
            bf[i * group + k] = bSingle;
        }
    }
}

#if defined(VESK_DOUBLE_QUADS)
/** Stereo sub-samples k and k + 1 (values from 2 k on) times their gains, in one four-lane
    value: gains[k] and gains[k + 1] for both channels, with gainFrames a gain per value. */
template <bool withGains, bool gainFrames>
VESK_FRAME_STEP void gainedPair(const double* values, const double* gains, int k, DoubleQuad& u) noexcept
{
    std::memcpy(&u, values + 2 * k, sizeof u);
    if constexpr (withGains && gainFrames)
    {
        DoubleQuad g;
        std::memcpy(&g, gains + 2 * k, sizeof g);
        u = u * g;
    }
    else if constexpr (withGains)
    {
        const double g0 = gains[k], g1 = gains[k + 1];
        u = u * DoubleQuad { g0, g0, g1, g1 };
    }
}
#endif

/** The fast shaper's input: the emphasis of emphasise, then the arguments D u in single
    precision (a frame at a time with the group's drive: over single values GCC vectorises
    across groups, with gathers), with drive and bias spread to every value, the flat form
    shapeCore vectorises best. Bypassed groups clear the emphasis state and get a = 0, d = 1,
    a shape that the later stages never read. allOn: the caller knows that no group is
    bypassed. withGains: the values are first multiplied by
    gains[k], one gain per sub-sample k = i * repeat + l for all channels; with gainFrames too,
    by gains[k * channels + c], a gain per channel. spread: df and bf are written (a shaper with
    one drive and bias for the run does without them). */
template <int channels, int repeat, bool emphasis, bool allOn, bool withGains = false, bool gainFrames = false,
          bool spread = true>
VESK_SHARED_LOOPS void emphasiseArguments(ColourChannel* const (&ch)[channels], const double* values, const double* drive,
                        const double* bias, float* af, float* df, float* bf, int count,
                        const double* gains = nullptr) noexcept
{
    using Frame = ChannelFrame<channels>;
    constexpr int group = repeat * channels;
    ShelfFrames<channels, repeat> shelf(ch, emphasisShelf);
    if constexpr (spread)
        spreadDriveAndBias<group, allOn>(drive, bias, df, bf, count);
    int first = 0;
#if defined(VESK_DOUBLE_QUADS)
    // Without the shelf nothing runs from sub-sample to sub-sample: two sub-samples of both
    // channels in one four-lane value (one wide register), the same operations lane by lane.
    // One sub-sample per group: two groups a turn where none is bypassed (an odd last one is
    // left to the loop below); more: two of a group's at a time, in the loop.
    typedef float SingleQuad __attribute__((vector_size(16)));
    if constexpr (channels == 2 && repeat == 1 && allOn && ! emphasis)
    {
        for (; first + 2 <= count; first += 2)
        {
            const int j = first * channels;
            DoubleQuad u;
            gainedPair<withGains, gainFrames>(values, gains, first, u);
            const double d0 = drive[first], d1 = drive[first + 1];
            const SingleQuad single = __builtin_convertvector(u * DoubleQuad { d0, d0, d1, d1 }, SingleQuad);
            std::memcpy(af + j, &single, sizeof single);
        }
    }
    if constexpr (channels == 2 && repeat == 1 && allOn && emphasis)
    {
        // With the shelf, it runs frame by frame; the arguments of two groups in one
        // four-lane value.
        for (; first + 2 <= count; first += 2)
        {
            const int j = first * channels;
            FrameValue<channels> u[2];
            for (int m = 0; m < 2; ++m)
            {
                u[m] = Frame::load(values + j + m * channels);
                if constexpr (withGains && gainFrames)
                    u[m] = u[m] * Frame::load(gains + j + m * channels);
                else if constexpr (withGains)
                    u[m] = u[m] * Frame::broadcast(gains[first + m]);
                u[m] = shelf.step(u[m]);
            }
            const double d0 = drive[first], d1 = drive[first + 1];
            const DoubleQuad uQuad = __builtin_shufflevector(u[0], u[1], 0, 1, 2, 3);
            const SingleQuad single = __builtin_convertvector(uQuad * DoubleQuad { d0, d0, d1, d1 }, SingleQuad);
            std::memcpy(af + j, &single, sizeof single);
        }
    }
#endif
    for (int i = first; i < count; ++i)
    {
        if (! allOn && ! (drive[i] >= colourMinimumDrive))
        {
            shelf.clear();
            for (int k = 0; k < group; ++k)
                af[i * group + k] = 0.0f;
            continue;
        }
#if defined(VESK_DOUBLE_QUADS)
        if constexpr (channels == 2 && repeat % 2 == 0 && ! emphasis)
        {
            const double d = drive[i];
            const DoubleQuad driveQuad = { d, d, d, d };
            for (int l = 0; l < repeat; l += 2)
            {
                const int j = (i * repeat + l) * channels;
                DoubleQuad u;
                gainedPair<withGains, gainFrames>(values, gains, i * repeat + l, u);
                const SingleQuad single = __builtin_convertvector(u * driveQuad, SingleQuad);
                std::memcpy(af + j, &single, sizeof single);
            }
            continue;
        }
#endif
        FrameValue<channels> u[repeat];
        for (int l = 0; l < repeat; ++l)
        {
            u[l] = Frame::load(values + (i * repeat + l) * channels);
            if constexpr (withGains && gainFrames)
                u[l] = u[l] * Frame::load(gains + (i * repeat + l) * channels);
            else if constexpr (withGains)
                u[l] = u[l] * Frame::broadcast(gains[i * repeat + l]);
        }
        if constexpr (emphasis && repeat > 1)
            shelf.stepGroup(u, u);
        else if constexpr (emphasis)
            u[0] = shelf.step(u[0]);
        const auto d = Frame::broadcast(drive[i]);
        for (int l = 0; l < repeat; ++l)
        {
            const int j = (i * repeat + l) * channels;
            const auto argument = u[l] * d;
            for (int c = 0; c < channels; ++c)
                af[j + c] = static_cast<float>(Frame::lane(argument, c));
        }
    }
    if constexpr (emphasis)
        shelf.store(ch, emphasisShelf);
}

/** Shaping, in place: saturate's (tanh(atanh B + D u) - B) / (D (1 - B^2)) with the standard
    functions. Bypassed groups (drive below 0.001, possibly 0) are left alone. */
template <int group>
void shapeStandard(double* shaped, const double* drive, const double* bias, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (! (drive[i] >= colourMinimumDrive))
            continue;
        const double d = drive[i], b = bias[i];
        for (int k = 0; k < group; ++k)
        {
            double& v = shaped[i * group + k];
            v = (std::tanh(std::atanh(b) + d * v) - b) / (d * (1.0 - b * b));
        }
    }
}

/** tanh(a) / (d (1 + b tanh(a))) for one value: the shape of shapeStandard by the addition
    formula, with one division, since tanh a = e / (e + 2) for e = e^2a - 1, so the shape is
    e / (d (e + 2 + b e)), evaluated in single precision with expm1CoreFloat. The argument is
    clamped to +-20, where tanh is 1 in single precision, so that e never overflows (a NaN
    stays NaN). */
VESK_SHARED_LOOPS float shapeValue(float argument, float d, float b) noexcept
{
    // On the bit patterns, so that the loops vectorise (GCC will not if-convert a floating-point
    // comparison, which could trap): magnitudes above that of 20 up to that of infinity become
    // 20, NaN patterns lie beyond and pass.
    constexpr uint32_t magnitudeMask = 0x7FFFFFFFu;
    constexpr uint32_t limitBits = 0x41A00000u;    // 20.0f
    constexpr uint32_t infinityBits = 0x7F800000u;
    static_assert(shapeSaturation == 20.0, "the bit pattern follows the limit");
    uint32_t bits;
    std::memcpy(&bits, &argument, sizeof bits);
    const uint32_t magnitude = bits & magnitudeMask;
    const bool beyond = magnitude - (limitBits + 1u) < infinityBits - limitBits;
    bits = beyond ? (bits & ~magnitudeMask) | limitBits : bits;
    float a;
    std::memcpy(&a, &bits, sizeof a);
    // tanh a = e / (e + 2) holds for either sign; below 0, e lies in (-1, 0] and e + 2 in
    // [1, 2), nothing cancels, and expm1CoreFloat keeps its accuracy down to -40.
    const float e = fastmath::detail::expm1CoreFloat(2.0f * a);
    return e / (d * ((e + 2.0f) + b * e));
}

/** out[j] = shapeValue(af[j], df[j], bf[j]), four lanes to a register (eight with AVX2). */
VESK_SHARED_LOOPS void shapeCore(const float* af, const float* df, const float* bf, float* out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = shapeValue(af[j], df[j], bf[j]);
}

/** shapeCore with the drive and bias of each group of `group` values converted in the loop,
    d = 1 and b = 0 for bypassed groups (as spreadDriveAndBias): the same bits, without the
    spread pass and its arrays. */
template <int group, bool allOn>
VESK_SHARED_LOOPS void shapeCoreGroups(const float* af, const double* drive, const double* bias, float* out,
                                       int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const bool on = allOn || drive[i] >= colourMinimumDrive;
        const float d = on ? static_cast<float>(drive[i]) : 1.0f;
        const float b = on ? static_cast<float>(bias[i]) : 0.0f;
        for (int k = 0; k < group; ++k)
            out[i * group + k] = shapeValue(af[i * group + k], d, b);
    }
}

/** shapeCore with one drive d and bias b for every value: the same bits, without the spread
    arrays. */
VESK_SHARED_LOOPS void shapeCoreUniform(const float* af, float d, float b, float* out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = shapeValue(af[j], d, b);
}

template <int channels>
FrameValue<channels> loadFrame(const double* p) noexcept
{
    return ChannelFrame<channels>::load(p);
}

template <int channels>
FrameValue<channels> loadFrame(const float* p) noexcept
{
#if defined(__SSE2__) && defined(__GNUC__)
    // Both channels converted in one instruction, straight from memory (GCC converts a
    // two-lane single vector lane by lane).
    if constexpr (channels == 2)
        return ChannelPair(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
#endif
    double v[channels];
    for (int c = 0; c < channels; ++c)
        v[c] = static_cast<double>(p[c]);
    return ChannelFrame<channels>::of(v);
}

/** De-emphasis (when the shelf is on) and the DC blocker, from shaped into out (which may be
    shaped itself). withMix: out holds the dry values s and takes s + (z makeup[i] - s) mix[i]
    instead of the filtered value z. allOn: the caller knows that no group is bypassed.
    stepped (the fast path only): each group's last state on a short chain of its own, which
    rounds differently from the sample-by-sample recurrence. */
template <int channels, int repeat, typename Sample, bool withMix, bool emphasis, bool allOn, bool stepped>
VESK_SHARED_LOOPS void deEmphasiseLoop(ColourChannel* const (&ch)[channels], const Sample* shaped, double* out, const double* drive,
                     int count, const double* makeup, const double* mix) noexcept
{
    using Frame = ChannelFrame<channels>;
    ShelfFrames<channels, repeat> shelf(ch, deEmphasisShelf);
    DcBlockerFrames<channels, repeat> dc(ch);
    int first = 0;
#if defined(VESK_DOUBLE_QUADS)
    if constexpr (withMix && channels == 2 && repeat == 1 && allOn)
    {
        // The filters run frame by frame; the mix of two groups in one four-lane value.
        for (; first + 2 <= count; first += 2)
        {
            double* const at = out + first * channels;
            const double m0 = makeup[first], m1 = makeup[first + 1];
            const double x0 = mix[first], x1 = mix[first + 1];
            FrameValue<channels> z[2];
            for (int m = 0; m < 2; ++m)
            {
                auto t = loadFrame<channels>(shaped + (first + m) * channels);
                if constexpr (emphasis)
                    t = shelf.step(t);
                z[m] = dc.step(t);
            }
            DoubleQuad dry;
            std::memcpy(&dry, at, sizeof dry);
            const DoubleQuad zQuad = __builtin_shufflevector(z[0], z[1], 0, 1, 2, 3);
            const DoubleQuad mixed = dry + (zQuad * DoubleQuad { m0, m0, m1, m1 } - dry) * DoubleQuad { x0, x0, x1, x1 };
            std::memcpy(at, &mixed, sizeof mixed);
        }
    }
#endif
    for (int i = first; i < count; ++i)
    {
        if (! allOn && ! (drive[i] >= colourMinimumDrive))
        {
            shelf.clear();
            dc.clear();
            continue;
        }
        // Read before the group's stores, which may alias them as far as the compiler knows.
        const double makeupValue = withMix ? makeup[i] : 0.0, mixValue = withMix ? mix[i] : 0.0;
        const auto makeupFrame = Frame::broadcast(makeupValue);
        const auto mixFrame = Frame::broadcast(mixValue);
        FrameValue<channels> z[repeat];
        if constexpr (stepped && repeat > 1)
        {
            // As in emphasiseArguments: each filter's last output of the group on a chain of
            // its own, the others hanging off the state, so that from group to group only one
            // multiplication and one addition are in line per filter.
            FrameValue<channels> t[repeat];
            for (int l = 0; l < repeat; ++l)
                t[l] = loadFrame<channels>(shaped + (i * repeat + l) * channels);
            if constexpr (emphasis)
                shelf.stepGroup(t, t);
            dc.stepGroup(t, z);
        }
        else
        {
            for (int l = 0; l < repeat; ++l)
            {
                auto t = loadFrame<channels>(shaped + (i * repeat + l) * channels);
                if constexpr (emphasis)
                    t = shelf.step(t);
                z[l] = dc.step(t);
            }
        }
#if defined(VESK_DOUBLE_QUADS)
        if constexpr (withMix && channels == 2 && repeat % 2 == 0)
        {
            // Two sub-samples of both channels in one four-lane value (one wide register),
            // the same operations lane by lane.
            const DoubleQuad makeupQuad = { makeupValue, makeupValue, makeupValue, makeupValue };
            const DoubleQuad mixQuad = { mixValue, mixValue, mixValue, mixValue };
            for (int l = 0; l < repeat; l += 2)
            {
                double* const at = out + (i * repeat + l) * channels;
                DoubleQuad dry;
                std::memcpy(&dry, at, sizeof dry);
                const DoubleQuad zQuad = __builtin_shufflevector(z[l], z[l + 1], 0, 1, 2, 3);
                const DoubleQuad mixed = dry + (zQuad * makeupQuad - dry) * mixQuad;
                std::memcpy(at, &mixed, sizeof mixed);
            }
            continue;
        }
#endif
        for (int l = 0; l < repeat; ++l)
        {
            const int j = (i * repeat + l) * channels;
            if constexpr (withMix)
            {
                const auto dry = Frame::load(out + j);
                Frame::store(out + j, dry + (z[l] * makeupFrame - dry) * mixFrame);
            }
            else
                Frame::store(out + j, z[l]);
        }
    }
    if constexpr (emphasis)
        shelf.store(ch, deEmphasisShelf);
    dc.store(ch);
}

template <int channels, int repeat, typename Sample, bool withMix = false, bool stepped = false>
void deEmphasise(ColourChannel* const (&ch)[channels], const Sample* shaped, double* out, const double* drive,
                 int count, bool allOn, const double* makeup = nullptr, const double* mix = nullptr) noexcept
{
    if (ch[0]->emphasisEnabled)
    {
        if (allOn)
            deEmphasiseLoop<channels, repeat, Sample, withMix, true, true, stepped>(ch, shaped, out, drive, count, makeup, mix);
        else
            deEmphasiseLoop<channels, repeat, Sample, withMix, true, false, stepped>(ch, shaped, out, drive, count, makeup, mix);
    }
    else
    {
        if (allOn)
            deEmphasiseLoop<channels, repeat, Sample, withMix, false, true, stepped>(ch, shaped, out, drive, count, makeup, mix);
        else
            deEmphasiseLoop<channels, repeat, Sample, withMix, false, false, stepped>(ch, shaped, out, drive, count, makeup, mix);
    }
}

/** Fade-in over small drives: values become the shaped values, crossfaded from the dry ones
    for drives of 0.001..0.01; bypassed groups keep the dry values. Well above 0.01 the weight is
    certainly at least 1, so the division is only needed near the bottom of the range. */
template <int group>
void fadeIn(double* values, const double* shaped, const double* drive, int count) noexcept
{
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
            continue;
        const double w = (d - colourMinimumDrive) / fadeInRange;
        for (int k = 0; k < group; ++k)
            v[k] = w >= 1.0 ? z[k] : v[k] + w * (z[k] - v[k]);
    }
}
} // namespace

namespace
{
/** True when every channel has the emphasis on, or every one off: the joint stages assume one
    emphasis setting for all channels (the engine always sets them alike). */
template <int channels>
bool emphasisAlike(ColourChannel* const (&ch)[channels]) noexcept
{
    bool alike = true;
    for (int c = 1; c < channels; ++c)
        alike = alike && ch[c]->emphasisEnabled == ch[0]->emphasisEnabled;
    return alike;
}

/** saturateBlock one channel at a time, for channels whose emphasis settings differ. */
template <int channels, int repeat>
void saturateEachChannel(ColourChannel* const (&ch)[channels], double* values, const double* drive,
                         const double* bias, int count, ComputeForm form) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        double mono[maxShaperBlock];
        for (int j = 0; j < count * repeat; ++j)
            mono[j] = values[j * channels + c];
        ColourChannel* const one[1] = { ch[c] };
        saturateBlock<1, repeat>(one, mono, drive, bias, count, form);
        for (int j = 0; j < count * repeat; ++j)
            values[j * channels + c] = mono[j];
    }
}

/** The three passes of shapeFast for one emphasis setting and one kind of targets (uniform:
    one drive and bias for the run, no spread arrays), in one function, so that the wide form
    runs all three in the wide registers. */
template <int channels, int repeat, bool allOn, bool fused, bool gainFrames, bool emphasis, bool uniform>
VESK_SHARED_LOOPS void shapePasses(ColourChannel* const (&ch)[channels], const double* values, double* out,
                                   const double* drive, const double* bias, int count, const double* gains,
                                   const double* makeup, const double* mix) noexcept
{
    constexpr int most = maxShaperBlock * channels;
    const int n = count * repeat * channels;
    float af[most], shape[most];
    if constexpr (uniform)
    {
        emphasiseArguments<channels, repeat, emphasis, allOn, fused, gainFrames, false>(ch, values, drive, bias, af, nullptr,
                                                                             nullptr, count, gains);
        shapeCoreUniform(af, static_cast<float>(drive[0]), static_cast<float>(bias[0]), shape, n);
    }
    else
    {
        // Groups of four values GCC shapes as four interleaved streams, with transposes and
        // spills; those keep the spread arrays.
        constexpr int group = repeat * channels;
        if constexpr (group == 4)
        {
            float df[most], bf[most];
            emphasiseArguments<channels, repeat, emphasis, allOn, fused, gainFrames>(ch, values, drive, bias, af, df, bf,
                                                                                     count, gains);
            shapeCore(af, df, bf, shape, n);
        }
        else
        {
            emphasiseArguments<channels, repeat, emphasis, allOn, fused, gainFrames, false>(ch, values, drive, bias, af,
                                                                                            nullptr, nullptr, count, gains);
            shapeCoreGroups<group, allOn>(af, drive, bias, shape, count);
        }
    }
    deEmphasiseLoop<channels, repeat, float, fused, emphasis, allOn, true>(ch, shape, out, drive, count, makeup, mix);
}

/** The fast stages from values into out: emphasis and arguments in one pass, the shape in
    single precision over every value (eight lanes with AVX2), and de-emphasis with the DC
    blocker straight from the single-precision shape. allOn: no group is bypassed. fused: the
    gains ride in the first pass and the mix in the last (saturateMixBlock's). */
template <int channels, int repeat, bool allOn, bool fused = false, bool gainFrames = false>
void shapeFast(ColourChannel* const (&ch)[channels], const double* values, double* out, const double* drive,
               const double* bias, int count, const double* gains = nullptr, const double* makeup = nullptr,
               const double* mix = nullptr, KnownTargets known = KnownTargets::nothing) noexcept
{
    // BUS, and any run whose targets hold still, shapes with one drive and bias: the single
    // values the spread arrays would hold, so the same bits.
    const bool uniform = allOn && known != KnownTargets::following
        && (known == KnownTargets::held || runWidest<uniformTargets>(drive, bias, count));
    const bool emphasis = ch[0]->emphasisEnabled;
    if (uniform && emphasis)
        runWidest<shapePasses<channels, repeat, allOn, fused, gainFrames, true, true>>(ch, values, out, drive, bias, count, gains, makeup, mix);
    else if (uniform)
        runWidest<shapePasses<channels, repeat, allOn, fused, gainFrames, false, true>>(ch, values, out, drive, bias, count, gains, makeup, mix);
    else if (emphasis)
        runWidest<shapePasses<channels, repeat, allOn, fused, gainFrames, true, false>>(ch, values, out, drive, bias, count, gains, makeup, mix);
    else
        runWidest<shapePasses<channels, repeat, allOn, fused, gainFrames, false, false>>(ch, values, out, drive, bias, count, gains, makeup, mix);
}
} // namespace

template <int channels, int repeat>
void saturateBlock(ColourChannel* const (&ch)[channels], double* values, const double* drive, const double* bias,
                   int count, ComputeForm form) noexcept
{
    if (count < 1)
        return;
    if (! emphasisAlike(ch))
    {
        saturateEachChannel<channels, repeat>(ch, values, drive, bias, count, form);
        return;
    }

    for (int c = 0; c < channels; ++c)
        ch[c]->active = drive[count - 1] >= colourMinimumDrive;
    // With every drive past the fade-in (so also past the bypass threshold) the filters write
    // the result in place of the input.
    const bool faded = runWidest<allFadedIn>(drive, count);
    double shaped[maxShaperBlock * channels];
    double* out = faded ? values : shaped;
    if (form == ComputeForm::reference)
    {
        emphasise<channels, repeat>(ch, values, shaped, drive, count);
        shapeStandard<repeat * channels>(shaped, drive, bias, count);
        deEmphasise<channels, repeat>(ch, shaped, out, drive, count, false);
    }
    else if (faded)
    {
        shapeFast<channels, repeat, true>(ch, values, out, drive, bias, count);
    }
    else
    {
        shapeFast<channels, repeat, false>(ch, values, out, drive, bias, count);
    }
    if (! faded)
        fadeIn<repeat * channels>(values, shaped, drive, count);
}

namespace
{
/** saturateMixBlock's stages one after the other: the gained values gainAt(k) (a frame per
    sub-sample k) shaped apart from the dry ones, then mixed. */
template <int channels, int repeat, typename GainAt>
void saturateMixSeparately(ColourChannel* const (&ch)[channels], double* values, GainAt gainAt, const double* makeup,
                           const double* mix, const double* drive, const double* bias, int count, ComputeForm form) noexcept
{
    using Frame = ChannelFrame<channels>;
    double wet[maxShaperBlock * channels];
    for (int i = 0; i < count; ++i)
        for (int l = 0; l < repeat; ++l)
        {
            const int j = (i * repeat + l) * channels;
            Frame::store(wet + j, Frame::load(values + j) * gainAt(i * repeat + l));
        }
    saturateBlock<channels, repeat>(ch, wet, drive, bias, count, form);
    for (int i = 0; i < count; ++i)
    {
        const auto mk = Frame::broadcast(makeup[i]);
        const auto mx = Frame::broadcast(mix[i]);
        for (int l = 0; l < repeat; ++l)
        {
            const int j = (i * repeat + l) * channels;
            const auto dry = Frame::load(values + j);
            Frame::store(values + j, dry + (Frame::load(wet + j) * mk - dry) * mx);
        }
    }
}

/** saturateMixBlock and saturateMixFramesBlock: gains holds a gain per sub-sample, or with
    gainFrames one per value. */
template <int channels, int repeat, bool gainFrames>
void saturateMixWith(ColourChannel* const (&ch)[channels], double* values, const double* gains, const double* makeup,
                     const double* mix, const double* drive, const double* bias, int count, ComputeForm form,
                     KnownTargets known) noexcept
{
    using Frame = ChannelFrame<channels>;
    if (count < 1)
        return;
    // With held targets the first drive speaks for all.
    if (form == ComputeForm::fast && emphasisAlike(ch) && runWidest<allFadedIn>(drive, known == KnownTargets::held ? 1 : count))
    {
        for (int c = 0; c < channels; ++c)
            ch[c]->active = true;
        shapeFast<channels, repeat, true, true, gainFrames>(ch, values, values, drive, bias, count, gains, makeup, mix,
                                                            known);
        return;
    }
    const auto gainAt = [gains](int k) {
        if constexpr (gainFrames)
            return Frame::load(gains + k * channels);
        else
            return Frame::broadcast(gains[k]);
    };
    saturateMixSeparately<channels, repeat>(ch, values, gainAt, makeup, mix, drive, bias, count, form);
}
} // namespace

template <int channels, int repeat>
void saturateMixBlock(ColourChannel* const (&ch)[channels], double* values, const double* gains, const double* makeup,
                      const double* mix, const double* drive, const double* bias, int count,
                      ComputeForm form, KnownTargets known) noexcept
{
    saturateMixWith<channels, repeat, false>(ch, values, gains, makeup, mix, drive, bias, count, form, known);
}

template <int channels, int repeat>
void saturateMixFramesBlock(ColourChannel* const (&ch)[channels], double* values, const double* gainFrames,
                            const double* makeup, const double* mix, const double* drive, const double* bias, int count,
                            ComputeForm form, KnownTargets known) noexcept
{
    saturateMixWith<channels, repeat, true>(ch, values, gainFrames, makeup, mix, drive, bias, count, form, known);
}

#define VESK_SATURATE_BLOCK(channels, repeat)                                                              \
    template void saturateBlock<channels, repeat>(ColourChannel* const (&)[channels], double*, const double*, \
                                                  const double*, int, ComputeForm) noexcept;
VESK_SATURATE_BLOCK(1, 1)
VESK_SATURATE_BLOCK(2, 1)
VESK_SATURATE_BLOCK(1, 2)
VESK_SATURATE_BLOCK(2, 2)
VESK_SATURATE_BLOCK(1, 4)
VESK_SATURATE_BLOCK(2, 4)
#undef VESK_SATURATE_BLOCK

#define VESK_SATURATE_MIX_BLOCK(channels, repeat)                                                            \
    template void saturateMixBlock<channels, repeat>(ColourChannel* const (&)[channels], double*, const double*, \
                                                     const double*, const double*, const double*, const double*, \
                                                     int, ComputeForm, KnownTargets) noexcept;
VESK_SATURATE_MIX_BLOCK(1, 1)
VESK_SATURATE_MIX_BLOCK(2, 1)
VESK_SATURATE_MIX_BLOCK(1, 2)
VESK_SATURATE_MIX_BLOCK(2, 2)
VESK_SATURATE_MIX_BLOCK(1, 4)
VESK_SATURATE_MIX_BLOCK(2, 4)
#undef VESK_SATURATE_MIX_BLOCK

#define VESK_SATURATE_MIX_FRAMES_BLOCK(repeat)                                                                 \
    template void saturateMixFramesBlock<2, repeat>(ColourChannel* const (&)[2], double*, const double*,      \
                                                    const double*, const double*, const double*, const double*, \
                                                    int, ComputeForm, KnownTargets) noexcept;
VESK_SATURATE_MIX_FRAMES_BLOCK(1)
VESK_SATURATE_MIX_FRAMES_BLOCK(2)
VESK_SATURATE_MIX_FRAMES_BLOCK(4)
#undef VESK_SATURATE_MIX_FRAMES_BLOCK

void ColourChannel::prepare(double rate) noexcept
{
    processingRate = rate;
    dcCoefficient = std::exp(-dcPoleOmega / rate);
    designEmphasis(*this);
    reset();
}

void ColourChannel::reset() noexcept
{
    preIn = preOut = 0.0;
    postIn = postOut = 0.0;
    dcIn = dcOut = 0.0;
}

void ColourChannel::flushNegligible() noexcept
{
    for (double* state : { &preIn, &preOut, &postIn, &postOut, &dcIn, &dcOut })
        *state = dsp::flushBelow(*state, negligibleSignal);
}

bool ColourChannel::atRest() const noexcept
{
    return preIn == 0.0 && preOut == 0.0 && postIn == 0.0 && postOut == 0.0 && dcIn == 0.0 && dcOut == 0.0;
}

void ColourChannel::setEmphasis(double amountDb) noexcept
{
    if (! (std::abs(amountDb - emphasisDb) >= emphasisChangeDb))
        return;
    emphasisDb = amountDb;
    if (amountDb > emphasisThresholdDb)
        emphasisEnabled = true;
    designEmphasis(*this);
}

double emphasisForMode(Mode mode) noexcept
{
    return mode == Mode::fet ? fetEmphasisDb : (mode == Mode::variMu ? variMuEmphasisDb : 0.0);
}

} // namespace vesk
