// The engine's block loops against its straightforward per-sample path: with the standard
// library's functions the block loops are only a reordering of the same arithmetic and must
// give the same output bit for bit; with the fast functions they must stay within the accuracy
// those functions promise. Every mode at every factor, through settings changes, a mono
// stretch, lookahead changes, resets and a NaN in the input.

#include "support/EngineRig.h"

#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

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
Rendered render(int mode, int factor, double rate, ComputePath path)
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

bool sameMeters(const BlockMeters& a, const BlockMeters& b)
{
    return a.inputPeakDb == b.inputPeakDb && a.outputPeakDb == b.outputPeakDb && a.gainReductionDb == b.gainReductionDb
        && a.inputLeftDb == b.inputLeftDb && a.inputRightDb == b.inputRightDb && a.outputLeftDb == b.outputLeftDb
        && a.outputRightDb == b.outputRightDb && a.keyPeakDb == b.keyPeakDb && a.duckPhase == b.duckPhase
        && a.duckSynced == b.duckSynced && a.duckActive == b.duckActive;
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

TEST(EnginePaths, BlockLoopsWithStandardFunctionsEqualThePerSamplePath)
{
    for (const PathCase& c : pathCases())
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " factor " << c.factor << " rate " << c.rate);
        const Rendered block = render(c.mode, c.factor, c.rate, ComputePath::blockStandard);
        const Rendered reference = render(c.mode, c.factor, c.rate, ComputePath::perSample);
        ASSERT_EQ(block.left.size(), reference.left.size());
        size_t differing = 0;
        for (size_t i = 0; i < block.left.size(); ++i)
            differing += (std::memcmp(&block.left[i], &reference.left[i], sizeof(float)) != 0)
                       + (std::memcmp(&block.right[i], &reference.right[i], sizeof(float)) != 0);
        EXPECT_EQ(differing, 0u);
        ASSERT_EQ(block.meters.size(), reference.meters.size());
        for (size_t m = 0; m < block.meters.size(); ++m)
            ASSERT_TRUE(sameMeters(block.meters[m], reference.meters[m])) << "block " << m;
    }
}

TEST(EnginePaths, FastFunctionsStayFarBelowAudibilityOfThePerSamplePath)
{
    // The fast functions are within 1e-15 relative of the standard ones, the saturator's tanh
    // within 4e-11, and the output is float: a difference can only flip the last bit of an
    // output sample (6e-8 relative) whose exact value lies within about 4e-11 of a rounding
    // boundary, a fraction near 1e-3 of the samples, for an error energy near -175 dB. (Where
    // only the 1e-15 functions act, in CLEAN and BUS, the outputs come out identical.) The
    // bound of -160 dB leaves a factor of 30 for that and still fails on any fault of 1e-8 or
    // more in amplitude, which would flip most samples.
    for (const PathCase& c : pathCases())
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " factor " << c.factor << " rate " << c.rate);
        const Rendered fast = render(c.mode, c.factor, c.rate, ComputePath::fast);
        const Rendered reference = render(c.mode, c.factor, c.rate, ComputePath::perSample);
        EXPECT_LT(relativeErrorDb(fast, reference), -160.0);
        ASSERT_EQ(fast.meters.size(), reference.meters.size());
        for (size_t m = 0; m < fast.meters.size(); ++m)
        {
            ASSERT_NEAR(fast.meters[m].gainReductionDb, reference.meters[m].gainReductionDb, 1.0e-4) << "block " << m;
            ASSERT_NEAR(fast.meters[m].outputPeakDb, reference.meters[m].outputPeakDb, 1.0e-4) << "block " << m;
        }
    }
}
