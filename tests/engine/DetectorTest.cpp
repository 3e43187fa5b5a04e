/*
 * Checks the level detector numerically: synthetic sines, squares, spikes, noise and silence go
 * in, and the decibel levels that come out are compared with closed-form values or with a second
 * detector driven another way. Small helpers build a signal, prepare and configure a detector, and
 * run the whole signal through it in one call. A detector carries its filter, release and
 * mean-square state from one call to the next, so the order of detect, configure and reset calls
 * is part of what is tested. Later tests hold chunked, skipped and paired detection against plain
 * detection, mostly for exact equality.
 */
#include "engine/Detector.h"
#include "support/Butterworth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using vesk::Detector;
using vesk::test::butterworthHighPassDb;
using vesk::test::butterworthLowPassDb;
using vesk::Mode;
using vesk::modeFromIndex;

constexpr double twoPi = 6.283185307179586;
// Silence reads exactly this value, so several tests compare against it with EXPECT_EQ rather than
// a tolerance.
constexpr double floorDb = -120.0;
constexpr double ceilingDb = 24.0;

using Channels = std::vector<std::vector<float>>;

// The phase is computed from the index instead of being accumulated, so rounding does not build up
// over long signals. Sample 0 is 0, and at rate / 8 sample 2 lands on the peak.
std::vector<float> sine(double hz, double sampleRate, int length, double amplitude = 1.0)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(twoPi * hz * i / sampleRate));
    return x;
}

// The magnitude is the same at each sample, so a peak detector has no ripple to hide behind. With
// halfPeriod 24, samples 0..23 are +amplitude and 24..47 are -amplitude; halfPeriod must not be 0.
std::vector<float> square(int halfPeriod, int length, float amplitude = 1.0f)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] = (i / halfPeriod) % 2 == 0 ? amplitude : -amplitude;
    return x;
}

/** Runs the detector over all samples of the channels in one call. */
std::vector<double> detectAll(Detector& d, const Channels& channels)
{
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    // The length comes from the first channel, so there must be at least one and the others must
    // be no shorter.
    const int length = static_cast<int>(channels.front().size());
    std::vector<double> out(static_cast<size_t>(length));
    d.detect(pointers.data(), static_cast<int>(pointers.size()), 0, length, out.data());
    return out;
}

// prepare comes before configure because the filter design depends on the sample rate. The default
// of 20 Hz leaves the high-pass off, so tests that omit it measure the bare detector.
Detector makeDetector(double sampleRate, int mode, bool rms = false, float hpfHz = 20.0f)
{
    Detector d;
    d.prepare(sampleRate);
    d.configure(modeFromIndex(mode), rms, hpfHz);
    return d;
}

// n must lie between 1 and v.size(); a larger n would step in front of the first element.
double maxOfLast(const std::vector<double>& v, size_t n)
{
    return *std::max_element(v.end() - static_cast<std::ptrdiff_t>(n), v.end());
}

/** Steady-state peak reading (dB) of a full-scale sine through a detector in mode 0. */
double sineReadingDb(double sampleRate, float hpfHz, double sineHz)
{
    Detector d = makeDetector(sampleRate, 0, false, hpfHz);
    const int settle = static_cast<int>(sampleRate * 0.5);
    // Four whole cycles of the sine, rounded up: 1920 samples for 100 Hz at 48 kHz. Mode 0 has no
    // release, so the level dips at each zero crossing and only the maximum over whole cycles
    // gives the peak.
    const int measure = static_cast<int>(std::ceil(4.0 * sampleRate / sineHz));
    const auto levels = detectAll(d, { sine(sineHz, sampleRate, settle + measure) });
    return maxOfLast(levels, static_cast<size_t>(measure));
}

// Exact comparison is intended: the same frequency and rate must lead to the same coefficients,
// and even a tiny redesign has to show as a difference.
bool sameCoefficients(const Detector& a, const Detector& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST(Detector, FullScaleSineAndSquareReadZeroDbInPeakModes)
{
    constexpr double rate = 48000.0;
    // The sine at rate / 8 hits +-1 exactly; RMS requested outside mode 0 must not take effect.
    struct Case { int mode; bool rms; };
    // Modes 1, 2 and 4 run with RMS requested. If the request took effect there, the settled
    // square would read about +3 dB instead of 0.
    const Case cases[] = { { 0, false }, { 1, false }, { 1, true }, { 2, true }, { 3, false }, { 4, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rms " << c.rms);
        Detector d = makeDetector(rate, c.mode, c.rms);
        const auto sineLevels = detectAll(d, { sine(rate / 8.0, rate, 4800) });
        // The last 800 samples hold 100 cycles of 8 samples, so the exact peaks are among them
        // even in modes whose level drops between peaks.
        EXPECT_NEAR(maxOfLast(sineLevels, 800), 0.0, 1e-6);

        d.reset();
        // No settling time is allowed here: the magnitude is 1 from sample 0, so the first level
        // must already be 0 dB.
        const auto squareLevels = detectAll(d, { square(24, 4800) });
        for (double level : squareLevels)
            ASSERT_NEAR(level, 0.0, 1e-9);
    }
}

// The RMS reading is scaled so that a sine reads its peak. A full-scale sine has a mean square of
// 0.5 and a square wave 1, twice as much, hence 10 log10(2) = 3.01 dB more for the square.
TEST(Detector, RmsInCleanReadsSineAtPeakAndSquareThreeDbUp)
{
    constexpr double rate = 48000.0;
    constexpr size_t last = 960; // 20 ms: 40 cycles of the mean square's 2 kHz ripple
    Detector d = makeDetector(rate, 0, true);
    // 14400 samples are 0.3 s, or 30 time constants of the 10 ms mean, so the start-up error is
    // gone long before the measured tail.
    const auto sineLevels = detectAll(d, { sine(1000.0, rate, 14400) });
    // The 10 ms one-pole passes 0.8 % of the 2 kHz ripple of sin^2: about +-0.035 dB.
    double sum = 0.0;
    for (size_t i = sineLevels.size() - last; i < sineLevels.size(); ++i)
    {
        ASSERT_NEAR(sineLevels[i], 0.0, 0.05);
        sum += sineLevels[i];
    }
    // Averaging over whole ripple cycles cancels the ripple, which allows a much tighter bound
    // than the one on single samples.
    EXPECT_NEAR(sum / static_cast<double>(last), 0.0, 0.002);

    d.reset();
    const auto squareLevels = detectAll(d, { square(24, 14400) });
    // The square of a square wave is constant, so there is no ripple and each sample can be held
    // to 1e-6.
    for (size_t i = squareLevels.size() - last; i < squareLevels.size(); ++i)
        ASSERT_NEAR(squareLevels[i], 10.0 * std::log10(2.0), 1e-6);
}

TEST(Detector, MeanSquareKeepsRunningWhilePeakDetectionIsInForce)
{
    constexpr double rate = 48000.0;
    Detector d = makeDetector(rate, 1, true);
    detectAll(d, { square(24, 14400) });
    d.configure(Mode::clean, true, 20.0f);
    // A mean square that only began at the switch would take in about 0.2 % of the signal on the
    // first sample and read near -24 dB. Reading +3.01 dB at once shows that it was kept up to
    // date under mode 1.
    const auto levels = detectAll(d, { square(24, 4) });
    EXPECT_NEAR(levels.front(), 10.0 * std::log10(2.0), 1e-6);
}

/** The sampled peak of a sine misses its true peak by up to a factor cos(pi f / rate). */
double samplingLossDb(double hz, double sampleRate)
{
    // In the worst case the two nearest samples straddle the peak, each half a sample or pi f /
    // rate radians away. 15 kHz at 48 kHz gives cos(56.25 degrees) = 0.556, a loss of 5.1 dB. hz
    // must stay below half the rate, or the cosine is no longer positive.
    return -20.0 * std::log10(std::cos(3.141592653589793 * hz / sampleRate));
}

// Float coefficients and float filter states: a few thousandths of a dB near the corner.
constexpr double hpfToleranceDb = 0.015;

TEST(Detector, HighPassIsThreeDbDownAtItsFrequency)
{
    struct Case { double rate; float hz; };
    const Case cases[] = { { 48000.0, 21.0f }, { 48000.0, 100.0f }, { 44100.0, 120.0f }, { 96000.0, 500.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        // -3.0103 dB is 10 log10(0.5), the half-power point. The corners are so low against the
        // rates that the sampling loss is negligible: about 0.001 dB for 500 Hz at 96 kHz.
        EXPECT_NEAR(sineReadingDb(c.rate, c.hz, c.hz), -3.0103, hpfToleranceDb);
        const double passBand = sineReadingDb(c.rate, c.hz, 8.0 * c.hz);
        EXPECT_LE(passBand, hpfToleranceDb);
        // Three octaves up the filter itself costs only about 0.001 dB, but the sampled peak may
        // fall short by more: 4 kHz at 96 kHz can lose 0.07 dB. Only the lower bound is widened,
        // since sampling cannot raise a peak.
        EXPECT_GE(passBand, -hpfToleranceDb - samplingLossDb(8.0 * c.hz, c.rate));
    }
}

TEST(Detector, HighPassFallsTwelveDbPerOctaveBelowItsFrequency)
{
    struct Case { double rate; float hz; };
    const Case cases[] = { { 48000.0, 100.0f }, { 96000.0, 500.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        const double quarter = sineReadingDb(c.rate, c.hz, c.hz / 4.0);
        const double eighth = sineReadingDb(c.rate, c.hz, c.hz / 8.0);
        EXPECT_NEAR(quarter, butterworthHighPassDb(c.hz / 4.0, c.hz, c.rate), 0.02);
        EXPECT_NEAR(eighth, butterworthHighPassDb(c.hz / 8.0, c.hz, c.rate), 0.02);
        // The limit slope is 40 log10(2) = 12.04 dB per octave. Between a quarter and an eighth of
        // the corner the analogue curve gives 36.12 - 24.10 = 12.02 dB, well within the tolerance.
        EXPECT_NEAR(quarter - eighth, 12.04, 0.05);
    }
}

TEST(Detector, FilterEnablesOnlyAboveTwentyPointFiveHz)
{
    constexpr double rate = 48000.0;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float hz; bool enabled; };
    // The limit itself counts as off: 20.5 Hz is disabled and 20.6 Hz enabled. Zero, negative and
    // non-finite frequencies must switch the filter off rather than reach the design.
    const Case cases[] = { { 20.0f, false }, { 20.5f, false }, { 20.6f, true }, { 21.0f, true },
                           { 0.0f, false }, { -100.0f, false }, { nan, false }, { inf, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz");
        Detector d = makeDetector(rate, 0, false, c.hz);
        EXPECT_EQ(d.hpfEnabled, c.enabled);
        // A 21 Hz sine passes untouched without the filter and loses about 3 dB with it.
        const double reading = sineReadingDb(rate, c.hz, 21.0);
        // The tolerance covers the corners used: at 21 Hz a 20.6 Hz filter takes off 2.85 dB and a
        // 21 Hz filter 3.01 dB.
        EXPECT_NEAR(reading, c.enabled ? -3.0 : 0.0, 0.2);
    }
}

/** Steady-state peak reading (dB) of a full-scale sine through a low-pass at lpfHz (after a
    high-pass at hpfHz), in mode 0, on both channels of a stereo pair or on one. */
double lowPassReadingDb(double sampleRate, float hpfHz, float lpfHz, double sineHz, int channels = 1)
{
    Detector d;
    d.prepare(sampleRate);
    d.configure(Mode::clean, false, hpfHz, lpfHz);
    const int settle = static_cast<int>(sampleRate * 0.2);
    const int measure = static_cast<int>(std::ceil(4.0 * sampleRate / sineHz));
    const auto x = sine(sineHz, sampleRate, settle + measure);
    // Each channel gets a copy of the same sine, so one channel and two must give the same
    // reading, and a second channel that was filtered differently could raise it.
    return maxOfLast(detectAll(d, Channels(static_cast<size_t>(channels), x)), static_cast<size_t>(measure));
}

TEST(Detector, LowPassFollowsTheButterworthResponseAfterTheHighPass)
{
    const auto lowPassDb = butterworthLowPassDb;
    // Read at 96 kHz, where the sampled peaks miss the sines' peaks by at most samplingLossDb.
    constexpr double rate = 96000.0;
    // The reading may lie below the expected curve by the sampling loss, but above it only by the
    // filter tolerance, so the two bounds are checked separately.
    const auto expectReading = [&](float hpfHz, float lpfHz, double hz, double expectedDb, int channels) {
        const double reading = lowPassReadingDb(rate, hpfHz, lpfHz, hz, channels);
        EXPECT_LE(reading, expectedDb + hpfToleranceDb) << hz << " Hz";
        EXPECT_GE(reading, expectedDb - hpfToleranceDb - samplingLossDb(hz, rate)) << hz << " Hz";
    };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        expectReading(20.0f, 2000.0f, 2000.0, -3.0103, channels);
        expectReading(20.0f, 2000.0f, 8000.0, lowPassDb(8000.0, 2000.0, rate), channels);
        // At 300 Hz a 2 kHz low-pass takes off only about 0.002 dB, so the expected level is
        // simply 0.
        expectReading(20.0f, 2000.0f, 300.0, 0.0, channels);
        // Both filters: each band by its own filter.
        expectReading(500.0f, 2000.0f, 8000.0, lowPassDb(8000.0, 2000.0, rate) + butterworthHighPassDb(8000.0, 500.0, rate),
                      channels);
        expectReading(500.0f, 2000.0f, 125.0, lowPassDb(125.0, 2000.0, rate) + butterworthHighPassDb(125.0, 500.0, rate),
                      channels);
    }
}

TEST(Detector, LowPassIsOffAtTheTopOfTheControlAndWhereTheRateCannotHoldIt)
{
    struct Case
    {
        double rate;
        float hz;
        bool enabled;
    };
    // The off region at the top starts between 19999 and 19999.5 Hz. At a rate of 22050 Hz half
    // the rate is 11025 Hz, so 12 kHz must be off while 10 kHz still works.
    const Case cases[] = { { 48000.0, 20000.0f, false }, { 48000.0, 19999.5f, false }, { 48000.0, 19999.0f, true },
                           { 22050.0, 12000.0f, false }, { 22050.0, 10000.0f, true },
                           { 48000.0, std::numeric_limits<float>::quiet_NaN(), false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        Detector d;
        d.prepare(c.rate);
        d.configure(Mode::clean, false, 20.0f, c.hz);
        EXPECT_EQ(d.lpfEnabled, c.enabled);
    }
    // Off, a tone near the top passes at full level (its sampled peak short by up to samplingLossDb).
    const double top = lowPassReadingDb(48000.0, 20.0f, 20000.0f, 15000.0);
    EXPECT_LE(top, 0.0);
    EXPECT_GE(top, -samplingLossDb(15000.0, 48000.0) - 0.01);
}

TEST(Detector, FrequencyMovesBelowOneMillihertzKeepTheDesign)
{
    Detector d = makeDetector(48000.0, 0, false, 100.0f);
    const Detector designed = d;

    // 0.0006 Hz from the designed 100 Hz is under the 0.001 Hz threshold, so both the coefficients
    // and designedHz stay as they were.
    d.configure(Mode::clean, false, 100.0006f);
    EXPECT_TRUE(sameCoefficients(d, designed));
    EXPECT_EQ(d.designedHz, 100.0f);

    // Small steps add up: the distance is measured from the last design, not the last value.
    d.configure(Mode::clean, false, 100.0012f);
    // This step is again only 0.0006 Hz from the previous request but 0.0012 Hz from the design,
    // so it must redesign. Measured from the last request, a slow sweep could drift away without
    // ever being followed.
    EXPECT_FALSE(sameCoefficients(d, designed));
    EXPECT_EQ(d.designedHz, 100.0012f);

    // A redesign must leave no trace of the earlier one: the coefficients equal those of a
    // detector that went straight to this frequency.
    const Detector fresh = makeDetector(48000.0, 0, false, 100.0012f);
    EXPECT_TRUE(sameCoefficients(d, fresh));
}

TEST(Detector, PrepareForcesARedesignAtTheNewRate)
{
    Detector d = makeDetector(44100.0, 0, false, 100.0f);
    d.prepare(96000.0);
    // The frequency is unchanged, so the distance rule alone would keep the coefficients designed
    // for 44.1 kHz. prepare has to invalidate the design.
    d.configure(Mode::clean, false, 100.0f);
    EXPECT_TRUE(sameCoefficients(d, makeDetector(96000.0, 0, false, 100.0f)));
}

TEST(Detector, EnablingTheFilterClearsItsState)
{
    constexpr double rate = 48000.0;
    Detector d = makeDetector(rate, 0, false, 100.0f);
    detectAll(d, { std::vector<float>(50, 1.0f) }); // a step leaves both states far from 0

    d.configure(Mode::clean, false, 100.0f);  // staying enabled keeps the state: silence still rings
    EXPECT_GT(detectAll(d, { std::vector<float>(1, 0.0f) }).front(), -60.0);

    detectAll(d, { std::vector<float>(50, 1.0f) });
    // Passing through off and back on with no samples between must drop the state. The silence
    // that follows then reads the floor from its first sample, where the step's remains would
    // still ring.
    d.configure(Mode::clean, false, 20.0f);
    d.configure(Mode::clean, false, 100.0f);
    const auto levels = detectAll(d, { std::vector<float>(16, 0.0f) });
    for (double level : levels)
        EXPECT_EQ(level, floorDb);
}

TEST(Detector, SpikeDecaysByTheReleaseCoefficientOnlyInModesWithRelease)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int mode = 0; mode < 5; ++mode)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << rate);
            // Modes 0 and 2 have no release: their level falls to the floor on the sample right
            // after the spike.
            const bool released = mode == 1 || mode == 3 || mode == 4;
            Detector d = makeDetector(rate, mode);
            std::vector<float> x(2000, 0.0f);
            x[0] = 1.0f;
            const auto levels = detectAll(d, { x });
            EXPECT_EQ(levels[0], 0.0);
            // exp(-n / (0.003 rate)) in dB falls linearly until it meets the -120 dB floor.
            const double dbPerSample = -20.0 / std::log(10.0) / (0.003 * rate);
            for (size_t n = 1; n < levels.size(); ++n)
            {
                const double expected = released ? std::max(floorDb, dbPerSample * static_cast<double>(n)) : floorDb;
                ASSERT_NEAR(levels[n], expected, 1e-9) << "sample " << n;
            }
        }
    }
}

TEST(Detector, ReleaseStateClearsOnlyWhenEnteringReleaseFromNone)
{
    constexpr double rate = 48000.0;
    const double coefficient = std::exp(-1.0 / (0.003 * rate));
    std::vector<float> spike(10, 0.0f);
    spike[0] = 1.0f;
    const std::vector<float> silence(1, 0.0f);

    // BUS -> OPTO: both release; the decay carries on across the change.
    Detector d = makeDetector(rate, 1);
    detectAll(d, { spike });
    d.configure(Mode::opto, false, 20.0f);
    // The spike is followed by nine zeros, and the silent sample is the tenth step of decay, hence
    // the power of 10: about -0.6 dB at 48 kHz.
    EXPECT_NEAR(detectAll(d, { silence }).front(), 20.0 * std::log10(std::pow(coefficient, 10.0)), 1e-9);

    // BUS -> FET -> VARI-MU: FET has no release, so VARI-MU starts from nothing.
    d = makeDetector(rate, 1);
    detectAll(d, { spike });
    // No sample is detected between the two changes, so it is passing through the mode without
    // release that must clear the state, not time.
    d.configure(Mode::fet, false, 20.0f);
    d.configure(Mode::variMu, false, 20.0f);
    EXPECT_EQ(detectAll(d, { silence }).front(), floorDb);
}

TEST(Detector, LevelsAboveTheCeilingReadPlus24Db)
{
    constexpr double rate = 48000.0;
    constexpr double ceiling = 15.848931925;
    EXPECT_NEAR(20.0 * std::log10(ceiling), ceilingDb, 1e-8);
    // 31.6 is +30 dB. With the 100 Hz high-pass the first half-cycle sags to about 0.6 of its
    // start, near 19, which is still above the ceiling of 15.85. The last value is close to the
    // largest float, so doubling or squaring it in float would overflow.
    const float inputs[] = { 31.622776f, 64.0f, -1.0e6f, 3.0e38f };
    for (float peak : inputs)
    {
        for (int mode : { 0, 1, 2, 3, 4 })
        {
            for (float hpf : { 20.0f, 100.0f })
            {
                SCOPED_TRACE(testing::Message() << peak << " mode " << mode << " hpf " << hpf);
                Detector d = makeDetector(rate, mode, false, hpf);
                const auto levels = detectAll(d, { square(24, 960, peak) });
                for (double level : levels)
                    ASSERT_NEAR(level, ceilingDb, 1e-8);
                // The chunk peak is linear and capped as well; it must be exactly this constant,
                // not a value rounded through decibels.
                EXPECT_EQ(d.takeChunkPeak(), ceiling);
            }
        }
    }
}

TEST(Detector, NonFiniteSamplesReadAsSilenceAndNeverReachTheFilter)
{
    constexpr double rate = 48000.0;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const int length = 9600;
    Channels dirty { sine(1000.0, rate, length, 0.5), sine(300.0, rate, length, 0.25) };
    Channels clean = dirty;
    for (int i = 2000; i < 2400; ++i)
    {
        const float bad = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
        dirty[0][static_cast<size_t>(i)] = bad;
        clean[0][static_cast<size_t>(i)] = 0.0f;
        // For the first 200 bad samples only channel 0 is affected, so channel 1 must go on
        // driving the level. After that both are bad and the input counts as silent.
        if (i >= 2200) // both channels bad for the second half
        {
            dirty[1][static_cast<size_t>(i)] = bad;
            clean[1][static_cast<size_t>(i)] = 0.0f;
        }
    }

    for (int mode : { 0, 1 })
    {
        for (bool rms : { false, true })
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " rms " << rms);
            Detector withBad = makeDetector(rate, mode, rms, 150.0f);
            Detector reference = makeDetector(rate, mode, rms, 150.0f);
            const auto levels = detectAll(withBad, dirty);
            // The reference hears zeros wherever the other hears a bad sample, and the levels must
            // be equal exactly. A NaN level would fail too, since NaN never equals itself.
            EXPECT_EQ(levels, detectAll(reference, clean));
            // The filter is recursive, so one NaN or infinity in its state would spoil all later
            // output; the states must be finite after the burst.
            for (const auto& channel : withBad.hpfState)
                EXPECT_TRUE(std::isfinite(channel[0]) && std::isfinite(channel[1]));
            // Well after the burst the 1 kHz sine of amplitude 0.5 reads -6 dB again; the
            // filter's phase shift moves its peak between samples (up to 0.019 dB lower).
            if (! rms)
            {
                // The last 480 samples hold ten cycles of the 1 kHz sine. With RMS the ripple of
                // about 0.035 dB would exceed this tolerance, so only peak readings are checked.
                EXPECT_NEAR(maxOfLast(levels, 480), 20.0 * std::log10(0.5) - 0.01, 0.015);
            }
        }
    }

    Detector unfiltered = makeDetector(rate, 0);
    const std::vector<float> allBad { nan, inf, -inf, nan };
    for (double level : detectAll(unfiltered, { allBad, allBad }))
        EXPECT_EQ(level, floorDb);
}

TEST(Detector, LouderOfTheFirstTwoChannelsDrivesTheLevel)
{
    Detector d = makeDetector(48000.0, 0);
    // Expected magnitudes are 0.5 from channel 0, 0.8 from channel 1, then 0. Had the third
    // channel counted, all three levels would be +12 dB.
    const Channels three { { 0.5f, -0.1f, 0.0f }, { -0.25f, 0.8f, 0.0f }, { 4.0f, 4.0f, 4.0f } };
    const auto stereo = detectAll(d, three);
    EXPECT_NEAR(stereo[0], 20.0 * std::log10(0.5), 1e-6);
    EXPECT_NEAR(stereo[1], 20.0 * std::log10(0.8), 1e-6);
    EXPECT_EQ(stereo[2], floorDb); // the third channel is never read

    const Channels mono { three[0] };
    // With channel 0 alone, sample 1 reads its own 0.1, or -20 dB, instead of the 0.8 of the
    // missing second channel.
    EXPECT_NEAR(detectAll(d, mono)[1], 20.0 * std::log10(0.1), 1e-6);

    // Filled with 1.0 beforehand, so the check proves that a null channel array makes detect write
    // the floor to each output instead of leaving the buffer alone.
    std::vector<double> none(3, 1.0);
    d.detect(nullptr, 2, 0, 3, none.data());
    for (double level : none)
        EXPECT_EQ(level, floorDb);
}

TEST(Detector, AnySplitIntoChunksGivesTheSameLevels)
{
    constexpr double rate = 44100.0;
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-1.5f, 1.5f);
    const int length = 20000;
    Channels input(2, std::vector<float>(static_cast<size_t>(length)));
    for (auto& channel : input)
    {
        for (auto& x : channel)
        {
            const bool burst = random() % 50 == 0; // occasional samples above the +24 dB ceiling
            // Bursts reach up to 1.5 * 20 = 30, above the linear ceiling of 15.85, while ordinary
            // samples stay within 0.45.
            x = noise(random) * (burst ? 20.0f : 0.3f);
        }
    }

    struct Case { int mode; bool rms; float hpf; };
    const Case cases[] = { { 1, false, 80.0f }, { 0, true, 300.0f }, { 2, false, 20.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        Detector whole = makeDetector(rate, c.mode, c.rms, c.hpf);
        const auto expected = detectAll(whole, input);

        Detector split = makeDetector(rate, c.mode, c.rms, c.hpf);
        const float* pointers[] = { input[0].data(), input[1].data() };
        std::vector<double> levels(static_cast<size_t>(length));
        std::uniform_int_distribution<int> chunk(1, 37);
        double largestChunkPeak = 0.0;
        for (int start = 0; start < length;)
        {
            const int n = std::min(chunk(random), length - start);
            // The input is addressed by the start index, but the output is written from the
            // pointer given, so the caller has to advance it.
            split.detect(pointers, 2, start, n, levels.data() + start);
            largestChunkPeak = std::max(largestChunkPeak, split.takeChunkPeak());
            start += n;
        }
        EXPECT_EQ(levels, expected);
        EXPECT_EQ(largestChunkPeak, whole.takeChunkPeak());
        // Taking the chunk peak also clears it, which is why the split run can keep a running
        // maximum of its chunks and compare that with the single peak of the whole run.
        EXPECT_EQ(whole.takeChunkPeak(), 0.0);
    }
}

} // namespace

namespace
{
/** Levels of samples start..start+length of the channels, detected in chunks of the given sizes
    (cycled), in the given form. */
std::vector<double> detectInChunks(Detector& d, const Channels& input, int start, int length,
                                   const std::vector<int>& sizes, vesk::ComputeForm form)
{
    const float* pointers[] = { input[0].data(), input[1].data() };
    std::vector<double> levels(static_cast<size_t>(length));
    size_t next = 0;
    for (int done = 0; done < length;)
    {
        // The sizes repeat in turn and the last chunk is cut to what is left. The list must not be
        // empty, and its sizes must be positive for the loop to advance.
        const int n = std::min(sizes[next++ % sizes.size()], length - done);
        d.detect(pointers, 2, start + done, n, levels.data() + done, form);
        done += n;
    }
    return levels;
}
} // namespace

TEST(Detector, MeanSquareCarriedThroughPeakModeFollowsTheRecursionForAnySplit)
{
    // Peak detection first, with the mean square running underneath, then RMS in force: the
    // levels must not depend on the chunk sizes, and must match the sample-by-sample recursion
    // of the standard functions to far below a meter's resolution.
    constexpr double rate = 48000.0;
    // The odd length makes the switch to RMS fall inside a chunk of most splits' regular pattern,
    // so work left unfinished by the peak part has to be carried over.
    constexpr int peakPart = 3001, rmsPart = 3000;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Channels input(2, std::vector<float>(peakPart + rmsPart));
    for (auto& channel : input)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = noise(random) * (i < 1500 ? 0.05f : 0.8f);

    // Each run starts from a new detector, so runs differ only in their chunk sizes and form.
    const auto run = [&](const std::vector<int>& sizes, vesk::ComputeForm form) {
        Detector d = makeDetector(rate, 0, false);
        detectInChunks(d, input, 0, peakPart, sizes, form);
        d.configure(Mode::clean, true, 20.0f);
        return detectInChunks(d, input, peakPart, rmsPart, sizes, form);
    };
    const auto recursion = run({ 64 }, vesk::ComputeForm::reference);
    const auto whole = run({ 64 }, vesk::ComputeForm::fast);
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(whole[i], recursion[i], 1e-9) << "sample " << i;

    const std::vector<int> splits[] = { { 1 }, { 3 }, { 4 }, { 5, 2, 7 }, { 37, 1, 30 } };
    for (const auto& sizes : splits)
    {
        SCOPED_TRACE(testing::Message() << "first chunk size " << sizes.front());
        // The fast form may differ from the reference by up to 1e-9 dB, but it must agree with
        // itself exactly for each split.
        EXPECT_EQ(run(sizes, vesk::ComputeForm::fast), whole);
    }
}

TEST(Detector, SkippedSilenceContinuesAsDetectedSilence)
{
    // Silence after a burst, then programme: once the states are flushed and at rest, skipping an
    // odd stretch of silence must leave the detector where detecting it would, down to the
    // group and pair positions of the product path.
    constexpr double rate = 48000.0;
    const auto burst = sine(997.0, rate, 2001, 0.8);
    // Four seconds are 400 time constants of the 10 ms mean square and more of the 3 ms release,
    // so what remains is small enough to be flushed.
    const std::vector<float> silence(static_cast<size_t>(rate * 4), 0.0f);
    const auto after = sine(1500.0, rate, 3001, 0.3);
    struct Case { int mode; bool rms; float hpf; };
    const Case cases[] = { { 1, false, 80.0f }, { 0, true, 300.0f }, { 3, false, 20.0f }, { 0, false, 20.0f } };
    for (const auto& c : cases)
        for (int skipped : { 1, 31, 333 })
        {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rms " << c.rms << " skipped " << skipped);
            Detector detected = makeDetector(rate, c.mode, c.rms, c.hpf);
            Detector skipping = makeDetector(rate, c.mode, c.rms, c.hpf);
            for (Detector* d : { &detected, &skipping })
            {
                detectAll(*d, { burst });
                detectAll(*d, { silence });
                d->flushNegligible();
                EXPECT_TRUE(d->atRest());
            }
            const std::vector<float> gap(static_cast<size_t>(skipped), 0.0f);
            const auto gapLevels = detectAll(detected, { gap });
            // Once at rest, detecting the gap must yield nothing above the rest level; otherwise
            // skipping it would lose audible output.
            EXPECT_EQ(*std::max_element(gapLevels.begin(), gapLevels.end()), Detector::restLevelDb);
            skipping.skipSilence(skipped);
            const auto expected = detectAll(detected, { after });
            const auto levels = detectAll(skipping, { after });
            // Comparing the bytes is stricter than ==, which would accept 0.0 for -0.0.
            EXPECT_EQ(std::memcmp(expected.data(), levels.data(), levels.size() * sizeof(double)), 0);
        }
}

namespace
{
// Two one-channel detectors through detectPair against the same two through detect, chunk by
// chunk in odd lengths (so the release pairs stay pending across chunks), with non-finite and
// over-ceiling samples: levels, chunk peaks and the states they leave bit for bit. The
// high-pass and RMS cases take the fallback and must match too.
TEST(Detector, PairedOwnChannelsMatchTheirOwnDetectionsBitForBit)
{
    constexpr double rate = 48000.0;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int length = 4000;
    Channels input(2, std::vector<float>(static_cast<size_t>(length)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input[c][static_cast<size_t>(i)] = noise(random) * (i % 700 < 40 ? 30.0f : 0.2f * (1 + c));
    input[1][123] = std::numeric_limits<float>::quiet_NaN();
    input[0][777] = std::numeric_limits<float>::infinity();

    struct Case { int mode; bool rms; float hpf; };
    const Case cases[] = { { 1, false, 20.0f }, { 2, false, 20.0f }, { 3, false, 20.0f }, { 1, false, 120.0f },
                           { 0, true, 20.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rms " << c.rms << " hpf " << c.hpf);
        Detector linked = makeDetector(rate, c.mode, c.rms, c.hpf);
        Detector paired[2], single[2];
        for (int k = 0; k < 2; ++k)
        {
            // The separate detectors are not prepared or configured themselves: they take over
            // from the linked one, each for its own channel index, so both sets start out
            // identical.
            paired[k].continueFrom(linked, k);
            single[k].continueFrom(linked, k);
        }
        const float* pointers[] = { input[0].data(), input[1].data() };
        // Lengths past the detector's 64-sample pass too, so a chunk runs more than one.
        std::uniform_int_distribution<int> chunk(1, 150);
        for (int start = 0; start < length;)
        {
            const int n = std::min(chunk(random), length - start);
            double pairLevels[2][150], singleLevels[2][150];
            Detector::detectPair(paired, pointers, start, n, pairLevels[0], pairLevels[1]);
            for (int k = 0; k < 2; ++k)
            {
                const float* one[1] = { pointers[k] };
                single[k].detect(one, 1, start, n, singleLevels[k]);
                ASSERT_EQ(0, std::memcmp(pairLevels[k], singleLevels[k], sizeof(double) * static_cast<size_t>(n)))
                    << "channel " << k << ", chunk at " << start;
            }
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(paired[k].takeChunkPeak(), single[k].takeChunkPeak());
            start += n;
        }
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(paired[k].peakReleaseState, single[k].peakReleaseState);
            EXPECT_EQ(paired[k].releasePending, single[k].releasePending);
            EXPECT_EQ(paired[k].pendingPeak, single[k].pendingPeak);
            EXPECT_EQ(paired[k].meanSquare, single[k].meanSquare);
            EXPECT_EQ(paired[k].pendingCount, single[k].pendingCount);
            // Only the first pendingCount entries are compared; the counts were checked just
            // before, so both arrays are read over the same range.
            for (int j = 0; j < paired[k].pendingCount; ++j)
                EXPECT_EQ(paired[k].pendingSquares[j], single[k].pendingSquares[j]);
        }
    }
}
} // namespace
