// Tests of the tempo-synced duck: cycle timing, the five shapes, host lock (jump, catch-up,
// latency, stopped transport, bad host values), depth glide and the idle clock.

#include "support/HostTransport.h"

#include "engine/DuckGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using vesk::DuckGenerator;
using vesk::TransportSnapshot;

constexpr double sampleRate = 44100.0;
constexpr double beatsPerSampleAt120 = 120.0 / (sampleRate * 60.0);
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double smoothStepMaxSlope = 1.5; // d/dx of c^2 (3 - 2c) at c = 1/2

DuckGenerator makeDuck(int rateIndex, int shape, double depth = 1.0, double length = 0.5)
{
    DuckGenerator duck;
    duck.prepare(sampleRate);
    duck.applyDuckSettings(depth, length, rateIndex, shape, true, true);
    return duck;
}

using vesk::test::playing;
using vesk::test::stopped;

std::vector<double> render(DuckGenerator& duck, int samples)
{
    std::vector<double> out(static_cast<size_t>(samples));
    for (double& g : out)
        g = duck.nextGain();
    return out;
}

/** Sample positions (linearly interpolated) where the gain falls through level. */
std::vector<double> fallingCrossings(const std::vector<double>& gains, double level)
{
    std::vector<double> at;
    for (size_t i = 1; i < gains.size(); ++i)
        if (gains[i - 1] >= level && gains[i] < level)
            at.push_back(static_cast<double>(i - 1) + (gains[i - 1] - level) / (gains[i - 1] - gains[i]));
    return at;
}

/** Largest sample-to-sample change, counting the step from the gain before the block. */
double largestStep(const std::vector<double>& gains, double before)
{
    double largest = 0.0;
    double previous = before;
    for (double g : gains)
    {
        largest = std::max(largest, std::abs(g - previous));
        previous = g;
    }
    return largest;
}

/** Difference of two positions taken modulo a bar (nearest equivalent). */
double barDifference(double a, double b, double barBeats)
{
    const double d = a - b;
    return d - std::round(d / barBeats) * barBeats;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(SmoothStep, EndsFlatMidpointSteepestAndPointSymmetric)
{
    EXPECT_EQ(vesk::smoothStep(-3.0), 0.0);
    EXPECT_EQ(vesk::smoothStep(0.0), 0.0);
    EXPECT_EQ(vesk::smoothStep(1.0), 1.0);
    EXPECT_EQ(vesk::smoothStep(7.0), 1.0);
    EXPECT_DOUBLE_EQ(vesk::smoothStep(0.5), 0.5);

    const double dx = 1.0e-6;
    EXPECT_NEAR((vesk::smoothStep(dx) - vesk::smoothStep(0.0)) / dx, 0.0, 1.0e-5);
    EXPECT_NEAR((vesk::smoothStep(1.0) - vesk::smoothStep(1.0 - dx)) / dx, 0.0, 1.0e-5);
    double steepest = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        const double x = i / 1000.0;
        EXPECT_NEAR(vesk::smoothStep(x) + vesk::smoothStep(1.0 - x), 1.0, 1.0e-15) << x;
        steepest = std::max(steepest, (vesk::smoothStep(x + 0.001) - vesk::smoothStep(x)) / 0.001);
    }
    EXPECT_NEAR(steepest, smoothStepMaxSlope, 1.0e-5);
}

// ---------------------------------------------------------------------------------------------

TEST(DuckTiming, CycleFollowsRateAtTempo)
{
    // At 120 BPM a beat is 0.5 s; the edge is 6 ms and the minimum recovery 20 ms of the cycle.
    struct Case { int rateIndex; double seconds; double edge; double minLength; };
    const Case cases[] = {
        { 0, 0.25, 0.024, 0.08 },
        { 1, 0.5, 0.012, 0.04 },
        { 2, 1.0, 0.006, 0.02 },
        { 3, 2.0, 0.003, 0.01 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("rate index " + std::to_string(c.rateIndex));
        DuckGenerator duck = makeDuck(c.rateIndex, DuckGenerator::shapeSmooth);
        EXPECT_NEAR(duck.edgeTarget, c.edge, 1.0e-15);
        EXPECT_NEAR(duck.minLengthTarget, c.minLength, 1.0e-15);

        const double cycleSamples = c.seconds * sampleRate;
        const auto dips = fallingCrossings(render(duck, static_cast<int>(4.2 * cycleSamples)), 0.5);
        ASSERT_EQ(dips.size(), 4u);
        // The fall is centred half an edge before the end of each cycle.
        EXPECT_NEAR(dips[0], (1.0 - c.edge / 2.0) * cycleSamples, 0.01);
        for (size_t i = 1; i < dips.size(); ++i)
            EXPECT_NEAR(dips[i] - dips[i - 1], cycleSamples, 0.01);
    }
}

TEST(DuckTiming, WholeNoteRateSpansTheHostBar)
{
    // "1/1" lasts one host bar: 6/8 is 3 quarter notes, 3/8 is 1.5, 6/4 is 6.
    struct Case { double quarterNotesPerBar; double beats; };
    const Case cases[] = { { 3.0, 3.0 }, { 1.5, 1.5 }, { 6.0, 6.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.quarterNotesPerBar);
        DuckGenerator duck = makeDuck(3, DuckGenerator::shapeSmooth);
        const TransportSnapshot host = stopped(120.0, c.quarterNotesPerBar);
        duck.syncToHost(&host, 0);
        EXPECT_DOUBLE_EQ(duck.periodBeats, c.beats);

        const double cycleSamples = c.beats / beatsPerSampleAt120;
        const auto dips = fallingCrossings(render(duck, static_cast<int>(3.2 * cycleSamples)), 0.5);
        ASSERT_EQ(dips.size(), 3u);
        EXPECT_NEAR(dips[1] - dips[0], cycleSamples, 0.01);
        EXPECT_NEAR(dips[2] - dips[1], cycleSamples, 0.01);
    }
}

TEST(DuckTiming, EveryBarRestartsTheCycle)
{
    // Half notes in 3/4: a full cycle over beats 0..2, a cut one over 2..3, then the next bar
    // starts a new cycle at its dip bottom (reached through the crossfade from the rest at 1).
    DuckGenerator duck = makeDuck(2, DuckGenerator::shapeSmooth, 1.0, 0.2);
    const double r = beatsPerSampleAt120;
    const TransportSnapshot start = playing(0.0, 120.0, 3.0);
    duck.syncToHost(&start, 0);
    const auto gains = render(duck, static_cast<int>(std::lround(10.8 / r)));

    const double recovery = (1.0 - duck.edge) * 0.2 * duck.periodBeats; // beats
    for (int bar = 1; bar <= 3; ++bar)
    {
        SCOPED_TRACE(bar);
        const double barStart = 3.0 * bar;
        const auto at = [&](double beats) { return gains.at(static_cast<size_t>(std::lround(beats / r))); };
        EXPECT_EQ(at(barStart - 0.3), 1.0); // resting in the cut cycle
        // The crossfade reaches the dip curve after fadeLength samples.
        const double afterFade = barStart + duck.fadeLength * r;
        EXPECT_NEAR(at(afterFade), 1.0 - (1.0 - vesk::smoothStep(duck.fadeLength * r / recovery)), 1.0e-9);
        EXPECT_LT(at(afterFade), 0.01);
        EXPECT_NEAR(at(barStart + 0.5 * recovery), 0.5, 1.0e-3);
        EXPECT_EQ(at(barStart + 1.5), 1.0);
    }
}

TEST(DuckTiming, ShapeParametersFollowTempoOnlyAtCycleStartUnlessFarOff)
{
    // 115 BPM moves the edge by 4 %: kept until the next cycle, unless the position jumps anyway.
    // 60 BPM halves it: taken at once.
    struct Case { double bpm; bool jump; bool immediate; };
    const Case cases[] = { { 115.0, false, false }, { 115.0, true, true }, { 60.0, false, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bpm) + (c.jump ? " with a jump" : ""));
        DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth);
        render(duck, 6000); // a quarter into the first cycle
        const TransportSnapshot host = c.jump ? playing(0.6, c.bpm) : stopped(c.bpm);
        duck.syncToHost(&host, 0);
        const double expectedEdge = 0.006 / (60.0 / c.bpm);
        EXPECT_NEAR(duck.edgeTarget, expectedEdge, 1.0e-15);
        EXPECT_DOUBLE_EQ(duck.edge, c.immediate ? expectedEdge : 0.012);

        const int toCycleEnd = static_cast<int>(std::floor((1.0 - duck.position()) / duck.nominalRate));
        render(duck, toCycleEnd - 1);
        EXPECT_DOUBLE_EQ(duck.edge, c.immediate ? expectedEdge : 0.012);
        render(duck, 3);
        EXPECT_DOUBLE_EQ(duck.edge, expectedEdge);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(DuckShapes, LandmarksOfOneCycle)
{
    // Fractions of the cycle: the gain sits at 1 - depth until fullDepthUntil, is back at 1 from
    // recoveredAt, starts falling at fallStart; halfway through the recovery the shape's value is
    // halfValue (the gain is then 1 - (1 - halfValue) * depth).
    struct Case
    {
        const char* name;
        int shape;
        double bpm;
        int rateIndex;
        double depth;
        double length;
        double fullDepthUntil;
        double recoveredAt;
        double fallStart;
        double halfValue;
    };
    const double holdHalf = vesk::smoothStep((0.5 - 0.4) / 0.6); // HOLD moves only after 40 %
    const Case cases[] = {
        // 120 BPM, 1/4: edge 0.012, recovery (1 - 0.012) * 0.5 = 0.494.
        { "SMOOTH", 0, 120.0, 1, 1.0, 0.5, 0.0, 0.494, 0.988, 0.5 },
        { "FAST", 1, 120.0, 1, 1.0, 0.5, 0.0, 0.494, 0.988, 0.875 },
        { "LATE", 2, 120.0, 1, 1.0, 0.5, 0.0, 0.494, 0.988, 0.125 },
        { "HOLD", 3, 120.0, 1, 1.0, 0.5, 0.4 * 0.494, 0.494, 0.988, holdHalf },
        // SOFT falls over at least an eighth: recovery 0.875 * 0.5.
        { "SOFT", 4, 120.0, 1, 1.0, 0.5, 0.0, 0.4375, 0.875, 0.5 },
        // 30 BPM, 1/1: an 8 s cycle whose 6 ms edge is 0.00075; SOFT still uses 1/8.
        { "SOFT slow", 4, 30.0, 3, 1.0, 0.5, 0.0, 0.4375, 0.875, 0.5 },
        { "SMOOTH slow", 0, 30.0, 3, 1.0, 0.5, 0.0, 0.499625, 0.99925, 0.5 },
        // Partial depth: the dip bottom is 1 - depth; recovery 0.988 * 0.8.
        { "SMOOTH depth 60 %", 0, 120.0, 1, 0.6, 0.8, 0.0, 0.7904, 0.988, 0.5 },
        // 400 BPM, 1/8: a 75 ms cycle; the 20 ms minimum recovery (0.2667) beats 0.92 * 0.2.
        { "SMOOTH min recovery", 0, 400.0, 0, 1.0, 0.2, 0.0, 0.02 / 0.075, 0.92, 0.5 },
        // 600 BPM, 1/8: 6 ms would be 0.12 of the 50 ms cycle; the edge stops at 0.1.
        { "SMOOTH edge cap", 0, 600.0, 0, 1.0, 0.5, 0.0, 0.45, 0.9, 0.5 },
        // HOLD stretches the minimum by 1 / 0.6 so its moving part still lasts 20 ms.
        { "HOLD min recovery", 3, 400.0, 0, 1.0, 0.2, 0.4 * (0.02 / 0.075 / 0.6), 0.02 / 0.075 / 0.6, 0.92, holdHalf },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck = makeDuck(c.rateIndex, c.shape, c.depth, c.length);
        const TransportSnapshot host = stopped(c.bpm);
        duck.syncToHost(&host, 0);

        const double cycleSamples = duck.periodBeats / duck.nominalRate;
        const auto gains = render(duck, static_cast<int>(std::ceil(cycleSamples)));
        const double bottom = 1.0 - c.depth;
        const double oneSample = 1.0 / cycleSamples;

        EXPECT_NEAR(gains.front(), bottom, 1.0e-12);
        size_t lastAtBottom = 0;
        while (lastAtBottom + 1 < gains.size() && gains[lastAtBottom + 1] == bottom)
            ++lastAtBottom;
        const auto firstAtOne = std::find(gains.begin(), gains.end(), 1.0);
        const auto lastAtOne = std::find(gains.rbegin(), gains.rend(), 1.0);
        ASSERT_NE(firstAtOne, gains.end());
        const double recoveredAt = static_cast<double>(firstAtOne - gains.begin()) * oneSample;
        const double fallStart = static_cast<double>(gains.rend() - lastAtOne - 1) * oneSample;

        EXPECT_NEAR(static_cast<double>(lastAtBottom) * oneSample, c.fullDepthUntil, oneSample);
        EXPECT_NEAR(recoveredAt, c.recoveredAt, oneSample);
        EXPECT_NEAR(fallStart, c.fallStart, oneSample);
        EXPECT_TRUE(std::all_of(firstAtOne, lastAtOne.base(), [](double g) { return g == 1.0; }));
        EXPECT_TRUE(std::is_sorted(gains.begin(), firstAtOne));                  // recovery rises
        EXPECT_TRUE(std::is_sorted(lastAtOne.base() - 1, gains.end(), std::greater<double>())); // fall
        EXPECT_NEAR(gains.back(), bottom, 1.0e-3); // the fall ends in the next dip

        EXPECT_NEAR(duck.gainAt(c.recoveredAt / 2.0 * duck.periodBeats), 1.0 - (1.0 - c.halfValue) * c.depth, 1.0e-9);
    }
}

TEST(DuckShapes, RecoveryCurvesAtKnownPoints)
{
    struct Case { int shape; double x; double value; };
    const Case cases[] = {
        { 0, 0.25, 0.15625 }, { 0, 0.75, 0.84375 },
        { 1, 0.25, 1.0 - 0.421875 }, { 1, 1.0, 1.0 },
        { 2, 0.25, 0.015625 }, { 2, 1.0, 1.0 },
        { 3, 0.39, 0.0 }, { 3, 0.7, 0.5 }, { 3, 1.0, 1.0 },
        { 4, 0.25, 0.15625 },
        { 7, 0.25, 0.15625 }, // unknown shapes recover like SMOOTH
    };
    for (const Case& c : cases)
        EXPECT_NEAR(vesk::duckRecovery(c.shape, c.x), c.value, 1.0e-15) << "shape " << c.shape << " x " << c.x;
}

// ---------------------------------------------------------------------------------------------

TEST(DuckSettings, ClampsAndFallbacks)
{
    struct Case
    {
        const char* name;
        double depth;
        double length;
        int rateIndex;
        int shape;
        bool enabled;
        double depthTarget;
        double lengthTarget;
        int storedRate;
        int storedShape;
    };
    const Case cases[] = {
        { "plain", 0.7, 0.3, 2, 3, true, 0.7, 0.3, 2, 3 },
        { "disabled", 0.7, 0.3, 2, 3, false, 0.0, 0.3, 2, 3 },
        { "depth above 1", 1.7, 0.3, 1, 0, true, 1.0, 0.3, 1, 0 },
        { "negative depth", -0.5, 0.3, 1, 0, true, 0.0, 0.3, 1, 0 },
        { "NaN depth", notANumber, 0.3, 1, 0, true, 0.0, 0.3, 1, 0 },
        { "infinite depth", infinity, 0.3, 1, 0, true, 0.0, 0.3, 1, 0 },
        { "short length", 1.0, 0.05, 1, 0, true, 1.0, 0.2, 1, 0 },
        { "long length", 1.0, 3.0, 1, 0, true, 1.0, 1.0, 1, 0 },
        { "NaN length keeps the last", 1.0, notANumber, 1, 0, true, 1.0, 0.5, 1, 0 },
        { "rate above range", 1.0, 0.5, 9, 0, true, 1.0, 0.5, 3, 0 },
        { "rate below range", 1.0, 0.5, -2, 0, true, 1.0, 0.5, 0, 0 },
        { "reserved shape", 1.0, 0.5, 1, 7, true, 1.0, 0.5, 1, 0 },
        { "negative shape", 1.0, 0.5, 1, -1, true, 1.0, 0.5, 1, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck;
        duck.prepare(sampleRate);
        duck.applyDuckSettings(c.depth, c.length, c.rateIndex, c.shape, c.enabled, true);
        EXPECT_EQ(duck.depthTarget, c.depthTarget);
        EXPECT_EQ(duck.depth, c.depthTarget);
        EXPECT_EQ(duck.lengthTarget, c.lengthTarget);
        EXPECT_EQ(duck.length, c.lengthTarget);
        EXPECT_EQ(duck.rateIndex, c.storedRate);
        EXPECT_EQ(duck.shape, c.storedShape);
        const auto gains = render(duck, 30000);
        EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [&](double g) { return g >= 1.0 - c.depthTarget - 1e-12 && g <= 1.0; }));
    }
}

TEST(DuckSettings, UnusableSampleRateFallsBackTo44100)
{
    struct Case { double rate; double expected; int fadeLength; };
    const Case cases[] = { { 0.0, 44100.0, 176 }, { -48000.0, 44100.0, 176 }, { notANumber, 44100.0, 176 },
                           { infinity, 44100.0, 176 }, { 96000.0, 96000.0, 384 }, { 100.0, 100.0, 1 } };
    for (const Case& c : cases)
    {
        DuckGenerator duck;
        duck.prepare(c.rate);
        EXPECT_EQ(duck.sampleRate, c.expected) << c.rate;
        EXPECT_EQ(duck.fadeLength, c.fadeLength) << c.rate;
        EXPECT_DOUBLE_EQ(duck.nominalRate, 120.0 / (c.expected * 60.0)) << c.rate;
    }
}

TEST(DuckDepth, SwitchingOffGlidesOutWithTwentyMsTimeConstant)
{
    DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth);
    render(duck, 100);
    duck.applyDuckSettings(1.0, 0.5, 1, DuckGenerator::shapeSmooth, false, false);
    EXPECT_EQ(duck.depthTarget, 0.0);
    EXPECT_EQ(duck.depth, 1.0);
    EXPECT_TRUE(duck.active());

    // After n steps the depth is (1 - c)^n = exp(-n / 882); it snaps once that is within 1e-6.
    const double tauSamples = 0.02 * sampleRate;
    const int snapAt = static_cast<int>(std::ceil(tauSamples * std::log(1.0e6)));
    std::vector<double> depths;
    std::vector<bool> activity;
    std::vector<double> gains;
    for (int i = 0; i < snapAt + 200; ++i)
    {
        gains.push_back(duck.nextGain());
        depths.push_back(duck.depth);
        activity.push_back(duck.active());
    }
    EXPECT_NEAR(depths[881], std::exp(-1.0), 1.0e-9);
    EXPECT_NEAR(depths[2 * 882 - 1], std::exp(-2.0), 1.0e-9);
    const auto firstZero = std::find(depths.begin(), depths.end(), 0.0);
    ASSERT_NE(firstZero, depths.end());
    const int snappedAt = static_cast<int>(firstZero - depths.begin()) + 1; // steps taken
    EXPECT_NEAR(snappedAt, snapAt, 1);
    EXPECT_GT(depths[static_cast<size_t>(snappedAt - 2)], 0.0);
    EXPECT_LE(depths[static_cast<size_t>(snappedAt - 2)], 1.1e-6);
    for (size_t i = 0; i < depths.size(); ++i)
        EXPECT_EQ(activity[i], depths[i] > 0.0) << i;
    EXPECT_TRUE(std::all_of(firstZero - depths.begin() + gains.begin(), gains.end(), [](double g) { return g == 1.0; }));

    // Switching back on glides up with the same time constant.
    duck.applyDuckSettings(1.0, 0.5, 1, DuckGenerator::shapeSmooth, true, false);
    EXPECT_TRUE(duck.active());
    render(duck, 882);
    EXPECT_NEAR(duck.depth, 1.0 - std::exp(-1.0), 1.0e-9);
}

TEST(DuckDepth, LengthGlidesOnlyWhileAudible)
{
    // While the duck is audible a new length glides (20 ms); while silent it is taken at once.
    struct Case { bool audible; double afterOneTimeConstant; };
    const Case cases[] = { { true, 0.5 + 0.4 * (1.0 - std::exp(-1.0)) }, { false, 0.9 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.audible ? "audible" : "silent");
        DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth, c.audible ? 1.0 : 0.0, 0.5);
        render(duck, 100);
        duck.applyDuckSettings(c.audible ? 1.0 : 0.0, 0.9, 1, DuckGenerator::shapeSmooth, true, false);
        EXPECT_EQ(duck.length, c.audible ? 0.5 : 0.9);
        render(duck, 882);
        EXPECT_NEAR(duck.length, c.afterOneTimeConstant, 1.0e-9);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(DuckSync, PlaybackStartingMidBarJumpsBehindShortCrossfade)
{
    // Up: the free-running duck is at the bottom of a dip when the host reports 2.7 beats
    // (rest at 1). Down: it rests at 1 when the host reports the start of a bar (dip bottom).
    struct Case { const char* name; int freeSamples; double hostPpq; double expectedPosition; };
    const Case cases[] = {
        { "up", 100, 2.7, 2.7 },
        { "down", 15435, 5.0, 1.0 },
        { "down mid-recovery", 15435, 6.1, 2.1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth);
        render(duck, c.freeSamples);
        const double before = duck.lastGain;

        const TransportSnapshot host = playing(c.hostPpq);
        duck.syncToHost(&host, 0);
        EXPECT_TRUE(duck.synced);
        EXPECT_NEAR(duck.position(), c.expectedPosition, 1.0e-12);
        EXPECT_EQ(duck.catchUp, 0);
        ASSERT_EQ(duck.fadeCounter, duck.fadeLength);
        EXPECT_EQ(duck.fadeLength, 176); // 4 ms at 44.1 kHz

        // The same clock without the crossfade, to measure the target curve's own steps.
        DuckGenerator target = duck;
        target.fadeCounter = 0;
        const auto targetGains = render(target, duck.fadeLength + 50);
        const double jump = std::abs(targetGains.front() - before);
        ASSERT_GT(jump, 0.3); // a click without the crossfade
        const double curveStep = largestStep(targetGains, targetGains.front());

        // The fade factor follows smoothStep over fadeLength samples, so it moves by at most
        // 1.5 * (jump size) / fadeLength per sample; the target curve adds its own step (also
        // scaled by the fade factor's distance from 1 over the fade, hence 2.5 times).
        const auto gains = render(duck, duck.fadeLength + 50);
        const double bound = smoothStepMaxSlope * jump / duck.fadeLength + 2.5 * curveStep + 1.0e-12;
        EXPECT_LE(largestStep(gains, before), bound);
        EXPECT_LT(bound, 0.01);

        // Done after exactly fadeLength samples: from then on the target curve itself.
        EXPECT_EQ(duck.fadeCounter, 0);
        for (size_t i = static_cast<size_t>(duck.fadeLength) - 1; i < gains.size(); ++i)
            EXPECT_NEAR(gains[i], targetGains[i], 1.0e-12) << i;
        EXPECT_GT(std::abs(gains[static_cast<size_t>(duck.fadeLength) / 2] - targetGains[static_cast<size_t>(duck.fadeLength) / 2]), 0.1);
    }
}

TEST(DuckSync, TimingErrorsAreCaughtUpOrJumpedByTheirSize)
{
    enum class Expect { nothing, catchUp, jump };
    struct Case { const char* name; double startPpq; int samples; double errorSamples; Expect expect; };
    const double msSamples = sampleRate * 0.001;
    const Case cases[] = {
        { "half a millisecond ahead", 2.0, 512, 0.5 * msSamples, Expect::catchUp },
        { "0.9 ms behind", 2.0, 512, -0.9 * msSamples, Expect::catchUp },
        { "just under 1 ms", 2.0, 512, 0.99 * msSamples, Expect::catchUp },
        { "ahead across the host's bar line", 3.99, 200, 0.9 * msSamples, Expect::catchUp },
        { "after the duck wrapped its bar", 3.99, 512, -0.5 * msSamples, Expect::catchUp },
        { "1.5 ms off", 2.0, 512, 1.5 * msSamples, Expect::jump },
        { "3 ms behind", 2.0, 512, -3.0 * msSamples, Expect::jump },
        { "under half a sample", 2.0, 512, 0.3, Expect::nothing },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth);
        const TransportSnapshot first = playing(c.startPpq);
        duck.syncToHost(&first, 0); // before any sample: a plain jump, nothing to fade
        EXPECT_EQ(duck.fadeCounter, 0);
        render(duck, c.samples);

        const double r = duck.nominalRate;
        const double hostPpq = c.startPpq + c.samples * r + c.errorSamples * r;
        const double positionBefore = duck.position();
        const TransportSnapshot host = playing(hostPpq);
        duck.syncToHost(&host, 0);
        EXPECT_TRUE(duck.synced);

        if (c.expect == Expect::jump)
        {
            EXPECT_NEAR(barDifference(duck.position(), hostPpq, 4.0), 0.0, 1.0e-12);
            EXPECT_EQ(duck.catchUp, 0);
            EXPECT_EQ(duck.rate, r);
            EXPECT_EQ(duck.fadeCounter, duck.fadeLength);
            continue;
        }

        // No jump: the position is untouched and nothing fades.
        EXPECT_EQ(duck.position(), positionBefore);
        EXPECT_EQ(duck.fadeCounter, 0);
        if (c.expect == Expect::nothing)
        {
            EXPECT_EQ(duck.catchUp, 0);
            EXPECT_EQ(duck.rate, r);
            continue;
        }

        ASSERT_EQ(duck.catchUp, duck.fadeLength);
        EXPECT_NEAR(duck.rate, r * (1.0 + c.errorSamples / duck.fadeLength), 1.0e-15);

        // Converges linearly onto the host over fadeLength samples, without any step beyond the
        // curve's own at the faster or slower rate.
        double largest = 0.0;
        double previous = duck.lastGain;
        for (int i = 1; i <= duck.fadeLength; ++i)
        {
            const double g = duck.nextGain();
            largest = std::max(largest, std::abs(g - previous));
            previous = g;
            const double remaining = c.errorSamples * r * (1.0 - static_cast<double>(i) / duck.fadeLength);
            EXPECT_NEAR(barDifference(duck.position(), hostPpq + i * r - remaining, 4.0), 0.0, 1.0e-12) << i;
            if (i == 64)
            {
                // A short block: the host is where it should be, the running catch-up continues.
                const double rateDuring = duck.rate;
                const TransportSnapshot midway = playing(hostPpq + i * r);
                duck.syncToHost(&midway, 0);
                EXPECT_EQ(duck.catchUp, duck.fadeLength - 64);
                EXPECT_EQ(duck.rate, rateDuring);
            }
        }
        EXPECT_EQ(duck.catchUp, 0);
        EXPECT_EQ(duck.rate, r);
        EXPECT_EQ(duck.fadeCounter, 0);
        // The steepest part of the SMOOTH curve at 120 BPM, 1/4 is its fall over 0.012 of the
        // cycle: 1.5 / 0.012 per cycle, at the catch-up rate.
        const double steepestSpan = 0.012;
        const double curveStep = smoothStepMaxSlope * r * (1.0 + std::abs(c.errorSamples) / duck.fadeLength) / steepestSpan;
        EXPECT_LE(largest, curveStep);

        // Locked: the next block's position needs no further correction.
        const TransportSnapshot next = playing(hostPpq + duck.fadeLength * r);
        duck.syncToHost(&next, 0);
        EXPECT_EQ(duck.catchUp, 0);
        EXPECT_EQ(duck.fadeCounter, 0);
    }
}

TEST(DuckSync, LatencyMovesTheHostPositionBack)
{
    const double r = beatsPerSampleAt120;
    struct Case { const char* name; double ppq; bool withBar; int latency; double expected; };
    const Case cases[] = {
        { "none", 1.5, false, 0, 1.5 },
        { "1000 samples", 1.5, false, 1000, 1.5 - 1000 * r },
        { "a whole second, no bar", 1.5, false, 44100, -0.5 },
        { "back over the bar start", 0.01, true, 1000, 4.01 - 1000 * r },
        { "from a later bar", 9.0, true, 22050, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth);
        const TransportSnapshot host = playing(c.ppq, 120.0, 4.0, c.withBar);
        duck.syncToHost(&host, c.latency);
        if (c.withBar)
            EXPECT_NEAR(barDifference(duck.position(), c.expected, 4.0), 0.0, 1.0e-12);
        else
            EXPECT_NEAR(duck.position(), c.expected, 1.0e-12);
        EXPECT_EQ(duck.barLength, c.withBar ? 4.0 : 0.0);
        const double expectedPhase = c.expected - std::floor(c.expected);
        EXPECT_NEAR(barDifference(duck.phase(), expectedPhase, 1.0), 0.0, 1.0e-6);
    }
}

TEST(DuckSync, SteadyPlaybackStaysLockedToTheBeat)
{
    // Host playing through several bars in blocks; the heard beat lags the host by the latency.
    struct Case { double quarterNotesPerBar; int blockSize; int latency; int rateIndex; };
    const Case cases[] = { { 4.0, 512, 0, 1 }, { 3.0, 441, 333, 1 }, { 3.0, 480, 2048, 3 }, { 4.0, 64, 100, 0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("block " + std::to_string(c.blockSize) + " latency " + std::to_string(c.latency));
        DuckGenerator duck = makeDuck(c.rateIndex, DuckGenerator::shapeSmooth);
        const double r = beatsPerSampleAt120;
        const double startPpq = 1.25;
        std::vector<double> gains;
        const int blocks = static_cast<int>(4.0 * c.quarterNotesPerBar / r) / c.blockSize;
        for (int b = 0; b < blocks; ++b)
        {
            const TransportSnapshot host = playing(startPpq + b * c.blockSize * r, 120.0, c.quarterNotesPerBar);
            duck.syncToHost(&host, c.latency);
            ASSERT_TRUE(duck.synced);
            if (b > 0)
            {
                ASSERT_EQ(duck.catchUp, 0) << "block " << b;
                ASSERT_EQ(duck.fadeCounter, 0) << "block " << b;
            }
            const auto block = render(duck, c.blockSize);
            gains.insert(gains.end(), block.begin(), block.end());
        }

        // Sample n is heard at host position startPpq + (n - latency) r; falls are centred half an
        // edge before each cycle boundary.
        const double period = duck.periodBeats;
        const double fallCentre = period * (1.0 - duck.edge / 2.0);
        const auto dips = fallingCrossings(gains, 0.5);
        ASSERT_GE(dips.size(), 3u);
        for (double n : dips)
        {
            const double heard = startPpq + (n - c.latency) * r;
            const double offset = heard - std::floor(heard / period) * period;
            EXPECT_NEAR(offset, fallCentre, 0.01 * r) << "at sample " << n;
        }
    }
}

TEST(DuckSync, StoppedTransportFreeRunsAtTheLastTempo)
{
    // The host stops either with a snapshot that still carries a position, or with none at all.
    struct Case { const char* name; bool withSnapshot; };
    const Case cases[] = { { "stopped snapshot", true }, { "no snapshot", false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth);
        const TransportSnapshot start = playing(0.0, 100.0);
        duck.syncToHost(&start, 0);
        EXPECT_TRUE(duck.synced);
        std::vector<double> gains = render(duck, 30000);

        TransportSnapshot halted = stopped(100.0);
        halted.hasPpqPosition = 1;
        halted.ppqPosition = 0.0; // a stopped host's position is not followed
        const double before = duck.position();
        duck.syncToHost(c.withSnapshot ? &halted : nullptr, 0);
        EXPECT_FALSE(duck.synced);
        EXPECT_EQ(duck.position(), before);
        EXPECT_EQ(duck.bpm, 100.0);
        const auto more = render(duck, 60000);
        gains.insert(gains.end(), more.begin(), more.end());

        // One dip per beat at 100 BPM: 0.6 s, straight through the stop.
        const auto dips = fallingCrossings(gains, 0.5);
        ASSERT_EQ(dips.size(), 3u);
        for (size_t i = 1; i < dips.size(); ++i)
            EXPECT_NEAR(dips[i] - dips[i - 1], 0.6 * sampleRate, 0.01);
    }
}

TEST(DuckSync, UnusableHostValuesAreIgnored)
{
    struct Case
    {
        const char* name;
        void (*spoil)(TransportSnapshot&);
        bool synced;
        bool hasBar;
    };
    const Case cases[] = {
        { "NaN tempo", [](TransportSnapshot& s) { s.bpm = notANumber; }, true, true },
        { "infinite tempo", [](TransportSnapshot& s) { s.bpm = infinity; }, true, true },
        { "negative tempo", [](TransportSnapshot& s) { s.bpm = -120.0; }, true, true },
        { "zero tempo", [](TransportSnapshot& s) { s.bpm = 0.0; }, true, true },
        { "NaN bar length", [](TransportSnapshot& s) { s.quarterNotesPerBar = notANumber; }, true, true },
        { "infinite bar length", [](TransportSnapshot& s) { s.quarterNotesPerBar = infinity; }, true, true },
        { "negative bar length", [](TransportSnapshot& s) { s.quarterNotesPerBar = -3.0; }, true, true },
        { "NaN position", [](TransportSnapshot& s) { s.ppqPosition = notANumber; }, false, true },
        { "infinite position", [](TransportSnapshot& s) { s.ppqPosition = infinity; }, false, true },
        { "no position", [](TransportSnapshot& s) { s.hasPpqPosition = 0; }, false, true },
        { "infinite bar start", [](TransportSnapshot& s) { s.barStartPpq = infinity; }, true, false },
        { "NaN bar start", [](TransportSnapshot& s) { s.barStartPpq = notANumber; }, true, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 100 BPM in 3/4, locked at beat 1; the spoilt snapshot continues the same timeline.
        DuckGenerator duck = makeDuck(3, DuckGenerator::shapeSmooth);
        const TransportSnapshot start = playing(1.0, 100.0, 3.0);
        duck.syncToHost(&start, 0);
        render(duck, 256);
        const double rateBefore = duck.nominalRate;
        const double before = duck.position();

        TransportSnapshot host = playing(1.0 + 256 * rateBefore, 100.0, 3.0);
        c.spoil(host);
        duck.syncToHost(&host, 0);
        EXPECT_EQ(duck.bpm, 100.0);
        EXPECT_EQ(duck.beatsPerBar, 3.0);
        EXPECT_EQ(duck.nominalRate, rateBefore);
        EXPECT_EQ(duck.periodBeats, 3.0);
        EXPECT_EQ(duck.synced, c.synced);
        EXPECT_EQ(duck.barLength, c.hasBar ? 3.0 : 0.0);
        EXPECT_NEAR(duck.position(), before, 1.0e-12);
        EXPECT_EQ(duck.fadeCounter, 0);

        const auto gains = render(duck, 50000);
        EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [](double g) { return std::isfinite(g) && g >= 0.0 && g <= 1.0; }));
    }
}

TEST(DuckSync, NonFiniteTargetRestartsTheCycleAtZero)
{
    // Finite position and bar start whose difference overflows: the lock starts the cycle at 0
    // instead of carrying an infinity or a NaN into the clock.
    DuckGenerator duck = makeDuck(1, DuckGenerator::shapeSmooth);
    render(duck, 5000);
    TransportSnapshot host = playing(1.7e308);
    host.barStartPpq = -1.7e308;
    duck.syncToHost(&host, 0);
    EXPECT_TRUE(duck.synced);
    EXPECT_EQ(duck.position(), 0.0);
    const auto gains = render(duck, 1000);
    EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [](double g) { return std::isfinite(g); }));
}

// ---------------------------------------------------------------------------------------------

TEST(DuckCrossfade, ControlChangesNeverStepTheGain)
{
    struct Case { const char* name; int rateIndex; void (*change)(DuckGenerator&); void (*before)(DuckGenerator&) = nullptr; };
    const Case cases[] = {
        { "shape SMOOTH to LATE", 1, [](DuckGenerator& d) { d.applyDuckSettings(1.0, 0.5, 1, DuckGenerator::shapeLate, true, false); } },
        { "rate 1/4 to 1/8", 1, [](DuckGenerator& d) { d.applyDuckSettings(1.0, 0.5, 0, DuckGenerator::shapeSmooth, true, false); } },
        { "tempo 120 to 60", 1, [](DuckGenerator& d) { const TransportSnapshot s = stopped(60.0); d.syncToHost(&s, 0); } },
        { "bar 4/4 to 3/4 at rate 1/1", 3, [](DuckGenerator& d) { const TransportSnapshot s = stopped(120.0, 3.0); d.syncToHost(&s, 0); } },
        // HOLD's value lies between the LATE target and the half-faded output: the new fade
        // must start from the output, downwards.
        { "second change while fading", 1,
          [](DuckGenerator& d) { d.applyDuckSettings(1.0, 0.5, 1, DuckGenerator::shapeHold, true, false); },
          [](DuckGenerator& d) {
              d.applyDuckSettings(1.0, 0.5, 1, DuckGenerator::shapeLate, true, false);
              render(d, 40);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck = makeDuck(c.rateIndex, DuckGenerator::shapeSmooth);
        render(duck, 6615); // 0.3 of the first cycle, inside the recovery
        if (c.before != nullptr)
            c.before(duck);
        const double before = duck.lastGain;
        c.change(duck);
        ASSERT_EQ(duck.fadeCounter, duck.fadeLength);

        DuckGenerator target = duck;
        target.fadeCounter = 0;
        const auto targetGains = render(target, duck.fadeLength);
        const double jump = std::abs(targetGains.front() - before);
        const double curveStep = largestStep(targetGains, targetGains.front());
        ASSERT_GT(jump, 20.0 * curveStep);

        const auto gains = render(duck, duck.fadeLength);
        EXPECT_LE(largestStep(gains, before), smoothStepMaxSlope * jump / duck.fadeLength + 2.5 * curveStep + 1.0e-12);
        EXPECT_NEAR(gains.back(), targetGains.back(), 1.0e-12);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(DuckClock, IdleAdvanceLandsWherePerSampleAdvanceDoes)
{
    // Both clocks run a catch-up of fadeLength (176) samples and pass a bar line at 4 beats.
    const int counts[] = { 1, 100, 175, 176, 177, 500, 30000 };
    for (int n : counts)
    {
        SCOPED_TRACE(n);
        DuckGenerator perSample = makeDuck(2, DuckGenerator::shapeSmooth, 0.0);
        const TransportSnapshot start = playing(3.2);
        perSample.syncToHost(&start, 0);
        perSample.advanceIdle(64);
        const TransportSnapshot drifted = playing(3.2 + (64 + 10) * perSample.nominalRate);
        perSample.syncToHost(&drifted, 0);
        ASSERT_EQ(perSample.catchUp, perSample.fadeLength);
        DuckGenerator idle = perSample;

        const auto gains = render(perSample, n);
        idle.advanceIdle(n);
        EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [](double g) { return g == 1.0; }));
        EXPECT_NEAR(barDifference(idle.position(), perSample.position(), 4.0), 0.0, 1.0e-12);
        EXPECT_FLOAT_EQ(idle.phase(), perSample.phase());
        EXPECT_EQ(idle.catchUp, perSample.catchUp);
        EXPECT_EQ(idle.rate, perSample.rate);
        EXPECT_EQ(idle.lastGain, 1.0);
        EXPECT_TRUE(idle.started);
    }
}

TEST(DuckClock, PhaseIsInsideTheCycleAndFoldedIntoTheBar)
{
    const double r = beatsPerSampleAt120;
    struct Case { const char* name; double quarterNotesPerBar; int rateIndex; double ppq; int idleSamples; double expected; };
    const Case cases[] = {
        { "quarter", 4.0, 1, 2.75, 0, 0.75 },
        { "whole bar", 4.0, 3, 2.75, 0, 0.6875 },
        // 3/4 with half notes: 3197 samples after 2.9 beats the clock is past the bar line but not
        // folded yet; the phase counts from the new bar (0.045 / 2), not from beat 2 (0.5225).
        { "past the bar line", 3.0, 2, 2.9, 3197, (2.9 + 3197 * r - 3.0) / 2.0 },
        { "just below a cycle end", 4.0, 1, 1.0 - 1.0e-12, 0, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DuckGenerator duck = makeDuck(c.rateIndex, DuckGenerator::shapeSmooth);
        const TransportSnapshot host = playing(c.ppq, 120.0, c.quarterNotesPerBar);
        duck.syncToHost(&host, 0);
        duck.advanceIdle(c.idleSamples);
        const float phase = duck.phase();
        EXPECT_NEAR(phase, c.expected, 1.0e-6);
        EXPECT_GE(phase, 0.0f);
        EXPECT_LT(phase, 1.0f);
    }
}

TEST(DuckClock, ResetRestartsTheCycleButKeepsTempoAndBar)
{
    DuckGenerator duck = makeDuck(3, DuckGenerator::shapeHold, 0.8, 0.5);
    const TransportSnapshot host = playing(5.0, 90.0, 3.0);
    duck.syncToHost(&host, 0);
    render(duck, 4000);
    duck.applyDuckSettings(0.3, 0.9, 3, DuckGenerator::shapeHold, true, false);
    duck.reset();

    EXPECT_EQ(duck.position(), 0.0);
    EXPECT_FALSE(duck.synced);
    EXPECT_FALSE(duck.started);
    EXPECT_EQ(duck.depth, 0.3);
    EXPECT_EQ(duck.length, 0.9);
    EXPECT_EQ(duck.bpm, 90.0);
    EXPECT_EQ(duck.beatsPerBar, 3.0);
    EXPECT_EQ(duck.barLength, 3.0);
    EXPECT_NEAR(duck.nextGain(), 0.7, 1.0e-12); // the cycle starts at the dip bottom
}
