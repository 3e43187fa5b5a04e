// The stereo link, the mid/side mode, the key and delta monitors and the key low-pass, measured
// on known signals: steady sines read by their level, sums and differences that must null.

#include "support/Butterworth.h"
#include "support/EngineRig.h"

#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace
{
constexpr double rate = 48000.0;

/** Amplitude of the `hz` component of s[from, to) (a sine's peak), by correlation. */
double toneAmplitude(const Signal& s, double hz, size_t from, size_t to)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * dsp::pi * hz * static_cast<double>(i) / rate;
        re += s[i] * std::cos(w);
        im += s[i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

Signal sum(const Signal& a, const Signal& b, double scaleB = 1.0)
{
    Signal s(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        s[i] = static_cast<float>(a[i] + scaleB * b[i]);
    return s;
}

double largestDifference(const Signal& a, const Signal& b, size_t from = 0)
{
    double d = 0.0;
    for (size_t i = from; i < a.size(); ++i)
        d = std::max(d, std::fabs(static_cast<double>(a[i]) - b[i]));
    return d;
}

/** CLEAN with a hard knee and an RMS detector, so a steady sine reads its peak level and the
    steady reduction is (level - threshold) (1 - 1 / ratio): -30 dB, 4:1. */
EngineSettings steadyCompressor()
{
    EngineSettings s = neutralSettings();
    s.ratio = 4.0f;
    s.thresholdDb = -30.0f;
    s.kneeDb = 0.0f;
    s.rmsDetector = true;
    s.attackMs = 1.0f;
    s.releaseMs = 20.0f;
    return s;
}

struct Stereo
{
    Signal left, right;
};

Stereo render(const EngineSettings& s, Stereo in, int block = 128, double sampleRate = rate)
{
    EngineRig rig(s, sampleRate);
    rig.run({ &in.left, &in.right }, block);
    return in;
}
} // namespace

TEST(EngineStereoLink, AHardLeftToneReducesTheRightByTheLinkedShareInDecibels)
{
    // Left at -6 dBFS (34 dB over a -40 dB threshold: 25.5 dB of reduction), right at -60 dBFS,
    // far below it: the right's level is (1 - k) (-60) + k (-6) dB, -33 dB at 50 %.
    const int length = static_cast<int>(rate * 0.4);
    const Stereo in { sine(1000.0, 0.5, rate, length), sine(1000.0, 0.001, rate, length) };
    const size_t from = static_cast<size_t>(rate * 0.3), to = static_cast<size_t>(length);
    struct Case
    {
        float link;
        double rightReductionDb;
    };
    for (const Case c : { Case { 1.0f, 34.0 * 0.75 }, Case { 0.5f, 7.0 * 0.75 }, Case { 0.0f, 0.0 } })
    {
        SCOPED_TRACE(testing::Message() << "link " << c.link);
        EngineSettings s = steadyCompressor();
        s.thresholdDb = -40.0f;
        s.stereoLink = c.link;
        const Stereo out = render(s, in);
        const double leftDb = db(toneAmplitude(out.left, 1000.0, from, to) / toneAmplitude(in.left, 1000.0, from, to));
        const double rightDb = db(toneAmplitude(out.right, 1000.0, from, to) / toneAmplitude(in.right, 1000.0, from, to));
        // The mean square of a 1 kHz sine ripples by about 1 % in its 10 ms window.
        EXPECT_NEAR(leftDb, -25.5, 0.15);
        EXPECT_NEAR(rightDb, -c.rightReductionDb, 0.15);
    }

    // Unlinked, a right channel under the threshold is left exactly as it came.
    EngineSettings s = steadyCompressor();
    s.thresholdDb = -40.0f;
    s.stereoLink = 0.0f;
    const Stereo out = render(s, in);
    EXPECT_EQ(largestDifference(out.right, in.right), 0.0);
}

TEST(EngineStereoLink, MonoInputIgnoresTheLink)
{
    EngineSettings s = steadyCompressor();
    s.oversamplingFactor = 2;
    s.mode = 2;
    s.colour = 0.7f;
    Signal linked = noise(0.8, 9600, 7), unlinked = linked;
    EngineRig a(s);
    a.run({ &linked }, 100);
    s.stereoLink = 0.0f;
    s.stereoMode = static_cast<int32_t>(StereoMode::midSide);
    EngineRig b(s);
    b.run({ &unlinked }, 100);
    EXPECT_EQ(largestDifference(linked, unlinked), 0.0);
}

TEST(EngineMidSide, EqualChannelsGiveTheLeftRightResult)
{
    // Mid is the channel itself and side is silent: every mode, coloured, at every factor.
    for (int mode = 0; mode < 5; ++mode)
        for (int factor : { 1, 2, 4 })
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " factor " << factor);
            EngineSettings s;
            s.mode = mode;
            s.thresholdDb = -30.0f;
            s.colour = 0.9f;
            s.oversamplingFactor = factor;
            const Signal x = noise(0.8, 4800, 11);
            const Stereo leftRight = render(s, { x, x });
            s.stereoMode = static_cast<int32_t>(StereoMode::midSide);
            const Stereo midSide = render(s, { x, x });
            EXPECT_LE(largestDifference(midSide.left, leftRight.left), 1.0e-7);
            EXPECT_LE(largestDifference(midSide.right, leftRight.right), 1.0e-7);
        }
}

TEST(EngineMidSide, UnlinkedTheSideIsCompressedByItsOwnDetector)
{
    // Mid a loud 1 kHz tone, side a quiet 3 kHz tone: unlinked in M/S the mid takes its 13.5 dB
    // of reduction and the side, below the threshold, passes unchanged; linked, the side dips
    // with the mid. And a side alone is compressed as its own level says.
    const int length = static_cast<int>(rate * 0.4);
    const size_t from = static_cast<size_t>(rate * 0.3), to = static_cast<size_t>(length);
    const Signal mid = sine(1000.0, 0.5, rate, length), side = sine(3000.0, 0.01, rate, length);
    const Stereo in { sum(mid, side), sum(mid, side, -1.0) };
    const auto midAndSideDb = [&](const Stereo& out) {
        const Signal m = sum(out.left, out.right), sd = sum(out.left, out.right, -1.0); // 2 mid, 2 side
        return std::make_pair(db(toneAmplitude(m, 1000.0, from, to) / 1.0), db(toneAmplitude(sd, 3000.0, from, to) / 0.02));
    };
    EngineSettings s = steadyCompressor();
    s.stereoMode = static_cast<int32_t>(StereoMode::midSide);
    s.stereoLink = 0.0f;
    const auto [unlinkedMid, unlinkedSide] = midAndSideDb(render(s, in));
    EXPECT_NEAR(unlinkedMid, -18.0, 0.15);
    EXPECT_NEAR(unlinkedSide, 0.0, 0.01);
    s.stereoLink = 1.0f;
    const auto [linkedMid, linkedSide] = midAndSideDb(render(s, in));
    EXPECT_NEAR(linkedMid, -18.0, 0.15);
    EXPECT_NEAR(linkedSide, -18.0, 0.15);

    // A side alone (left = -right) at -6 dBFS: its own 13.5 dB, and it stays a pure side.
    s.stereoLink = 0.0f;
    const Signal loudSide = sine(1000.0, 0.5, rate, length);
    const Stereo out = render(s, { loudSide, sum(Signal(loudSide.size()), loudSide, -1.0) });
    EXPECT_NEAR(db(toneAmplitude(out.left, 1000.0, from, to) / 0.5), -18.0, 0.15);
    EXPECT_LE(largestDifference(out.left, sum(Signal(out.right.size()), out.right, -1.0)), 1.0e-7);
}

TEST(EngineMidSide, EncodingAndDecodingAreExactToRoundingAndTheNullsHold)
{
    const Stereo in { noise(0.9, 9600, 21), noise(0.4, 9600, 22) };
    // Sum and difference through a transparent path: the input again.
    EngineSettings transparent = neutralSettings();
    transparent.stereoMode = static_cast<int32_t>(StereoMode::midSide);
    const Stereo through = render(transparent, in);
    EXPECT_LE(largestDifference(through.left, in.left), 6.0e-8);
    EXPECT_LE(largestDifference(through.right, in.right), 6.0e-8);

    // Compressing and coloured: mix 0 is the dry input; a mix in between is the straight line
    // between dry and wet; bypass at 2x is the input delayed by the latency. Dry and bypass are
    // exact: sum and difference of two floats in double lose nothing while the channels lie
    // within 2^29 of each other, so decoding gives back the very floats.
    EngineSettings s;
    s.mode = 2;
    s.thresholdDb = -36.0f;
    s.colour = 1.0f;
    s.oversamplingFactor = 1;
    s.stereoMode = static_cast<int32_t>(StereoMode::midSide);
    s.stereoLink = 0.3f;
    s.mix = 0.0f;
    const Stereo dry = render(s, in);
    EXPECT_EQ(largestDifference(dry.left, in.left), 0.0);
    EXPECT_EQ(largestDifference(dry.right, in.right), 0.0);
    s.mix = 1.0f;
    const Stereo wet = render(s, in);
    s.mix = 0.25f;
    const Stereo quarter = render(s, in);
    double mixError = 0.0;
    for (size_t i = 0; i < in.left.size(); ++i)
        mixError = std::max({ mixError, std::fabs(quarter.left[i] - (0.75 * in.left[i] + 0.25 * wet.left[i])),
                              std::fabs(quarter.right[i] - (0.75 * in.right[i] + 0.25 * wet.right[i])) });
    EXPECT_LE(mixError, 3.0e-7);
    EXPECT_GT(largestDifference(wet.left, in.left), 0.1); // the wet path did compress

    s.mix = 1.0f;
    s.bypass = true;
    s.oversamplingFactor = 2;
    EngineRig rig(s);
    Stereo bypassed = in;
    rig.run({ &bypassed.left, &bypassed.right }, 128);
    const size_t latency = static_cast<size_t>(rig.engine->latencySamples());
    ASSERT_GT(latency, 0u);
    double bypassError = 0.0;
    for (size_t i = latency; i < in.left.size(); ++i)
        bypassError = std::max({ bypassError, std::fabs(static_cast<double>(bypassed.left[i]) - in.left[i - latency]),
                                 std::fabs(static_cast<double>(bypassed.right[i]) - in.right[i - latency]) });
    EXPECT_EQ(bypassError, 0.0);
}

TEST(EngineMonitor, KeyIsTheFilteredKeyBandByBand)
{
    // The key: 50 Hz and 5 kHz at 0.25 each, on the external input; the main input a 1 kHz tone
    // that must not be heard. High-pass 500 Hz, low-pass 2 kHz, at 2x with a lookahead.
    const int length = static_cast<int>(rate * 0.5);
    const Signal key = sum(sine(50.0, 0.25, rate, length), sine(5000.0, 0.25, rate, length));
    EngineSettings s;
    s.thresholdDb = -40.0f;
    s.externalKey = true;
    s.sidechainHpfHz = 500.0f;
    s.sidechainLpfHz = 2000.0f;
    s.lookaheadMs = 3.0f;
    s.monitor = static_cast<int32_t>(Monitor::key);
    EngineRig rig(s);
    Signal left = sine(1000.0, 0.5, rate, length), right = left;
    rig.run({ &left, &right }, [] { return 200; }, {}, { &key, &key });
    const size_t from = static_cast<size_t>(rate * 0.2), to = static_cast<size_t>(length);
    const double lowDb = butterworthHighPassDb(50.0, 500.0, rate) + butterworthLowPassDb(50.0, 2000.0, rate);
    const double highDb = butterworthHighPassDb(5000.0, 500.0, rate) + butterworthLowPassDb(5000.0, 2000.0, rate);
    for (const Signal* out : { &left, &right })
    {
        EXPECT_NEAR(db(toneAmplitude(*out, 50.0, from, to) / 0.25), lowDb, 0.05);
        EXPECT_NEAR(db(toneAmplitude(*out, 5000.0, from, to) / 0.25), highDb, 0.05);
        EXPECT_LT(toneAmplitude(*out, 1000.0, from, to), 1.0e-6);
    }

    // Bypass wins: the input again, delayed.
    s.bypass = true;
    EngineRig bypassed(s);
    Signal l = sine(1000.0, 0.5, rate, length), r = l;
    bypassed.run({ &l, &r }, [] { return 200; }, {}, { &key, &key });
    EXPECT_NEAR(toneAmplitude(l, 1000.0, from, to), 0.5, 1.0e-4);
    EXPECT_LT(toneAmplitude(l, 5000.0, from, to), 1.0e-6);
}

TEST(EngineMonitor, DeltaPlusTheFullyWetOutputIsTheAlignedInputAtEveryQuality)
{
    struct Case
    {
        int factor;
        float link;
        int32_t stereoMode;
    };
    const Case cases[] = { { 1, 1.0f, 0 }, { 2, 1.0f, 0 }, { 4, 1.0f, 0 }, { 2, 0.0f, 0 }, { 4, 0.5f, 1 } };
    const Stereo in { noise(0.9, 9600, 31), noise(0.6, 9600, 32) };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << " link " << c.link << " stereo " << c.stereoMode);
        EngineSettings s;
        s.mode = 2;
        s.thresholdDb = -36.0f;
        s.colour = 1.0f;
        s.oversamplingFactor = c.factor;
        s.lookaheadMs = 2.0f;
        s.stereoLink = c.link;
        s.stereoMode = c.stereoMode;
        const Stereo output = render(s, in);
        // The monitor takes makeup 0 dB and mix 100 % whatever they are set to.
        s.makeupDb = 6.0f;
        s.mix = 0.4f;
        s.monitor = static_cast<int32_t>(Monitor::delta);
        EngineRig rig(s);
        Stereo delta = in;
        rig.run({ &delta.left, &delta.right }, 128);
        const size_t latency = static_cast<size_t>(rig.engine->latencySamples());
        double error = 0.0, taken = 0.0;
        for (size_t i = latency; i < in.left.size(); ++i)
        {
            error = std::max({ error, std::fabs(static_cast<double>(delta.left[i]) + output.left[i] - in.left[i - latency]),
                               std::fabs(static_cast<double>(delta.right[i]) + output.right[i] - in.right[i - latency]) });
            taken = std::max(taken, std::fabs(static_cast<double>(delta.left[i])));
        }
        EXPECT_LE(error, 3.0e-7);
        EXPECT_GT(taken, 0.1); // the compressor did take something away
    }
}
