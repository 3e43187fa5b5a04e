#include "engine/ColourSaturator.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

using namespace vesk;

namespace
{
constexpr double rate = 48000.0;

/** Complex amplitude of one frequency over a window (single DFT bin); the window should hold
    whole periods. */
std::complex<double> dftBin(const std::vector<double>& x, size_t start, size_t count, double hz, double fs)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * dsp::pi * std::fmod(hz * static_cast<double>(i) / fs, 1.0);
        acc += x[start + i] * std::complex<double>(std::cos(phase), -std::sin(phase));
    }
    return acc * (2.0 / static_cast<double>(count));
}

double amplitude(const std::vector<double>& x, size_t start, size_t count, double hz, double fs)
{
    return std::abs(dftBin(x, start, count, hz, fs));
}

/** |H(e^jw)| of y = b0 x + b1 x1 - a1 y1. */
double firstOrderMagnitude(double b0, double b1, double a1, double hz, double fs)
{
    const std::complex<double> zInv = std::polar(1.0, -2.0 * dsp::pi * hz / fs);
    return std::abs((b0 + b1 * zInv) / (1.0 + a1 * zInv));
}

/** The DC blocker's response at a frequency: (1 - z^-1) / (1 - p z^-1). */
double dcBlockerMagnitude(const ColourChannel& ch, double hz)
{
    return firstOrderMagnitude(1.0, -1.0, -ch.dcCoefficient, hz, ch.processingRate);
}

ColourChannel makeChannel(double processingRate, double emphasisDb)
{
    ColourChannel ch;
    ch.prepare(processingRate);
    ch.setEmphasis(emphasisDb);
    return ch;
}

std::vector<double> sine(double amp, double hz, size_t count, double fs)
{
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = amp * std::sin(2.0 * dsp::pi * hz * static_cast<double>(i) / fs);
    return x;
}

std::vector<double> runShaper(ColourChannel& ch, const std::vector<double>& x, double drive, double bias)
{
    const double ab = colourAtanhBias(drive, bias);
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = saturate(ch, x[i], drive, bias, ab);
    return y;
}

bool statesAreZero(const ColourChannel& ch)
{
    return ch.preIn == 0.0 && ch.preOut == 0.0 && ch.postIn == 0.0 && ch.postOut == 0.0
           && ch.dcIn == 0.0 && ch.dcOut == 0.0;
}
} // namespace

TEST(ColourTargets, DriveAndBiasPerMode)
{
    // Reduction for which the OPTO square root is exactly 1.5: (1 - 10^(-G/20)) * 18.6 + 0.25 = 2.25.
    const double optoG = -20.0 * std::log10(1.0 - 2.0 / 18.6);
    struct Case
    {
        int mode;
        double colour, grDb, scale, drive, bias;
    };
    const Case cases[] = {
        { 1, 1.0, 0.0, 1.0, 0.25, 0.357325 },    // BUS: 2 * 10^(-45/20) / 0.031475
        { 1, 0.5, 12.0, 1.0, 0.25, 0.0357325 },  // BUS ignores the reduction...
        { 1, 1.0, 30.0, 8.0, 0.25, 0.357325 },   // ...and the scale
        { 2, 0.5, 0.0, 1.0, 0.39, 0.025 },
        { 2, 0.5, 20.0, 1.0, 1.75, 0.025 },      // 0.39 + 20 * 0.068
        { 2, 0.5, 35.0, 1.0, 1.75, 0.025 },      // nothing more above 20 dB
        { 2, 1.0, 10.0, 2.0, 3.5, 0.025 },       // 2 * (10 * 2 * 0.068 + 0.39)
        { 2, 0.5, -3.0, 1.0, 0.39, 0.025 },      // a negative reduction counts as none
        { 3, 0.5, 0.0, 1.0, 0.5, 0.063 },        // f = 0.5 without reduction
        { 3, 1.0, optoG, 1.0, 2.5, 0.0252 },     // f = 1 * 0.75 + 0.5
        { 3, 1.0, optoG, 2.0, 4.0, 0.01575 },    // f = 1 * 1.5 + 0.5
        { 4, 0.5, 0.0, 1.0, 0.2, 0.02 },
        { 4, 0.5, 20.0, 1.0, 2.2, 0.02 },
        { 4, 0.5, 40.0, 1.0, 2.2, 0.02 },
        { 0, 1.0, 20.0, 8.0, 0.0, 0.0 },         // CLEAN never colours
        { 7, 1.0, 20.0, 1.0, 0.0, 0.0 },         // unknown modes act as CLEAN
        { -1, 1.0, 20.0, 1.0, 0.0, 0.0 },
        { 2, 0.002, 0.0, 1.0, 0.00156, 0.025 },  // 0.2 % is the first colour that counts
        { 2, 0.0019, 20.0, 8.0, 0.0, 0.0 },
        { 1, 0.0019, 0.0, 1.0, 0.0, 0.0 },
        { 3, 0.0019, 10.0, 1.0, 0.0, 0.0 },
        { 4, 0.0019, 10.0, 1.0, 0.0, 0.0 },
        { 2, std::nan(""), 10.0, 1.0, 0.0, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " colour " << c.colour << " gr " << c.grDb
                                        << " scale " << c.scale);
        const ColourTargets t = colourTargets(modeFromIndex(c.mode), c.colour, c.grDb, c.scale);
        EXPECT_NEAR(t.drive, c.drive, 1e-6 * std::max(1.0, c.drive));
        EXPECT_NEAR(t.bias, c.bias, 1e-6);
    }
}

TEST(ColourTargets, OptoKeepsGrowingPastTwentyDb)
{
    // FET and VARI-MU stop at 20 dB; the OPTO curve follows the linear reduction without a cap.
    for (int mode : { 2, 4 })
        EXPECT_EQ(colourTargets(modeFromIndex(mode), 1.0, 20.0, 1.0).drive, colourTargets(modeFromIndex(mode), 1.0, 60.0, 1.0).drive);
    const ColourTargets at20 = colourTargets(Mode::opto, 1.0, 20.0, 1.0);
    const ColourTargets at60 = colourTargets(Mode::opto, 1.0, 60.0, 1.0);
    EXPECT_GT(at60.drive, at20.drive * 1.04);
    EXPECT_LT(at60.bias, at20.bias);
}

TEST(ColourSaturator, NoColourPassesEverySampleUntouched)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.5, 1.5);
    std::vector<double> x(4096);
    for (double& v : x)
        v = dist(rng);

    struct Case
    {
        int mode;
        double colour;
    };
    const Case cases[] = { { 0, 1.0 }, { 1, 0.0019 }, { 2, 0.0019 }, { 3, 0.0019 }, { 4, 0.0019 }, { 2, 0.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " colour " << c.colour);
        ColourChannel ch = makeChannel(rate, emphasisForMode(modeFromIndex(c.mode)));
        const ColourTargets t = colourTargets(modeFromIndex(c.mode), c.colour, 18.0, 4.0);
        const std::vector<double> y = runShaper(ch, x, t.drive, t.bias);
        EXPECT_EQ(0, std::memcmp(x.data(), y.data(), x.size() * sizeof(double)));
        EXPECT_FALSE(ch.active);
        EXPECT_TRUE(statesAreZero(ch));
    }
}

TEST(ColourSaturator, SmallSignalsPassAtUnityGainWithoutOffset)
{
    // 1e-4 keeps even the hottest drive (about 32) in the linear region: the cubic term is
    // (D a)^2 / 3 ~ 3e-6 relative, the bias's square term B D a ~ 1e-4 relative at most.
    constexpr double a = 1e-4;
    struct Load
    {
        double grDb, scale;
    };
    const Load loads[] = { { 0.0, 1.0 }, { 12.0, 1.0 }, { 40.0, 8.0 }, { 40.0, 0.25 } };
    const size_t warm = 24000;
    const size_t window = 48000;

    for (int mode = 1; mode <= 4; ++mode)
    {
        for (const Load& load : loads)
        {
            const ColourTargets t = colourTargets(modeFromIndex(mode), 1.0, load.grDb, load.scale);
            SCOPED_TRACE(testing::Message() << "mode " << mode << " drive " << t.drive << " bias " << t.bias);
            ASSERT_GE(t.drive, 0.01);

            // First sample from rest: no filter memory yet, so this is the shaper's own
            // value and slope at zero (an uncorrected bias would show as an offset of B / D).
            ColourChannel step = makeChannel(rate, emphasisForMode(modeFromIndex(mode)));
            const double first = saturate(step, a, t.drive, t.bias, colourAtanhBias(t.drive, t.bias));
            EXPECT_NEAR(first / a, 1.0, 2e-4);
            ColourChannel zero = makeChannel(rate, emphasisForMode(modeFromIndex(mode)));
            // tanh(atanh(B)) - B is zero up to rounding, ~1e-17 / D.
            EXPECT_LT(std::abs(saturate(zero, 0.0, t.drive, t.bias, colourAtanhBias(t.drive, t.bias))), 1e-15);

            for (double hz : { 50.0, 1000.0, 10000.0 })
            {
                ColourChannel ch = makeChannel(rate, emphasisForMode(modeFromIndex(mode)));
                const std::vector<double> x = sine(a, hz, warm + window, rate);
                const std::vector<double> y = runShaper(ch, x, t.drive, t.bias);
                // Emphasis and de-emphasis cancel; only the DC blocker's response remains.
                const double gain = amplitude(y, warm, window, hz, rate) / a;
                EXPECT_NEAR(gain / dcBlockerMagnitude(ch, hz), 1.0, 1e-5) << hz << " Hz";
                double mean = 0.0;
                for (size_t i = warm; i < warm + window; ++i)
                    mean += y[i];
                EXPECT_LT(std::abs(mean / static_cast<double>(window)), 1e-6 * a) << hz << " Hz";
            }
        }
    }
}

TEST(ColourSaturator, FetEmphasisDrivesTheBassHarder)
{
    // The shaper's own output (before de-emphasis) is postIn after each sample. In the weakly
    // nonlinear region H3/H1 grows with the square of the level at the shaper, so the H3/H1
    // difference between 20 Hz and 1 kHz is twice the emphasis difference in dB.
    constexpr double drive = 1.0;
    constexpr double bias = 0.025;
    constexpr double a = 0.04;
    const size_t warm = 24000;
    const size_t window = 48000;  // whole periods of 20, 60, 1000 and 3000 Hz

    auto thirdHarmonicRatioDb = [&](double hz) {
        ColourChannel ch = makeChannel(rate, 4.0);
        const std::vector<double> x = sine(a, hz, warm + window, rate);
        std::vector<double> shaped(x.size());
        const double ab = colourAtanhBias(drive, bias);
        for (size_t i = 0; i < x.size(); ++i)
        {
            saturate(ch, x[i], drive, bias, ab);
            shaped[i] = ch.postIn;
        }
        return 20.0 * std::log10(amplitude(shaped, warm, window, 3.0 * hz, rate)
                                 / amplitude(shaped, warm, window, hz, rate));
    };

    const ColourChannel ref = makeChannel(rate, 4.0);
    const double expectedDb = 20.0 * std::log10(firstOrderMagnitude(ref.preB0, ref.preB1, ref.preA1, 20.0, rate)
                                                 / firstOrderMagnitude(ref.preB0, ref.preB1, ref.preA1, 1000.0, rate));
    EXPECT_NEAR(expectedDb, 3.85, 0.1);  // "about 4 dB": the 90 Hz shelf is not fully up at 20 Hz

    const double measuredDb = 0.5 * (thirdHarmonicRatioDb(20.0) - thirdHarmonicRatioDb(1000.0));
    EXPECT_NEAR(measuredDb, expectedDb, 0.05);
}

TEST(ColourSaturator, EmphasisPairIsFlatForSmallSignals)
{
    // Null test against a channel without emphasis: white noise at 1e-5 keeps the shaper linear
    // to about B D a = 1e-6 relative, so what is left is the mismatch of the filter pair.
    std::mt19937 rng(5);
    std::normal_distribution<double> dist(0.0, 1e-5);
    std::vector<double> x(48000);
    for (double& v : x)
        v = dist(rng);

    for (int mode : { 2, 4 })
    {
        SCOPED_TRACE(mode);
        const ColourTargets t = colourTargets(modeFromIndex(mode), 1.0, 20.0, 1.0);
        ColourChannel emphasised = makeChannel(rate, emphasisForMode(modeFromIndex(mode)));
        ColourChannel plain = makeChannel(rate, 0.0);
        ASSERT_TRUE(emphasised.emphasisEnabled);
        ASSERT_FALSE(plain.emphasisEnabled);
        const std::vector<double> y = runShaper(emphasised, x, t.drive, t.bias);
        const std::vector<double> r = runShaper(plain, x, t.drive, t.bias);
        double diff = 0.0, energy = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            diff += (y[i] - r[i]) * (y[i] - r[i]);
            energy += r[i] * r[i];
        }
        EXPECT_LT(std::sqrt(diff / energy), 1e-5);
    }
}

TEST(ColourSaturator, EmphasisSwitchesOnOnceAndStaysTransparentAtZero)
{
    ColourChannel ch = makeChannel(rate, 0.04);
    EXPECT_FALSE(ch.emphasisEnabled);
    ch.setEmphasis(6.0);
    EXPECT_TRUE(ch.emphasisEnabled);
    ch.setEmphasis(0.0);
    EXPECT_TRUE(ch.emphasisEnabled);

    // At 0 dB the shelf pair still runs but must not change the sound: compare with a channel
    // that never had emphasis, with a drive high enough that any filter error is audible.
    ColourChannel plain = makeChannel(rate, 0.0);
    const std::vector<double> x = sine(0.5, 40.0, 9600, rate);
    const std::vector<double> y = runShaper(ch, x, 3.0, 0.025);
    const std::vector<double> r = runShaper(plain, x, 3.0, 0.025);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], r[i], 1e-12) << i;
}

TEST(ColourSaturator, DcBlockerCornerStaysAtFiveHzAtEveryRate)
{
    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE(fs);
        ColourChannel ch = makeChannel(fs, 0.0);
        const size_t warm = static_cast<size_t>(fs);
        const size_t window = static_cast<size_t>(fs);  // five periods of 5 Hz
        const std::vector<double> x = sine(1e-4, 5.0, warm + window, fs);
        const std::vector<double> y = runShaper(ch, x, 1.0, 0.0);
        EXPECT_NEAR(20.0 * std::log10(amplitude(y, warm, window, 5.0, fs) / 1e-4), -3.01, 0.02);
    }
}

TEST(ColourSaturator, NewProcessingRateClearsFiltersButKeepsActive)
{
    ColourChannel ch = makeChannel(rate, 4.0);
    runShaper(ch, sine(0.3, 100.0, 500, rate), 2.0, 0.025);
    ASSERT_TRUE(ch.active);
    ASSERT_FALSE(statesAreZero(ch));
    ch.prepare(2.0 * rate);
    EXPECT_TRUE(ch.active);
    EXPECT_TRUE(statesAreZero(ch));
    EXPECT_DOUBLE_EQ(ch.dcCoefficient, std::exp(-10.0 * dsp::pi / (2.0 * rate)));
    // The shelf follows the rate: its corner is still at 90 Hz, so its gain at 90 Hz is unchanged.
    const ColourChannel base = makeChannel(rate, 4.0);
    EXPECT_NEAR(firstOrderMagnitude(ch.preB0, ch.preB1, ch.preA1, 90.0, 2.0 * rate),
                firstOrderMagnitude(base.preB0, base.preB1, base.preA1, 90.0, rate), 1e-4);
}

TEST(ColourSaturator, ColourTurnedDownFadesOutThenBypassesExactly)
{
    // The engine glides drive and bias with a 10 ms one-pole and no snap. From FET at full
    // colour with 10 dB of reduction (drive 2 * (0.68 + 0.39) = 2.14) the drive falls below
    // 0.001 after ln(2140) time constants, about 77 ms.
    const double k = dsp::onePole(0.010, rate);
    const ColourTargets start = colourTargets(Mode::fet, 1.0, 10.0, 1.0);
    const ColourTargets off = colourTargets(Mode::fet, 0.0, 10.0, 1.0);
    ASSERT_EQ(off.drive, 0.0);

    ColourChannel ch = makeChannel(rate, 4.0);
    const size_t total = 9600;
    const size_t turnDown = 2400;
    const std::vector<double> x = sine(0.5, 1000.0, total, rate);
    double drive = start.drive, bias = start.bias;
    long bypassFrom = -1;
    double lastDeviation = 0.0, largestDeviation = 0.0;
    for (size_t i = 0; i < total; ++i)
    {
        if (i >= turnDown)
        {
            drive += (off.drive - drive) * k;
            bias += (off.bias - bias) * k;
        }
        const double y = saturate(ch, x[i], drive, bias, colourAtanhBias(drive, bias));
        const double deviation = y - x[i];
        if (drive < colourMinimumDrive)
        {
            if (bypassFrom < 0)
                bypassFrom = static_cast<long>(i);
            ASSERT_EQ(y, x[i]) << i;
            ASSERT_FALSE(ch.active);
            ASSERT_TRUE(statesAreZero(ch));
        }
        else
        {
            lastDeviation = std::abs(deviation);
            largestDeviation = std::max(largestDeviation, std::abs(deviation));
        }
    }

    const double expectedSamples = std::log(start.drive / colourMinimumDrive) / -std::log(1.0 - k);
    ASSERT_GE(bypassFrom, 0);
    EXPECT_NEAR(static_cast<double>(bypassFrom - static_cast<long>(turnDown)), expectedSamples, 1.5);
    EXPECT_GT(largestDeviation, 0.05);  // the shaper was audibly at work
    // Just before the bypass the crossfade weight is (D - 0.001) / 0.009 ~ 2e-4, so the last
    // saturated sample sits next to the dry one and the switch makes no click (without the
    // crossfade the DC blocker's phase alone leaves about 2.5e-3 here).
    EXPECT_LT(lastDeviation, 1e-5);
}
