// The block shaper (saturateBlock) against the per-sample one (saturate): one or two channels,
// one to four samples per drive value, drives that cross the bypass threshold and the fade-in
// range, arguments beyond tanh's saturation, emphasis on and off; and the fused oversampled
// wet path (saturateMixBlock) against the gain, shaper and mix in turn.

#include "engine/ColourSaturator.h"
#include "engine/DspMath.h"
#include "engine/WideLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vesk;

namespace
{
constexpr double rate = 96000.0;
constexpr int runs = 12; // consecutive calls, so states carry from run to run

/** Drive per group: a ramp down through the fade-in range and the bypass threshold and back
    up to a drive that pushes loud samples far past tanh's saturation. */
double driveAt(int group)
{
    const double phase = std::fmod(group * 0.013, 2.0);
    const double ramp = phase < 1.0 ? 1.0 - phase : phase - 1.0; // 1 -> 0 -> 1
    return ramp < 0.3 ? ramp * 0.04 : 40.0 * (ramp - 0.3) + 0.012;
}

struct Rig
{
    ColourChannel channels[2];

    explicit Rig(double emphasisDb)
    {
        for (ColourChannel& c : channels)
        {
            c.prepare(rate);
            c.setEmphasis(emphasisDb);
        }
    }
};

/** Runs `runs` blocks through saturateBlock and the same samples through saturate; returns
    the largest difference relative to the largest output. */
template <int channels, int repeat>
double compare(double emphasisDb, ComputeForm form, bool& identical)
{
    Rig block(emphasisDb), single(emphasisDb);
    std::mt19937 random(channels * 10 + repeat);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const int groups = maxShaperBlock / repeat;
    double largestDifference = 0.0, largestOutput = 0.0;
    identical = true;
    int groupClock = 0;
    for (int run = 0; run < runs; ++run)
    {
        const int count = run % 3 == 2 ? groups / 3 + 1 : groups; // a short run now and then
        std::vector<double> drive(static_cast<size_t>(count)), bias(static_cast<size_t>(count));
        std::vector<double> values(static_cast<size_t>(count * repeat * channels));
        for (int i = 0; i < count; ++i)
        {
            drive[static_cast<size_t>(i)] = driveAt(groupClock++);
            bias[static_cast<size_t>(i)] = 0.35 * std::sin(0.05 * groupClock);
        }
        // Now and then a sample far beyond full scale: past |Du| = 354 e^2|Du| overflows, and
        // only the saturated form gives tanh = +-1.
        for (size_t j = 0; j < values.size(); ++j)
            values[j] = (j % 97 == 5 ? 1000.0 : 1.5) * uniform(random);
        const std::vector<double> input = values;

        ColourChannel* pointers[channels];
        for (int c = 0; c < channels; ++c)
            pointers[c] = &block.channels[c];
        saturateBlock<channels, repeat>(pointers, values.data(), drive.data(), bias.data(), count, form);

        for (int i = 0; i < count; ++i)
        {
            const double d = drive[static_cast<size_t>(i)], b = bias[static_cast<size_t>(i)];
            for (int l = 0; l < repeat; ++l)
                for (int c = 0; c < channels; ++c)
                {
                    const size_t j = static_cast<size_t>((i * repeat + l) * channels + c);
                    const double expected = saturate(single.channels[c], input[j], d, b, colourAtanhBias(d, b));
                    identical = identical && std::memcmp(&expected, &values[j], sizeof expected) == 0;
                    largestDifference = std::max(largestDifference, std::fabs(expected - values[j]));
                    largestOutput = std::max(largestOutput, std::fabs(expected));
                }
        }
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(block.channels[c].active, single.channels[c].active);
    }
    return largestDifference / largestOutput;
}

template <int channels, int repeat>
void checkBothFunctionSets()
{
    for (double emphasisDb : { 0.0, 6.0 })
    {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << repeat << " per drive, emphasis " << emphasisDb);
        bool identical = false;
        compare<channels, repeat>(emphasisDb, ComputeForm::reference, identical);
        EXPECT_TRUE(identical);
        // The fast shape runs in single precision: expm1 within 4e-7 relative and a few float
        // roundings, about 1e-7 of each value; the shelves and the DC blocker have gains near 1,
        // so 1e-6 of the largest output (-120 dB, what the fast path may differ by) bounds the
        // difference; saturate's own form loses up to 1e-16 / D to cancellation, far below that.
        const double fastError = compare<channels, repeat>(emphasisDb, ComputeForm::fast, identical);
        EXPECT_LT(fastError, 1.0e-6);
    }
}
} // namespace

TEST(ColourBlock, MatchesSaturateSampleForSample)
{
    checkBothFunctionSets<1, 1>();
    checkBothFunctionSets<2, 1>();
    checkBothFunctionSets<1, 2>();
    checkBothFunctionSets<2, 2>();
    checkBothFunctionSets<1, 4>();
    checkBothFunctionSets<2, 4>();
}

TEST(ColourBlock, ChannelsWithDifferentEmphasisAreShapedOneByOne)
{
    // The joint loops need one emphasis setting; a pair that differs takes the per-channel
    // route and still matches saturate.
    ColourChannel block[2], single[2];
    for (int c = 0; c < 2; ++c)
    {
        block[c].prepare(rate);
        single[c].prepare(rate);
        block[c].setEmphasis(c == 0 ? 4.0 : 0.0);
        single[c].setEmphasis(c == 0 ? 4.0 : 0.0);
    }
    const int count = 40;
    std::vector<double> drive(count, 1.2), bias(count, 0.1), values(2 * count);
    for (int j = 0; j < 2 * count; ++j)
        values[static_cast<size_t>(j)] = 0.7 * std::sin(0.3 * j);
    const std::vector<double> input = values;
    ColourChannel* pointers[2] = { &block[0], &block[1] };
    saturateBlock<2, 1>(pointers, values.data(), drive.data(), bias.data(), count, ComputeForm::reference);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const size_t j = static_cast<size_t>(2 * i + c);
            EXPECT_EQ(values[j], saturate(single[c], input[j], 1.2, 0.1, colourAtanhBias(1.2, 0.1))) << i << " " << c;
        }
}

TEST(ColourBlock, WideAndBaselineFormsGiveTheSameBits)
{
    // The fast shaper in its 8-lane and 4-lane forms, over the same blocks (drives through the
    // bypass and fade-in ranges, samples far past saturation): bit for bit the same output.
    if (! allowWideLanes(true))
        GTEST_SKIP() << "no AVX2 here: only the baseline form runs";
    const auto run = [](bool wide) {
        allowWideLanes(wide);
        Rig rig(4.0);
        ColourChannel* pointers[2] = { &rig.channels[0], &rig.channels[1] };
        std::mt19937 random(5);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        std::vector<double> all;
        int groupClock = 0;
        for (int block = 0; block < runs; ++block)
        {
            const int count = maxShaperBlock / 4 - block % 5; // odd lengths leave remainders
            std::vector<double> drive(static_cast<size_t>(count)), bias(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
            {
                drive[static_cast<size_t>(i)] = driveAt(groupClock++);
                bias[static_cast<size_t>(i)] = 0.2 * uniform(random);
            }
            std::vector<double> values(static_cast<size_t>(count * 4 * 2));
            for (size_t j = 0; j < values.size(); ++j)
                values[j] = (j % 89 == 3 ? 1000.0 : 1.5) * uniform(random);
            saturateBlock<2, 4>(pointers, values.data(), drive.data(), bias.data(), count, ComputeForm::fast);
            all.insert(all.end(), values.begin(), values.end());
        }
        return all;
    };
    const std::vector<double> wide = run(true), baseline = run(false);
    allowWideLanes(true);
    ASSERT_EQ(wide.size(), baseline.size());
    EXPECT_EQ(std::memcmp(wide.data(), baseline.data(), wide.size() * sizeof(double)), 0);
}

namespace
{
/** saturateMixBlock against its definition, the product s g, saturateBlock and the mix
    s + (w makeup - s) mix one after another, over runs whose drives pass through the bypass
    and fade-in ranges (the general route) and stay above them (the fused route). */
template <int channels, int repeat>
void checkMixAgainstItsSteps(ComputeForm form)
{
    SCOPED_TRACE(testing::Message() << channels << " channels, " << repeat << " per drive, "
                                    << (form == ComputeForm::fast ? "fast" : "reference"));
    Rig fused(4.0), steps(4.0);
    ColourChannel* fusedPointers[channels];
    ColourChannel* stepPointers[channels];
    for (int c = 0; c < channels; ++c)
    {
        fusedPointers[c] = &fused.channels[c];
        stepPointers[c] = &steps.channels[c];
    }
    std::mt19937 random(100 + channels * 10 + repeat);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    int groupClock = 0, fusedRuns = 0;
    for (int run = 0; run < 3 * runs; ++run)
    {
        const int count = maxShaperBlock / repeat / 4 - run % 2; // odd lengths leave remainders
        std::vector<double> drive(static_cast<size_t>(count)), bias(static_cast<size_t>(count));
        std::vector<double> makeup(static_cast<size_t>(count)), mix(static_cast<size_t>(count));
        std::vector<double> gains(static_cast<size_t>(count * repeat));
        std::vector<double> values(static_cast<size_t>(count * repeat * channels));
        bool allAbove = true;
        for (int i = 0; i < count; ++i)
        {
            // Every third run far above the fade-in, the others on driveAt's ramp through it.
            drive[static_cast<size_t>(i)] = run % 3 == 0 ? 0.5 + 0.4 * uniform(random) : driveAt(groupClock++);
            allAbove = allAbove && drive[static_cast<size_t>(i)] > 0.0101;
            bias[static_cast<size_t>(i)] = 0.3 * uniform(random);
            makeup[static_cast<size_t>(i)] = 1.5 + uniform(random);
            mix[static_cast<size_t>(i)] = 0.5 + 0.5 * uniform(random);
        }
        // Every sixth run holds one drive and bias and says so to the fused route; every sixth
        // but three holds them too, passed as following targets (the general shape).
        const KnownTargets known = run % 6 == 0 ? KnownTargets::held
                                 : (run % 6 == 3 ? KnownTargets::following : KnownTargets::nothing);
        if (known != KnownTargets::nothing)
            for (int i = 1; i < count; ++i)
            {
                drive[static_cast<size_t>(i)] = drive[0];
                bias[static_cast<size_t>(i)] = bias[0];
            }
        fusedRuns += allAbove ? 1 : 0;
        for (double& g : gains)
            g = 0.6 + 0.3 * uniform(random);
        for (double& v : values)
            v = 1.5 * uniform(random);

        std::vector<double> expected = values;
        std::vector<double> wet(values.size());
        for (size_t j = 0; j < values.size(); ++j)
            wet[j] = values[j] * gains[j / channels];
        saturateBlock<channels, repeat>(stepPointers, wet.data(), drive.data(), bias.data(), count, form);
        for (size_t j = 0; j < values.size(); ++j)
        {
            const size_t i = j / (channels * repeat);
            expected[j] = values[j] + (wet[j] * makeup[i] - values[j]) * mix[i];
        }

        saturateMixBlock<channels, repeat>(fusedPointers, values.data(), gains.data(), makeup.data(), mix.data(),
                                           drive.data(), bias.data(), count, form, known);
        EXPECT_EQ(std::memcmp(values.data(), expected.data(), values.size() * sizeof(double)), 0) << "run " << run;
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(fused.channels[c].active, steps.channels[c].active);
    }
    EXPECT_GE(fusedRuns, runs); // both routes were taken
}
} // namespace

TEST(ColourBlock, MixBlockEqualsGainShaperAndMixInTurn)
{
    for (ComputeForm form : { ComputeForm::reference, ComputeForm::fast })
    {
        checkMixAgainstItsSteps<1, 1>(form);
        checkMixAgainstItsSteps<2, 1>(form);
        checkMixAgainstItsSteps<1, 2>(form);
        checkMixAgainstItsSteps<2, 2>(form);
        checkMixAgainstItsSteps<1, 4>(form);
        checkMixAgainstItsSteps<2, 4>(form);
    }
}
