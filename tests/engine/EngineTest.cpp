// Behaviour of the whole engine: the control grid, mode changes, bypass, reconfiguration fades,
// the factor-1 and direct paths, non-finite recovery, range, auto makeup and the history ring.

#include "support/AllocationCounter.h"
#include "support/EngineRig.h"
#include "support/HostTransport.h"

#include "engine/ColourSaturator.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace vesk;
using namespace vesk::test;

namespace
{
constexpr double rate = 48000.0;

double gainDb(double out, double in) { return 20.0 * std::log10(out / in); }

/** A hard-knee compressor at factor 1 without colour, with the fastest attack and a 5 ms
    release, so the gain follows the static curve closely. */
EngineSettings fastCompressor(int mode, float thresholdDb, float ratio)
{
    EngineSettings s;
    s.mode = mode;
    s.thresholdDb = thresholdDb;
    s.ratio = ratio;
    s.kneeDb = 0.0f;
    s.attackMs = 0.02f;
    s.releaseMs = 5.0f;
    s.colour = 0.0f;
    s.oversamplingFactor = 1;
    return s;
}
} // namespace

TEST(EngineControlGrid, TicksEveryThirtyTwoSamplesAcrossBlocks)
{
    const int fixedSizes[] = { 1, 31, 32, 33, 512 };
    for (int size : fixedSizes)
    {
        EngineRig rig(neutralSettings());
        Signal left = noise(0.5, 4000, 1);
        rig.run({ &left }, [size] { return size; }, [&](int64_t start) {
            // Before each block, every tick so far happened at a multiple of 32.
            EXPECT_EQ(rig.engine->controlTickCount(), (start + 31) / 32) << "block size " << size;
        });
        EXPECT_EQ(rig.engine->controlTickCount(), (4000 + 31) / 32) << "block size " << size;
    }

    // Random sizes, including empty blocks, which must not tick.
    EngineRig rig(neutralSettings());
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sizes(0, 100);
    int64_t done = 0;
    for (int block = 0; block < 300; ++block)
    {
        const int n = sizes(random);
        Signal left = noise(0.5, std::max(n, 1), static_cast<unsigned>(block));
        float* pointers[] = { left.data() };
        rig.engine->processBlock(pointers, 1, n, nullptr, 0);
        done += n;
        ASSERT_EQ(rig.engine->controlTickCount(), (done + 31) / 32);
    }
}

TEST(EngineModes, ModeChangeWhileCompressingKeepsTheReduction)
{
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to)
        {
            if (from == to)
                continue;
            EngineSettings s;
            s.mode = from;
            s.thresholdDb = -30.0f;
            s.ratio = 8.0f;
            s.oversamplingFactor = 1;
            EngineRig rig(s);
            Signal left = sine(200.0, 0.9, rate, 48000);
            rig.run({ &left }, 480);
            const float before = rig.meters.back().gainReductionDb;
            ASSERT_GT(before, 6.0f) << "mode " << from;

            s.mode = to;
            rig.engine->setSettings(s);
            Signal next = sine(200.0, 0.9, rate, 480, 2.0 * dsp::pi * 200.0 * 48000 / rate);
            rig.run({ &next }, 32);
            // The first blocks after the switch continue from the old model's state.
            const float after = rig.meters[rig.meters.size() - 15].gainReductionDb;
            EXPECT_GT(after, 0.6f * before) << from << " -> " << to;
        }
}

TEST(EngineBypass, CrossfadesOverTwentyMillisecondsAndMetersUntilSilent)
{
    EngineSettings s;
    s.mode = 0;
    s.thresholdDb = -30.0f;
    s.ratio = 4.0f;
    s.colour = 0.0f;
    s.oversamplingFactor = 1;
    EngineRig rig(s);
    Signal warmup = sine(300.0, 0.5, rate, 24000);
    rig.run({ &warmup }, 64);

    s.bypass = true;
    rig.engine->setSettings(s);
    const int length = 24000;
    Signal dry = sine(300.0, 0.5, rate, length, 2.0 * dsp::pi * 300.0 * 24000 / rate);
    Signal wet = dry;
    rig.meters.clear();
    rig.run({ &wet }, 32);

    // Distance from the dry signal per 32-sample block: it decays with the 20 ms time constant.
    auto distance = [&](int block) {
        double d = 0.0;
        for (int i = block * 32; i < block * 32 + 32; ++i)
            d = std::max(d, static_cast<double>(std::abs(wet[static_cast<size_t>(i)] - dry[static_cast<size_t>(i)])));
        return d;
    };
    const double first = distance(1);
    const double at20ms = distance(1 + 30); // 960 samples later = 20 ms
    EXPECT_NEAR(at20ms / first, std::exp(-1.0), 0.08);
    EXPECT_LT(distance(length / 32 - 1), 1.0e-6);

    // Reduction is reported while any wet signal remains, then 0.
    EXPECT_GT(rig.meters[40].gainReductionDb, 1.0f);
    EXPECT_EQ(rig.meters.back().gainReductionDb, 0.0f);
}

TEST(EngineReconfiguration, FactorAndLookaheadChangesFadeOutAndIn)
{
    struct Change
    {
        int factor;
        float lookaheadMs;
    };
    const Change changes[] = { { 4, 0.0f }, { 1, 0.0f }, { 2, 5.0f } };
    for (const Change& change : changes)
    {
        EngineSettings s = neutralSettings();
        s.oversamplingFactor = 2;
        EngineRig rig(s);
        Signal constant(9600, 0.5f);
        rig.run({ &constant }, 64);
        ASSERT_NEAR(constant.back(), 0.5f, 1e-4f);

        s.oversamplingFactor = change.factor;
        s.lookaheadMs = change.lookaheadMs;
        rig.engine->setSettings(s);
        Signal level(4800, 0.5f);
        rig.run({ &level }, 64);

        // Out over about 1 ms, the change, in over about 1 ms: the dip is short and smooth.
        double lowest = 1.0, largestStep = 0.0;
        int dipSamples = 0;
        for (size_t i = 1; i < level.size(); ++i)
        {
            lowest = std::min(lowest, static_cast<double>(level[i]));
            largestStep = std::max(largestStep, static_cast<double>(std::abs(level[i] - level[i - 1])));
            if (level[i] < 0.45f)
                ++dipSamples;
        }
        EXPECT_LT(lowest, 0.01) << "factor " << change.factor;
        EXPECT_LT(dipSamples, static_cast<int>(0.012 * rate)) << "factor " << change.factor;
        // The reconfiguration restarts the delayed paths from silence while the 1 ms fade is
        // coming back in: the first restarted sample arrives after at most latency + 1 samples
        // of fade-in, which bounds the step to level * (1 - exp(-(latency + 2) / 48)).
        const int latency = rig.engine->latencySamples() - dsp::roundSamples(change.lookaheadMs * 0.001 * rate);
        EXPECT_LT(largestStep, 0.5 * (1.0 - std::exp(-(latency + 2) / (0.001 * rate)))) << "factor " << change.factor;
        EXPECT_NEAR(level.back(), 0.5f, 1e-3f);
        EXPECT_EQ(rig.engine->latencySamples(),
                  (change.factor == 1 ? 0 : (change.factor == 2 ? 3 : 4)) + dsp::roundSamples(change.lookaheadMs * 0.001 * rate));
    }
}

TEST(EngineFactorOne, OutputEqualsSaturatedMixOfTheInput)
{
    // Ratio 1: the model gain is 1, so the engine must produce x + (saturate(x) * makeup - x) * mix.
    EngineSettings s;
    s.mode = 1; // BUS: constant drive 0.25, colour sets the bias
    s.ratio = 1.0f;
    s.colour = 1.0f;
    s.mix = 0.6f;
    s.makeupDb = 4.0f;
    s.oversamplingFactor = 1;
    EngineRig rig(s);
    Signal input = sine(440.0, 0.8, rate, 4800);
    Signal output = input;
    rig.run({ &output }, 100);

    const ColourTargets targets = colourTargets(Mode::bus, 1.0, 0.0, 1.0);
    ColourChannel reference;
    reference.prepare(rate);
    const double makeup = dsp::dbToGain(4.0);
    const double mix = static_cast<double>(0.6f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double x = input[i];
        const double y = x + (saturate(reference, x, targets.drive, targets.bias, std::atanh(targets.bias)) * makeup - x) * mix;
        ASSERT_NEAR(output[i], y, 2.0e-6) << "sample " << i;
    }
}

TEST(EngineDirectPath, CleanAtFourTimesIsTheDelayedFactorOneOutput)
{
    EngineSettings s;
    s.mode = 0;
    s.thresholdDb = -24.0f;
    s.ratio = 6.0f;
    s.colour = 1.0f;
    s.mix = 0.7f;
    s.oversamplingFactor = 1;
    Signal input = noise(0.7, 9600, 3);

    EngineRig plain(s);
    Signal reference = input;
    plain.run({ &reference }, 256);

    s.oversamplingFactor = 4;
    EngineRig oversampled(s);
    Signal output = input;
    oversampled.run({ &output }, 256);

    const int latency = oversampled.engine->latencySamples();
    ASSERT_EQ(latency, 4);
    for (size_t i = static_cast<size_t>(latency); i < output.size(); ++i)
        ASSERT_EQ(output[i], reference[i - static_cast<size_t>(latency)]) << "sample " << i;
}

TEST(EngineDirectPath, BypassAtTwoTimesNullsAgainstTheDelayedInput)
{
    const float lookaheads[] = { 0.0f, 5.0f };
    for (float lookaheadMs : lookaheads)
    {
        EngineSettings s;
        s.mode = 2;
        s.thresholdDb = -40.0f;
        s.colour = 1.0f;
        s.bypass = true;
        s.oversamplingFactor = 2;
        s.lookaheadMs = lookaheadMs;
        EngineRig rig(s);
        Signal input = noise(0.9, 9600, 5);
        Signal output = input;
        rig.run({ &output }, 128);
        const int latency = rig.engine->latencySamples();
        EXPECT_EQ(latency, 3 + dsp::roundSamples(lookaheadMs * 0.001 * rate));
        for (size_t i = 0; i < output.size(); ++i)
        {
            const float expected = i >= static_cast<size_t>(latency) ? input[i - static_cast<size_t>(latency)] : 0.0f;
            ASSERT_EQ(output[i], expected) << "sample " << i << " lookahead " << lookaheadMs;
        }
    }
}

TEST(EngineRecovery, NonFiniteInputReadsAsZeroWithoutLastingSilence)
{
    EngineSettings s = neutralSettings();
    s.mode = 1;
    s.ratio = 4.0f;
    s.thresholdDb = -30.0f;
    EngineRig rig(s);
    Signal input = sine(500.0, 0.5, rate, 4800);
    input[1000] = std::numeric_limits<float>::quiet_NaN();
    input[2000] = std::numeric_limits<float>::infinity();
    Signal output = input;
    rig.run({ &output }, 64);
    EXPECT_EQ(output[1000], 0.0f);
    EXPECT_EQ(output[2000], 0.0f);
    for (float v : output)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(peak(output, 1001, 1064), 0.05);
    EXPECT_GT(peak(output, 4000), 0.05);
}

TEST(EngineRecovery, NonFiniteInsideTheChainZeroesOnlyThatChunk)
{
    EngineSettings s = neutralSettings();
    EngineRig rig(s);
    Signal first = sine(500.0, 0.5, rate, 3200);
    rig.run({ &first }, 32);

    // An absurd makeup overflows the wet path to infinity for one chunk.
    EngineSettings broken = s;
    broken.makeupDb = 1.0e30f;
    rig.engine->setSettings(broken);
    Signal bad = sine(500.0, 0.5, rate, 32, 2.0 * dsp::pi * 500.0 * 3200 / rate);
    rig.run({ &bad }, 32);
    for (float v : bad)
        EXPECT_EQ(v, 0.0f);

    rig.engine->setSettings(s);
    Signal after = sine(500.0, 0.5, rate, 3200, 2.0 * dsp::pi * 500.0 * 3232 / rate);
    Signal expected = after;
    rig.run({ &after }, 32);
    // The next chunk already carries audio again.
    EXPECT_GT(peak(after, 0, 32), 0.1);
    EXPECT_NEAR(peak(after, 1600), 0.5, 1e-3);
}

TEST(EngineRange, CapsTheStaticReduction)
{
    EngineSettings s;
    s.mode = 0;
    s.thresholdDb = -40.0f;
    s.ratio = 10.0f;
    s.kneeDb = 0.0f;
    s.rangeDb = 6.0f;
    s.oversamplingFactor = 1;
    s.colour = 0.0f;
    EngineRig rig(s);
    Signal loud = sine(250.0, 1.0, rate, 48000);
    rig.run({ &loud }, 512);
    EXPECT_NEAR(rig.meters.back().gainReductionDb, 6.0f, 0.05f);

    s.rangeDb = 60.0f; // "Off"
    EngineRig open(s);
    Signal again = sine(250.0, 1.0, rate, 48000);
    open.run({ &again }, 512);
    EXPECT_NEAR(open.engine->rangeLevel(), 24.0, 0.0);
    EXPECT_NEAR(open.meters.back().gainReductionDb, 36.0f, 0.1f);
}

TEST(EngineMakeup, AutoMakeupAddsHalfTheReductionAtFullScale)
{
    EngineSettings s;
    s.mode = 0;
    s.thresholdDb = -18.0f;
    s.ratio = 4.0f;
    s.kneeDb = 0.0f;
    s.autoMakeup = true;
    s.colour = 0.0f;
    s.oversamplingFactor = 1;
    EngineRig rig(s);
    // A quiet tone below the threshold shows the makeup alone.
    Signal quiet = sine(1000.0, 0.01, rate, 9600);
    rig.run({ &quiet }, 512);
    EXPECT_NEAR(gainDb(peak(quiet, 4800), 0.01), 6.75, 0.01);

    s.externalKey = true;
    EngineRig keyed(s);
    EXPECT_DOUBLE_EQ(keyed.engine->makeupGainTargetLinear(), 1.0);
}

TEST(EngineMakeup, AutoMakeupTargetsHalfTheRangeLimitedReduction)
{
    // With a 6 dB range the detector is capped where the static reduction reaches 6 dB, so in
    // every mode auto makeup adds half of that, +3 dB, not half of the 36 dB the open curve
    // would reach at 0 dBFS. (CLEAN's curve is float: 1e-5 dB covers its rounding.)
    for (int mode = 0; mode < numModes; ++mode)
    {
        EngineSettings s;
        s.mode = mode;
        s.thresholdDb = -40.0f;
        s.ratio = 10.0f;
        s.rangeDb = 6.0f;
        s.autoMakeup = true;
        s.oversamplingFactor = 1;
        EngineRig rig(s);
        EXPECT_NEAR(20.0 * std::log10(rig.engine->makeupGainTargetLinear()), 3.0, 1.0e-5) << "mode " << mode;
    }
}

TEST(EngineHold, LookaheadHoldsTheDeepestGainOverTheWholeDelayedBurst)
{
    // FET has neither a detector release nor a peak hold of its own, so the engine's window
    // alone decides how long the detector level stands. The window spans hold + lookahead: the
    // reduction starts lookahead samples before the delayed burst and may release only after
    // its last sample. A constant burst makes out / in the applied gain.
    constexpr int lookahead = 240;  // 5 ms
    constexpr int burstStart = 4800, burstLength = 16;
    constexpr float level = 0.5f;
    EngineSettings s = fastCompressor(2, -30.0f, 10.0f);
    s.lookaheadMs = 5.0f;
    EngineRig rig(s);
    ASSERT_EQ(rig.engine->latencySamples(), lookahead);
    Signal x(9600, 0.0f);
    std::fill(x.begin() + burstStart, x.begin() + burstStart + burstLength, level);
    rig.run({ &x }, 64);

    double deepestDb = 0.0;
    std::vector<double> appliedDb;
    for (int i = burstStart + lookahead; i < burstStart + lookahead + burstLength; ++i)
        appliedDb.push_back(gainDb(x[static_cast<size_t>(i)], level));
    for (const BlockMeters& m : rig.meters)
        deepestDb = std::min(deepestDb, -static_cast<double>(m.gainReductionDb));
    ASSERT_LT(deepestDb, -15.0);
    for (size_t k = 0; k < appliedDb.size(); ++k)
        EXPECT_NEAR(appliedDb[k], deepestDb, 0.01) << "burst sample " << k;
}

TEST(EngineDuck, DipLandsTheWholeLatencyAfterTheBeat)
{
    // At 2x with 10 ms lookahead the output is the input delayed by the latency, so a dip
    // locked to the beat must reach its bottom latency samples after the beat in the output.
    constexpr double samplesPerBeat = 24000.0;  // 120 BPM at 48 kHz
    EngineSettings s = neutralSettings();
    s.oversamplingFactor = 2;
    s.lookaheadMs = 10.0f;
    s.duck = true;
    s.duckDepth = 1.0f;
    EngineRig rig(s);
    const int latency = rig.engine->latencySamples();
    ASSERT_EQ(latency, 3 + 480);
    Signal x(96000, 0.5f);
    rig.run({ &x }, [] { return 512; },
            [&](int64_t start) { rig.engine->transport = playing(static_cast<double>(start) / samplesPerBeat); });

    for (const int beat : { 2, 3 })
    {
        const auto from = x.begin() + static_cast<long>(beat * samplesPerBeat) - 1000;
        const auto lowest = std::min_element(from, from + 2000);
        EXPECT_NEAR(static_cast<double>(lowest - x.begin()) - beat * samplesPerBeat, latency, 1.0) << "beat " << beat;
        EXPECT_LT(*lowest, 1.0e-3f);
    }
}

TEST(EngineThreshold, GlideSettlesWithinAHundredMilliseconds)
{
    // The threshold glides with 20 ms per step of the 32-sample control grid. A step from -10
    // to -30 dB on a steady tone: after 10 ms the glide is still 12 dB away (the output well
    // above its final level), after 100 ms 0.13 dB away (0.1 dB at the output).
    EngineSettings s = fastCompressor(0, -10.0f, 4.0f);
    EngineRig rig(s);
    Signal before = sine(1000.0, 0.5, rate, 9600);
    rig.run({ &before }, 480);

    s.thresholdDb = -30.0f;
    rig.engine->setSettings(s);
    Signal after = sine(1000.0, 0.5, rate, 48000, 2.0 * dsp::pi * 1000.0 * 9600 / rate);
    rig.run({ &after }, 480);
    const auto levelAtMs = [&](int ms) {
        const size_t from = static_cast<size_t>(ms * 48);
        return 20.0 * std::log10(peak(after, from, from + 480));
    };
    const double settled = levelAtMs(900);
    EXPECT_NEAR(levelAtMs(100), settled, 0.25);
    EXPECT_GT(levelAtMs(10), settled + 4.0);
}

TEST(EngineHistory, OnePointPerTenMilliseconds)
{
    HistoryRing ring;
    EngineSettings s = neutralSettings();
    DynamicsEngine engine;
    engine.historyRing = &ring;
    engine.setSettings(s);
    engine.prepare(rate);
    Signal audio = sine(100.0, 0.25, rate, 48000);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sizes(1, 700);
    for (size_t start = 0; start < audio.size();)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(sizes(random)), audio.size() - start));
        float* pointers[] = { audio.data() + start };
        engine.processBlock(pointers, 1, n, nullptr, 0);
        start += static_cast<size_t>(n);
        float value = 0.0f;
        while (ring.pop(value))
            EXPECT_NEAR(value, 20.0f * std::log10(0.25f), 0.2f);
    }
    EXPECT_EQ(ring.writeIndex.load(), 100u);
}

TEST(EngineBlockSplit, AnyPartitionGivesBitIdenticalOutputInEveryModeAndFactor)
{
    // The fast path carries state across chunks in its own forms (FET's linear excess among
    // them), so every mode at every factor must come out the same bit for bit whatever the
    // blocks, and the same again on a second run.
    Signal left = noise(0.8, 20000, 21), right = noise(0.6, 20000, 22);
    for (int mode = 0; mode < numModes; ++mode)
        for (int factor : { 1, 2, 4 })
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " factor " << factor);
            EngineSettings s;
            s.mode = mode;
            s.thresholdDb = -28.0f;
            s.ratio = 6.0f;
            s.colour = 0.8f;
            s.holdMs = 12.0f;
            s.lookaheadMs = 2.0f;
            s.duck = true;
            s.autoRelease = mode % 2 == 0;
            s.oversamplingFactor = factor;

            auto render = [&](const std::function<int()>& sizes) {
                EngineRig rig(s);
                Signal l = left, r = right;
                rig.run({ &l, &r }, sizes);
                return std::make_pair(l, r);
            };
            const auto reference = render([] { return 512; });
            EXPECT_EQ(render([] { return 512; }), reference) << "second run";
            for (int size : { 1, 7, 32 })
                EXPECT_EQ(render([size] { return size; }), reference) << "block size " << size;
            std::mt19937 random(5);
            std::uniform_int_distribution<int> randomSizes(1, 300);
            EXPECT_EQ(render([&] { return randomSizes(random); }), reference) << "random block sizes";
        }
}

TEST(EngineBlockSplit, PathBlendReachingItsEndInsideAChunkGivesBitIdenticalOutput)
{
    // Switching between CLEAN and a coloured mode while oversampling crossfades the direct and
    // the oversampled paths; the crossfade snaps to its end at a sample that block edges may
    // put anywhere inside a chunk, and the output must not depend on where.
    Signal left = noise(0.8, 9600, 31), right = noise(0.6, 9600, 32);
    for (int factor : { 2, 4 })
        for (const auto& [from, to] : { std::pair { 0, 1 }, std::pair { 0, 2 }, std::pair { 2, 0 } })
        {
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", mode " << from << " -> " << to);
            // Deep reduction, so that the two paths' samples lie far apart.
            EngineSettings s;
            s.mode = from;
            s.thresholdDb = -40.0f;
            s.ratio = 20.0f;
            s.attackMs = 0.1f;
            s.colour = 0.5f;
            s.oversamplingFactor = factor;
            auto render = [&](const std::function<int()>& sizes) {
                EngineRig rig(s);
                Signal l1(left.begin(), left.begin() + 2400), r1(right.begin(), right.begin() + 2400);
                rig.run({ &l1, &r1 }, sizes);
                EngineSettings next = s;
                next.mode = to;
                rig.engine->setSettings(next);
                Signal l2(left.begin() + 2400, left.end()), r2(right.begin() + 2400, right.end());
                rig.run({ &l2, &r2 }, sizes);
                return std::make_pair(l2, r2);
            };
            const auto reference = render([] { return 512; });
            for (int size : { 1, 7, 37 })
                EXPECT_EQ(render([size] { return size; }), reference) << "block size " << size;
            std::mt19937 random(9);
            std::uniform_int_distribution<int> randomSizes(1, 300);
            EXPECT_EQ(render([&] { return randomSizes(random); }), reference) << "random block sizes";
        }
}

TEST(EngineStress, RandomSettingsAndBlocksStayFiniteAllocationFreeAndAligned)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
    auto wild = [&](float lo, float hi) {
        const float r = unit(random);
        if (r < 0.04f)
            return hostile[static_cast<size_t>(unit(random) * 4.99f)];
        if (r < 0.1f)
            return lo - (hi - lo) * unit(random); // out of range
        return lo + (hi - lo) * unit(random);
    };

    for (double sampleRate : rates)
        for (int channels = 1; channels <= 2; ++channels)
            for (int withKey = 0; withKey <= 1; ++withKey)
            {
                DynamicsEngine engine;
                engine.prepare(sampleRate);
                const int length = static_cast<int>(sampleRate * 1.5);
                Signal audio[2] = { noise(1.5, length, 1), noise(1.5, length, 2) };
                Signal key[2] = { noise(2.0, length, 3), noise(0.5, length, 4) };
                audio[0][100] = std::numeric_limits<float>::quiet_NaN();
                std::uniform_int_distribution<int> sizes(0, 1024);
                size_t allocations = 0;
                for (int start = 0; start < length;)
                {
                    EngineSettings s;
                    s.mode = static_cast<int32_t>(unit(random) * 9.0f) - 2;
                    s.thresholdDb = wild(-60.0f, 0.0f);
                    s.ratio = wild(1.0f, 100.0f);
                    s.kneeDb = wild(0.0f, 24.0f);
                    s.attackMs = wild(0.02f, 250.0f);
                    s.releaseMs = wild(5.0f, 2500.0f);
                    s.makeupDb = wild(-12.0f, 24.0f);
                    s.mix = wild(0.0f, 1.0f);
                    s.colour = wild(0.0f, 1.0f);
                    s.sidechainHpfHz = wild(20.0f, 500.0f);
                    s.lookaheadMs = wild(0.0f, 20.0f);
                    s.holdMs = wild(0.0f, 500.0f);
                    s.rangeDb = wild(0.0f, 60.0f);
                    s.oversamplingFactor = static_cast<int32_t>(unit(random) * 6.0f) - 1;
                    s.rmsDetector = unit(random) < 0.5f;
                    s.autoRelease = unit(random) < 0.5f;
                    s.autoMakeup = unit(random) < 0.5f;
                    s.externalKey = unit(random) < 0.5f;
                    s.bypass = unit(random) < 0.1f;
                    s.duck = unit(random) < 0.5f;
                    s.duckRate = static_cast<int32_t>(unit(random) * 10.0f) - 1;
                    s.duckDepth = wild(0.0f, 1.0f);
                    s.duckLength = wild(0.2f, 1.0f);
                    s.duckShape = static_cast<int32_t>(unit(random) * 10.0f) - 1;
                    s.stereoLink = unit(random) < 0.5f ? 1.0f : wild(0.0f, 1.0f);
                    s.stereoMode = static_cast<int32_t>(unit(random) * 4.0f) - 1;
                    s.monitor = unit(random) < 0.6f ? 0 : static_cast<int32_t>(unit(random) * 5.0f) - 1;
                    s.sidechainLpfHz = unit(random) < 0.5f ? 20000.0f : wild(1000.0f, 20000.0f);
                    engine.setSettings(s);
                    if (unit(random) < 0.3f)
                    {
                        engine.transport.valid = 1;
                        engine.transport.isPlaying = unit(random) < 0.7f;
                        engine.transport.hasPpqPosition = 1;
                        engine.transport.ppqPosition = unit(random) < 0.05f ? std::nan("") : start / sampleRate * 2.0;
                        engine.transport.hasBarStart = 1;
                        engine.transport.barStartPpq = std::floor(engine.transport.ppqPosition / 4.0) * 4.0;
                        engine.transport.bpm = unit(random) < 0.05f ? -1.0 : 60.0 + 120.0 * unit(random);
                        engine.transport.quarterNotesPerBar = 4.0;
                    }
                    const int n = std::min(sizes(random), length - start);
                    float* pointers[2] = { audio[0].data() + start, audio[1].data() + start };
                    const float* keyPointers[2] = { key[0].data() + start, key[1].data() + start };
                    {
                        ScopedAllocationCount counter;
                        engine.processBlock(pointers, channels, n, withKey ? keyPointers : nullptr, withKey ? 2 : 0);
                        allocations += counter.count();
                    }
                    for (int c = 0; c < channels; ++c)
                        for (int i = start; i < start + n; ++i)
                        {
                            const float v = audio[c][static_cast<size_t>(i)];
                            ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 3.0e38f);
                        }
                    start += n;
                }
                EXPECT_EQ(allocations, 0u);

                // Settle on fixed settings, then the delay in the output equals the reported latency.
                EngineSettings settled;
                settled.mode = 2;
                settled.colour = 0.0f;
                settled.ratio = 1.0f;
                settled.oversamplingFactor = withKey ? 4 : 2;
                settled.lookaheadMs = channels == 2 ? 3.0f : 0.0f;
                engine.setSettings(settled);
                Signal warm = noise(0.3, 4096, 8);
                float* warmPointers[] = { warm.data() };
                engine.processBlock(warmPointers, 1, 4096, nullptr, 0);
                // Programme-like (low-passed) noise: the half-band filters' group delay at low
                // frequencies is the reported latency; near the band edge it grows.
                Signal probe = noise(0.3, 8192, 9);
                for (int pass = 0; pass < 4; ++pass)
                    for (size_t i = probe.size() - 1; i > 0; --i)
                        probe[i] = 0.5f * (probe[i] + probe[i - 1]);
                Signal out = probe;
                float* probePointers[] = { out.data() };
                engine.processBlock(probePointers, 1, 8192, nullptr, 0);
                EXPECT_EQ(measuredDelay(probe, out, 2000), engine.latencySamples()) << sampleRate;
            }
}
