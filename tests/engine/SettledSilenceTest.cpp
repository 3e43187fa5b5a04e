// Silence once the engine has settled skips the signal path: the output, the meters and every
// sample after the input wakes it must be the full path's bit for bit. The states that decay
// only asymptotically are flushed at levels below the float output's resolution, which moves
// the product path against the reference by no more than its usual tolerance.

#include "support/EngineRig.h"

#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

using namespace vesk;
using namespace vesk::test;

namespace
{
constexpr double rate = 11025.0;

/** Loud bursts, digital silence long enough for every state to settle, one sample that wakes
    the engine, a little more silence, then a second loud stretch. */
Signal loudSilenceLoud(unsigned seed, double silenceSeconds)
{
    const int loud = static_cast<int>(rate * 0.3);
    const int silence = static_cast<int>(rate * silenceSeconds);
    const int gap = static_cast<int>(rate * 0.002);
    Signal s = noise(0.9, loud, seed);
    for (int i = 0; i < loud; ++i)
        s[static_cast<size_t>(i)] *= static_cast<float>(0.5 + 0.5 * std::sin(2.0 * dsp::pi * 4.0 * i / rate));
    s.resize(s.size() + static_cast<size_t>(silence), 0.0f);
    s.push_back(0.25f);
    s.resize(s.size() + static_cast<size_t>(gap), 0.0f);
    const Signal again = noise(0.7, loud, seed + 10);
    s.insert(s.end(), again.begin(), again.end());
    return s;
}

struct Rendered
{
    Signal left, right;
    std::vector<BlockMeters> meters;
    int64_t settledSamples = 0;
    int64_t quietSamples = 0;  // silent samples with only the models and the smoothing running
};

Rendered render(const EngineSettings& settings, double silenceSeconds, bool settledPath, ComputePath path, bool keyed)
{
    EngineRig rig(settings, rate);
    rig.engine->setSettledSilence(settledPath);
    rig.engine->setComputePath(path);
    Rendered r { loudSilenceLoud(5, silenceSeconds), loudSilenceLoud(6, silenceSeconds), {}, 0, 0 };
    // The key: the programme's channels the other way round.
    const Signal keyLeft = r.right, keyRight = r.left;
    std::mt19937 sizes(3);
    std::uniform_int_distribution<int> size(1, 700);
    std::vector<const Signal*> keyChannels;
    if (keyed)
        keyChannels = { &keyLeft, &keyRight };
    rig.run({ &r.left, &r.right }, [&] { return size(sizes); }, {}, keyChannels);
    r.meters = rig.meters;
    r.settledSamples = rig.engine->settledSampleCount();
    r.quietSamples = rig.engine->quietSampleCount();
    return r;
}

struct SilenceCase
{
    const char* name;
    void (*adjust)(EngineSettings&);
    bool keyed = false;
    bool mustSettle = true;  // the silence is long enough for the skip to run ...
    bool reduces = true;     // ... but OPTO's slow light, charged by a reduction, takes minutes
    bool monitored = false;  // a monitor is heard: every chunk takes the full path
};

/** Seconds of silence after the first loud stretch: FET's release memory needs about five. */
constexpr double silenceSeconds = 8.0;

const SilenceCase silenceCases[] = {
    { "defaults", [](EngineSettings&) {} },
    { "colourOff", [](EngineSettings& s) { s.colour = 0.0f; } },
    { "colourFull", [](EngineSettings& s) { s.colour = 1.0f; s.thresholdDb = -40.0f; } },
    { "lookahead20", [](EngineSettings& s) { s.lookaheadMs = 20.0f; } },
    { "hold500", [](EngineSettings& s) { s.holdMs = 500.0f; } },
    { "duck", [](EngineSettings& s) { s.duck = true; s.duckDepth = 0.7f; s.duckShape = 2; } },
    { "rmsHighPass", [](EngineSettings& s) { s.rmsDetector = true; s.sidechainHpfHz = 150.0f; } },
    // The auto-release memories of BUS and VARI-MU outlast the silence.
    { "autoRelease", [](EngineSettings& s) { s.autoRelease = true; }, false, false },
    { "bypassMixMakeup", [](EngineSettings& s) { s.bypass = true; s.makeupDb = 6.0f; s.mix = 0.5f; } },
    { "externalKey", [](EngineSettings& s) { s.externalKey = true; }, true },
    // Still releasing when the input wakes: the skip must not start early.
    { "longRelease", [](EngineSettings& s) { s.releaseMs = 2500.0f; s.attackMs = 0.5f; }, false, false },
    { "belowThreshold", [](EngineSettings& s) { s.thresholdDb = 0.0f; s.kneeDb = 0.0f; }, false, true, false },
    { "unlinked", [](EngineSettings& s) { s.stereoLink = 0.0f; } },
    { "halfLinkedKeyed", [](EngineSettings& s) { s.stereoLink = 0.3f; s.externalKey = true; }, true },
    { "midSide", [](EngineSettings& s) { s.stereoMode = static_cast<int32_t>(StereoMode::midSide); } },
    { "keyLowPass", [](EngineSettings& s) { s.sidechainLpfHz = 900.0f; s.sidechainHpfHz = 60.0f; } },
    { "deltaMonitor", [](EngineSettings& s) { s.monitor = static_cast<int32_t>(Monitor::delta); }, false, false, true, true },
};

bool settles(const SilenceCase& c, int mode)
{
    return c.mustSettle && (mode != 3 || ! c.reduces);
}

EngineSettings settingsFor(int mode, int factor, const SilenceCase& c)
{
    EngineSettings s;
    s.mode = mode;
    s.thresholdDb = -30.0f;
    s.ratio = 8.0f;
    s.attackMs = 3.0f;
    s.releaseMs = 20.0f;
    s.colour = 0.6f;
    s.oversamplingFactor = factor;
    c.adjust(s);
    return s;
}
} // namespace

TEST(SettledSilence, SkippedSilenceGivesTheFullPathsBitsEverywhere)
{
    // The defaults at every factor; the other rows at the default quality.
    for (const SilenceCase& c : silenceCases)
        for (int mode = 0; mode < 5; ++mode)
            for (int factor : { 1, 2, 4 })
            {
                if (std::string(c.name) != "defaults" && factor != 2)
                    continue;
                SCOPED_TRACE(testing::Message() << c.name << " mode " << mode << " factor " << factor);
                const EngineSettings s = settingsFor(mode, factor, c);
                const Rendered skipped = render(s, silenceSeconds, true, ComputePath::fast, c.keyed);
                const Rendered full = render(s, silenceSeconds, false, ComputePath::fast, c.keyed);
                // Where the model still releases at the end of the silence, the signal side
                // has come to rest before it.
                if (c.monitored)
                {
                    EXPECT_EQ(skipped.settledSamples + skipped.quietSamples, 0);
                }
                else if (settles(c, mode))
                {
                    EXPECT_GT(skipped.settledSamples, 0);
                }
                else
                {
                    EXPECT_GT(skipped.quietSamples, 0);
                }
                EXPECT_EQ(full.settledSamples + full.quietSamples, 0);
                ASSERT_EQ(skipped.left.size(), full.left.size());
                const bool same = std::memcmp(skipped.left.data(), full.left.data(), full.left.size() * sizeof(float)) == 0
                               && std::memcmp(skipped.right.data(), full.right.data(), full.right.size() * sizeof(float)) == 0;
                EXPECT_TRUE(same);
                std::printf("%-16s mode %d x%d: %s, %6.2f s skipped, %6.2f s with only the models running\n", c.name, mode,
                            factor, same ? "same bits" : "DIFFERENT", static_cast<double>(skipped.settledSamples) / rate,
                            static_cast<double>(skipped.quietSamples) / rate);
                ASSERT_EQ(skipped.meters.size(), full.meters.size());
                for (size_t m = 0; m < full.meters.size(); ++m)
                    ASSERT_TRUE(sameMeters(skipped.meters[m], full.meters[m])) << "block " << m;
            }
}

TEST(SettledSilence, TheSkipStopsAtTheFirstSampleAndAtASettingsChange)
{
    // A one-sample click in long silence, and a threshold move in it, come out as the full path's.
    const EngineSettings s = settingsFor(2, 2, silenceCases[0]);
    const auto renderWith = [&](bool settledPath) {
        EngineRig rig(s, rate);
        rig.engine->setSettledSilence(settledPath);
        Signal left = loudSilenceLoud(1, silenceSeconds), right = left;
        const int64_t move = static_cast<int64_t>(rate * (silenceSeconds - 1.0));
        bool moved = false;
        rig.run({ &left, &right }, [] { return 256; }, [&](int64_t start) {
            if (! moved && start >= move)
            {
                EngineSettings t = s;
                t.thresholdDb = -12.0f;
                rig.engine->setSettings(t);
                moved = true;
            }
        });
        return std::make_pair(left, rig.engine->settledSampleCount());
    };
    const auto [skippedOut, skippedChunks] = renderWith(true);
    const auto [fullOut, fullChunks] = renderWith(false);
    EXPECT_GT(skippedChunks, 0);
    EXPECT_EQ(fullChunks, 0);
    EXPECT_EQ(std::memcmp(skippedOut.data(), fullOut.data(), fullOut.size() * sizeof(float)), 0);
}

TEST(SettledSilence, FlushedStatesStayWithinTheReferenceTolerance)
{
    // The product path flushes the decayed states in the silence; the reference keeps them.
    // After the silence both must agree as closely as they do on programme.
    for (int mode = 0; mode < 5; ++mode)
        for (int factor : { 1, 2, 4 })
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " factor " << factor);
            const EngineSettings s = settingsFor(mode, factor, silenceCases[0]);
            const Rendered fast = render(s, silenceSeconds, true, ComputePath::fast, false);
            const Rendered reference = render(s, silenceSeconds, true, ComputePath::perSample, false);
            if (settles(silenceCases[0], mode))
            {
                EXPECT_GT(fast.settledSamples, 0);
            }
            EXPECT_EQ(reference.settledSamples, 0);
            double error = 0.0, energy = 0.0, largest = 0.0;
            for (size_t i = 0; i < fast.left.size(); ++i)
                for (const auto* pair : { &fast.left, &fast.right })
                {
                    const Signal& other = pair == &fast.left ? reference.left : reference.right;
                    const double d = static_cast<double>((*pair)[i]) - other[i];
                    error += d * d;
                    energy += static_cast<double>(other[i]) * other[i];
                    largest = std::max(largest, std::fabs(d));
                }
            EXPECT_LT(10.0 * std::log10(error / energy + 1.0e-300), -120.0);
            EXPECT_LE(largest, 1.0e-5);
            double worstReductionDb = 0.0;
            for (size_t m = 0; m < fast.meters.size(); ++m)
                worstReductionDb = std::max(worstReductionDb, std::fabs(static_cast<double>(fast.meters[m].gainReductionDb)
                                                                         - reference.meters[m].gainReductionDb));
            EXPECT_LE(worstReductionDb, 0.01);
        }
}
