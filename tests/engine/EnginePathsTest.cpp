// The engine's block loops against its straightforward per-sample path (the reference): with
// the standard library's functions the block loops are only a reordering of the same arithmetic
// and must give the same output bit for bit; the fast path must stay within the tolerance table
// below. Every mode at every factor, through settings changes, a mono stretch, lookahead
// changes, resets and a NaN in the input.

#include "support/EngineRig.h"

#include "engine/DspMath.h"
#include "engine/WideLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <tuple>

using namespace vesk;
using namespace vesk::test;

namespace
{
/** Drum-like bursts over a bass tone with a quiet gap: the models attack, hold and release. */
Signal programme(double rate, int length, unsigned seed)
{
    Signal s(static_cast<size_t>(length));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double inBeat = std::fmod(t, 0.25);
        const double hit = std::exp(-inBeat * 25.0) * (0.6 * std::sin(2.0 * dsp::pi * 60.0 * inBeat) + 0.3 * noise(random));
        const double bass = (t > 0.6 && t < 0.8) ? 0.0 : 0.25 * std::sin(2.0 * dsp::pi * 55.0 * t);
        s[static_cast<size_t>(i)] = static_cast<float>(1.6 * (hit + bass));
    }
    return s;
}

struct Rendered
{
    Signal left, right;
    std::vector<BlockMeters> meters;
};

/** One scenario, rendered along one compute path. Block sizes are random but seeded, and the
    settings move at fixed block numbers: mode, bypass, threshold, colour, lookahead, hold and
    the detector switches all change at least once. */
/** The settings every scenario starts from. */
EngineSettings baseSettings(int mode, int factor)
{
    EngineSettings base;
    base.mode = mode;
    base.thresholdDb = -30.0f;
    base.ratio = 6.0f;
    base.attackMs = 2.0f;
    base.releaseMs = 80.0f;
    base.colour = 0.8f;
    base.oversamplingFactor = factor;
    base.autoMakeup = true;
    base.duck = true;
    base.duckDepth = 0.4f;
    return base;
}

Rendered render(const EngineSettings& base, double rate, ComputePath path)
{
    const int mode = base.mode;

    EngineRig rig(base, rate);
    rig.engine->setComputePath(path);
    const int length = static_cast<int>(rate * 1.2);
    Rendered r { programme(rate, length, 3), programme(rate, length, 4), {} };
    r.left[static_cast<size_t>(length / 3)] = std::numeric_limits<float>::quiet_NaN();

    std::mt19937 sizes(11);
    std::uniform_int_distribution<int> size(1, 600);
    int block = 0;
    const auto change = [&](int64_t) {
        EngineSettings s = base;
        switch (block++ % 40)
        {
            case 10: s.mode = (mode + 3) % 5; s.colour = 0.005f; s.lookaheadMs = 4.0f; break;
            case 14: s.thresholdDb = -45.0f; s.colour = 1.0f; s.holdMs = 8.0f; s.sidechainHpfHz = 150.0f; break;
            case 18: s.bypass = true; s.rmsDetector = true; break;
            case 22: s.autoRelease = true; s.mix = 0.6f; s.kneeDb = 0.0f; break;
            case 26: rig.engine->reset(); break;
            // The stereo controls move for a block where a scenario sets them: relinked, the
            // monitor back to normal.
            case 30: s.stereoLink = 1.0f; break;
            case 34: s.monitor = 0; s.stereoMode = 0; break;
            default: break;
        }
        rig.engine->setSettings(s);
    };

    // A stretch of mono blocks in the middle.
    std::vector<Signal*> stereo { &r.left, &r.right };
    const size_t monoStart = static_cast<size_t>(length / 2), monoEnd = monoStart + static_cast<size_t>(rate * 0.1);
    Signal first(r.left.begin(), r.left.begin() + static_cast<long>(monoStart));
    Signal firstRight(r.right.begin(), r.right.begin() + static_cast<long>(monoStart));
    Signal middle(r.left.begin() + static_cast<long>(monoStart), r.left.begin() + static_cast<long>(monoEnd));
    Signal last(r.left.begin() + static_cast<long>(monoEnd), r.left.end());
    Signal lastRight(r.right.begin() + static_cast<long>(monoEnd), r.right.end());
    const auto next = [&] { return size(sizes); };
    rig.run({ &first, &firstRight }, next, change);
    rig.run({ &middle }, next, change);
    rig.run({ &last, &lastRight }, next, change);

    std::copy(first.begin(), first.end(), r.left.begin());
    std::copy(middle.begin(), middle.end(), r.left.begin() + static_cast<long>(monoStart));
    std::copy(last.begin(), last.end(), r.left.begin() + static_cast<long>(monoEnd));
    std::copy(firstRight.begin(), firstRight.end(), r.right.begin());
    std::fill(r.right.begin() + static_cast<long>(monoStart), r.right.begin() + static_cast<long>(monoEnd), 0.0f);
    std::copy(lastRight.begin(), lastRight.end(), r.right.begin() + static_cast<long>(monoEnd));
    r.meters = rig.meters;
    return r;
}

/** Error energy over signal energy in dB, both channels. */
double relativeErrorDb(const Rendered& a, const Rendered& b)
{
    double error = 0.0, signal = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        const double l = a.left[i], r = a.right[i];
        error += (l - b.left[i]) * (l - b.left[i]) + (r - b.right[i]) * (r - b.right[i]);
        signal += l * l + r * r;
    }
    return 10.0 * std::log10(error / signal + 1.0e-300);
}

struct PathCase
{
    int mode;
    int factor;
    double rate;
};

std::vector<PathCase> pathCases()
{
    std::vector<PathCase> cases;
    for (int mode = 0; mode < 5; ++mode)
        for (int factor : { 1, 2, 4 })
            cases.push_back({ mode, factor, 48000.0 });
    // Above 80 kHz the first oversampling stage takes the light coefficient set.
    cases.push_back({ 2, 4, 96000.0 });
    cases.push_back({ 3, 2, 96000.0 });
    return cases;
}
} // namespace

/** The stereo controls over the base settings: 0 as they are, then unlinked, half linked in
    mid/side with the key low-pass, and the two monitors. */
EngineSettings stereoVariant(EngineSettings s, int variant)
{
    switch (variant)
    {
        case 1: s.stereoLink = 0.0f; break;
        case 2: s.stereoLink = 0.5f; s.stereoMode = 1; s.sidechainLpfHz = 3000.0f; break;
        case 3: s.monitor = 2; s.stereoLink = 0.25f; break;
        case 4: s.monitor = 1; s.stereoMode = 1; s.sidechainLpfHz = 1500.0f; break;
        default: break;
    }
    return s;
}

constexpr int numStereoVariants = 5;

/** check(settings, rate) for each path case as set and with one of the stereo variants in turn
    (the tolerance table below runs them all in every mode and factor). */
template <typename Check>
void forEachCaseAndStereoVariant(Check check)
{
    const std::vector<PathCase> cases = pathCases();
    for (size_t index = 0; index < cases.size(); ++index)
        for (int variant : { 0, 1 + static_cast<int>(index % (numStereoVariants - 1)) })
        {
            const PathCase& c = cases[index];
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " factor " << c.factor << " rate " << c.rate
                                            << " stereo variant " << variant);
            check(stereoVariant(baseSettings(c.mode, c.factor), variant), c.rate);
        }
}

TEST(EnginePaths, BlockLoopsWithStandardFunctionsEqualThePerSamplePath)
{
    forEachCaseAndStereoVariant([](const EngineSettings& settings, double rate) {
        const Rendered block = render(settings, rate, ComputePath::blockReference);
        const Rendered reference = render(settings, rate, ComputePath::perSample);
        ASSERT_EQ(block.left.size(), reference.left.size());
        size_t differing = 0;
        for (size_t i = 0; i < block.left.size(); ++i)
            differing += (std::memcmp(&block.left[i], &reference.left[i], sizeof(float)) != 0)
                       + (std::memcmp(&block.right[i], &reference.right[i], sizeof(float)) != 0);
        EXPECT_EQ(differing, 0u);
        ASSERT_EQ(block.meters.size(), reference.meters.size());
        for (size_t m = 0; m < block.meters.size(); ++m)
            ASSERT_TRUE(sameMeters(block.meters[m], reference.meters[m])) << "block " << m;
    });
}

TEST(EnginePaths, ProductPathGivesTheSameBitsWithAndWithoutTheWideForms)
{
    // The AVX2 forms compute the same operations lane by lane: the whole engine, every mode,
    // factor and both coefficient sets, through render()'s changes, must not move a bit, the
    // stereo variants' split channels included.
    if (! allowWideLanes(true))
        GTEST_SKIP() << "no AVX2 here: only the baseline forms run";
    forEachCaseAndStereoVariant([](const EngineSettings& settings, double rate) {
        allowWideLanes(true);
        const Rendered wide = render(settings, rate, ComputePath::fast);
        allowWideLanes(false);
        const Rendered baseline = render(settings, rate, ComputePath::fast);
        ASSERT_EQ(wide.left.size(), baseline.left.size());
        EXPECT_EQ(std::memcmp(wide.left.data(), baseline.left.data(), wide.left.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(wide.right.data(), baseline.right.data(), wide.right.size() * sizeof(float)), 0);
        ASSERT_EQ(wide.meters.size(), baseline.meters.size());
        for (size_t m = 0; m < wide.meters.size(); ++m)
            ASSERT_TRUE(sameMeters(wide.meters[m], baseline.meters[m])) << "block " << m;
    });
    allowWideLanes(true);
}

// ---------------------------------------------------------------------------------------------
// The product path against the reference: every mode at every factor over a table of settings
// and rates, each run through the mode switch, bypass, threshold, colour, lookahead, hold,
// detector, auto-release, mix and reset changes of render(). The fast path may reorder, fuse,
// carry state in another form and approximate (the saturator's shape in single precision, the
// FET release in the linear domain), but its output must stay below -120 dB of the reference's
// energy and within 1e-5 of every reference sample, and its gain reduction within 0.01 dB.

struct Scenario
{
    const char* name;
    double rate;
    void (*adjust)(EngineSettings&);
};

const Scenario scenarios[] = {
    { "programme", 48000.0, [](EngineSettings&) {} },
    { "extreme", 48000.0, [](EngineSettings& s) { s.ratio = 100.0f; s.attackMs = 0.02f; s.releaseMs = 5.0f; s.thresholdDb = -40.0f; s.kneeDb = 0.0f; } },
    { "gentle", 48000.0, [](EngineSettings& s) { s.ratio = 1.5f; s.attackMs = 250.0f; s.releaseMs = 2500.0f; s.kneeDb = 24.0f; s.autoRelease = true; } },
    { "holdLookahead", 48000.0, [](EngineSettings& s) { s.holdMs = 120.0f; s.lookaheadMs = 20.0f; } },
    { "duck", 48000.0, [](EngineSettings& s) { s.duckDepth = 1.0f; s.duckLength = 0.2f; s.duckShape = 1; s.duckRate = 0; } },
    { "colourFull", 48000.0, [](EngineSettings& s) { s.colour = 1.0f; s.thresholdDb = -50.0f; s.ratio = 20.0f; } },
    { "rmsDetector", 48000.0, [](EngineSettings& s) { s.rmsDetector = true; s.attackMs = 0.5f; s.releaseMs = 30.0f; } },
    { "rate44k", 44100.0, [](EngineSettings&) {} },
    { "rate96k", 96000.0, [](EngineSettings&) {} },
    { "rate192k", 192000.0, [](EngineSettings&) {} },
    // At a low rate the fastest OPTO attack spans under ten samples, past its attack series.
    { "fastAttack22k", 22050.0, [](EngineSettings& s) { s.attackMs = 0.02f; s.thresholdDb = -30.0f; } },
    // At the slowest release and the highest rate a release step moves the excess by about 1e-6
    // of itself, near the single-precision resolution of FET's targets' excesses.
    { "slowRelease192k", 192000.0, [](EngineSettings& s) { s.releaseMs = 2500.0f; s.attackMs = 0.02f; } },
    // The stereo controls: each channel's own envelope, between own and linked levels, mid/side
    // with and without the link, the key low-pass, and the two monitors.
    { "unlinked", 48000.0, [](EngineSettings& s) { s.stereoLink = 0.0f; } },
    { "halfLinked", 48000.0, [](EngineSettings& s) { s.stereoLink = 0.5f; s.sidechainHpfHz = 90.0f; } },
    { "midSide", 48000.0, [](EngineSettings& s) { s.stereoMode = 1; } },
    { "midSideUnlinked", 48000.0, [](EngineSettings& s) { s.stereoMode = 1; s.stereoLink = 0.0f; s.sidechainLpfHz = 4000.0f; } },
    { "midSideHalf96k", 96000.0, [](EngineSettings& s) { s.stereoMode = 1; s.stereoLink = 0.5f; s.rmsDetector = true; } },
    { "deltaMonitor", 48000.0, [](EngineSettings& s) { s.monitor = 2; s.stereoLink = 0.5f; } },
    { "keyMonitor", 48000.0, [](EngineSettings& s) { s.monitor = 1; s.sidechainLpfHz = 2000.0f; s.lookaheadMs = 3.0f; } },
};

struct Tolerance
{
    double relativeDb = -400.0;      // error energy over signal energy
    double absolute = 0.0;           // largest sample difference
    double gainReductionDb = 0.0;    // largest meter difference
};

Tolerance measure(const Rendered& fast, const Rendered& reference)
{
    Tolerance t;
    t.relativeDb = relativeErrorDb(fast, reference);
    for (size_t i = 0; i < fast.left.size(); ++i)
        t.absolute = std::max({ t.absolute, std::fabs(static_cast<double>(fast.left[i]) - reference.left[i]),
                                std::fabs(static_cast<double>(fast.right[i]) - reference.right[i]) });
    for (size_t m = 0; m < fast.meters.size(); ++m)
        t.gainReductionDb = std::max(t.gainReductionDb,
                                     std::fabs(static_cast<double>(fast.meters[m].gainReductionDb) - reference.meters[m].gainReductionDb));
    return t;
}

using ToleranceCase = std::tuple<int, int, int>;  // mode, factor, scenario

class EngineTolerance : public ::testing::TestWithParam<ToleranceCase>
{
public:
    static void TearDownTestSuite()
    {
        std::printf("worst over all cases: %.1f dB relative, %.3g absolute, %.3g dB gain reduction\n",
                    worst.relativeDb, worst.absolute, worst.gainReductionDb);
    }

    static Tolerance worst;
};

Tolerance EngineTolerance::worst;

TEST_P(EngineTolerance, FastPathStaysWithinToleranceOfTheReference)
{
    const auto [mode, factor, index] = GetParam();
    const Scenario& scenario = scenarios[index];
    EngineSettings settings = baseSettings(mode, factor);
    scenario.adjust(settings);
    const Rendered fast = render(settings, scenario.rate, ComputePath::fast);
    const Rendered reference = render(settings, scenario.rate, ComputePath::perSample);
    ASSERT_EQ(fast.left.size(), reference.left.size());
    ASSERT_EQ(fast.meters.size(), reference.meters.size());

    const Tolerance t = measure(fast, reference);
    std::printf("mode %d factor %d %-13s %7.1f dB relative, %.3g absolute, %.3g dB gain reduction\n", mode, factor,
                scenario.name, t.relativeDb, t.absolute, t.gainReductionDb);
    worst.relativeDb = std::max(worst.relativeDb, t.relativeDb);
    worst.absolute = std::max(worst.absolute, t.absolute);
    worst.gainReductionDb = std::max(worst.gainReductionDb, t.gainReductionDb);
    EXPECT_LT(t.relativeDb, -120.0);
    EXPECT_LE(t.absolute, 1.0e-5);
    EXPECT_LE(t.gainReductionDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P(EveryModeFactorAndScenario, EngineTolerance,
                         ::testing::Combine(::testing::Range(0, 5), ::testing::Values(1, 2, 4),
                                            ::testing::Range(0, static_cast<int>(std::size(scenarios)))),
                         [](const ::testing::TestParamInfo<ToleranceCase>& info) {
                             return "mode" + std::to_string(std::get<0>(info.param)) + "_x" + std::to_string(std::get<1>(info.param))
                                  + "_" + scenarios[std::get<2>(info.param)].name;
                         });
