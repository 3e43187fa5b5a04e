#include "engine/ColourSaturator.h"
#include "engine/DspMath.h"
#include "engine/SignalPath.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace vesk;

namespace
{
/** The engine's per-sample order around the path: gain in, align, per channel lookahead and
    wet path, advance. */
struct PathRig
{
    SignalPath path;
    ColourChannel colour[2];
    double osPathBlend = 1.0;

    PathRig(double rate, int factor, int lookaheadSamples, bool osPathWanted = true, double initialGain = 1.0)
    {
        path.prepare(rate);
        path.currentGain = initialGain;
        for (ColourChannel& c : colour)
            c.setEmphasis(0.0);
        osPathBlend = path.reconfigure(factor, lookaheadSamples, colour, osPathWanted);
    }

    void setEmphasisDb(double db)
    {
        for (ColourChannel& c : colour)
            c.setEmphasis(db);
    }

    /** One base sample of both channels. wet.osPathBlend is replaced by the rig's blend. */
    void step(double gain, const double (&in)[2], double (&out)[2], WetParams wet)
    {
        wet.osPathBlend = osPathBlend;
        path.currentGain = gain;
        const double gI = path.alignGain();
        for (int k = 0; k < 2; ++k)
            out[k] = path.processChannel(k, path.lookahead(k, in[k]), gI, wet, colour[k]);
        path.advance(gI);
    }

    /** Channel 0 only (channel 1 silent); returns channel 0's output. */
    std::vector<double> run(const std::vector<double>& x, double gain, const WetParams& wet)
    {
        std::vector<double> y(x.size());
        for (size_t n = 0; n < x.size(); ++n)
        {
            double out[2];
            step(gain, { x[n], 0.0 }, out, wet);
            y[n] = out[0];
        }
        return y;
    }
};

WetParams linearWet(double makeup = 1.0, double mix = 1.0)
{
    WetParams w;
    w.makeupGain = makeup;
    w.mixAmount = mix;
    return w;
}

WetParams colouredWet(const ColourTargets& t, double makeup = 1.0, double mix = 1.0)
{
    WetParams w = linearWet(makeup, mix);
    w.drive = t.drive;
    w.bias = t.bias;
    w.atanhBias = colourAtanhBias(t.drive, t.bias);
    return w;
}

std::vector<double> noise(size_t count, unsigned seed, double amp = 0.5)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amp, amp);
    std::vector<double> x(count);
    for (double& v : x)
        v = dist(rng);
    return x;
}

std::complex<double> dftBin(const std::vector<double>& x, size_t start, size_t count, double cyclesPerSample)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * dsp::pi * std::fmod(cyclesPerSample * static_cast<double>(i), 1.0);
        acc += x[start + i] * std::complex<double>(std::cos(phase), -std::sin(phase));
    }
    return acc * (2.0 / static_cast<double>(count));
}
} // namespace

TEST(SignalPath, LookaheadDelaysByWholeSamples)
{
    struct Case
    {
        double rate;
        int requested;
        int applied;
    };
    const Case cases[] = {
        { 48000.0, 240, 240 },   // 5 ms
        { 44100.0, 441, 441 },   // 10 ms
        { 48000.0, 5000, 960 },  // cut to the 962-sample line minus 2 (20 ms)
        { 44100.0, 5000, 882 },
        { 48000.0, -3, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, lookahead " << c.requested);
        PathRig rig(c.rate, 1, c.requested);
        ASSERT_EQ(rig.path.appliedLookahead, c.applied);
        EXPECT_EQ(rig.path.requestedLookahead, c.applied);
        EXPECT_EQ(rig.path.latencySamples(), c.applied);

        // Clicks on both channels, the second after the write index has wrapped at least once.
        const size_t total = 4000;
        const size_t clicks[2] = { 10, 2500 };
        for (size_t n = 0; n < total; ++n)
        {
            const double in[2] = { n == clicks[0] ? 1.0 : 0.0, n == clicks[1] ? -0.5 : 0.0 };
            double out[2];
            rig.step(1.0, in, out, linearWet());
            const size_t delay = static_cast<size_t>(c.applied);
            ASSERT_EQ(out[0], n == clicks[0] + delay ? 1.0 : 0.0) << n;
            ASSERT_EQ(out[1], n == clicks[1] + delay ? -0.5 : 0.0) << n;
        }
    }
}

TEST(SignalPath, UnpreparedPathHasNoLookahead)
{
    SignalPath path;
    ColourChannel colour[2];
    path.reconfigure(1, 100, colour, true);
    EXPECT_EQ(path.appliedLookahead, 0);
    EXPECT_EQ(path.lookahead(0, 0.75), 0.75);
    path.advance(1.0);
    EXPECT_EQ(path.lookaheadWriteIndex, 0);
    EXPECT_EQ(path.latencySamples(), 0);
}

TEST(SignalPath, LatencyAndAlignmentDelays)
{
    struct Case
    {
        double rate;
        int factor;
        int lookahead;
        int latency;
        int dryDelay;
    };
    const Case cases[] = {
        { 48000.0, 1, 0, 0, 0 },     { 48000.0, 2, 0, 3, 3 },     { 48000.0, 4, 0, 4, 4 },
        { 96000.0, 2, 0, 2, 2 },     { 96000.0, 4, 0, 3, 3 },     { 44100.0, 2, 0, 3, 3 },
        { 48000.0, 2, 240, 243, 3 }, { 48000.0, 1, 240, 240, 0 }, { 192000.0, 4, 0, 3, 3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.factor << "x, lookahead " << c.lookahead);
        PathRig rig(c.rate, c.factor, c.lookahead);
        EXPECT_EQ(rig.path.latencySamples(), c.latency);
        EXPECT_EQ(rig.path.dryDelay, c.dryDelay);
        EXPECT_EQ(rig.osPathBlend, 1.0);
        for (const ColourChannel& ch : rig.colour)
            EXPECT_EQ(ch.processingRate, c.factor * c.rate);  // the saturator runs at the oversampled rate
        // Both rings hold 8 entries: the delays must stay inside them.
        EXPECT_LE(rig.path.dryDelay, 4);
        EXPECT_LE(rig.path.gainDelay, 1);
    }

    // Without oversampling there is no direct path to blend to, whatever the mode.
    PathRig plain(48000.0, 1, 0, false);
    EXPECT_EQ(plain.osPathBlend, 1.0);

    PathRig at2(44100.0, 2, 0);
    EXPECT_NEAR(at2.path.gainDelay + at2.path.gainDelayFraction, 1.3414, 1e-4);
    PathRig at4(44100.0, 4, 0);
    EXPECT_NEAR(at4.path.gainDelay + at4.path.gainDelayFraction, 1.7703, 1e-4);
}

TEST(SignalPath, DirectPathIsTheDelayedCompressedSignal)
{
    // Under bypass (mix 0) the output is the input delayed by exactly the reported latency; in
    // CLEAN (mix 1, uncoloured) it is the compressed input with the same delay, each sample
    // under the gain computed for it (the gain is not looked ahead, only the audio is).
    const std::vector<double> x = noise(2000, 17);
    const std::vector<double> gain = noise(2000, 18, 0.45);
    struct Case
    {
        double rate;
        int factor;
        double makeup, mix;
    };
    const Case cases[] = {
        { 48000.0, 2, 1.0, 0.0 }, { 48000.0, 4, 1.0, 0.0 }, { 96000.0, 2, 2.0, 0.0 },
        { 48000.0, 2, 1.5, 1.0 }, { 48000.0, 4, 1.0, 1.0 }, { 96000.0, 4, 1.0, 0.6 },
    };
    constexpr size_t lookahead = 240;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.factor << "x, mix " << c.mix);
        PathRig rig(c.rate, c.factor, static_cast<int>(lookahead), false);
        ASSERT_EQ(rig.osPathBlend, 0.0);
        const size_t latency = static_cast<size_t>(rig.path.latencySamples());
        const size_t dryDelay = latency - lookahead;
        for (size_t n = 0; n < x.size(); ++n)
        {
            const double g = 0.5 + gain[n];
            double out[2];
            rig.step(g, { x[n], 0.0 }, out, linearWet(c.makeup, c.mix));
            if (n < latency)
            {
                ASSERT_EQ(out[0], 0.0) << n;
                continue;
            }
            const double d = x[n - latency];
            const double gd = 0.5 + gain[n - dryDelay];
            if (c.mix == 0.0)
                ASSERT_EQ(out[0], d) << n;
            else
                ASSERT_NEAR(out[0], d + (gd * d * c.makeup - d) * c.mix, 1e-15) << n;
        }
    }
}

TEST(SignalPath, FactorOnePathIsTheSaturatedMixWithoutDelay)
{
    // Reference computed beside the path with its own colour channel: bit-identical, no delay,
    // and the gain used is the present sample's.
    const ColourTargets t = colourTargets(Mode::fet, 0.8, 12.0, 1.0);
    const WetParams wet = colouredWet(t, 1.5, 0.7);
    const std::vector<double> x = noise(3000, 23, 0.9);

    PathRig rig(48000.0, 1, 0);
    rig.setEmphasisDb(4.0);
    ColourChannel reference;
    reference.prepare(48000.0);
    reference.setEmphasis(4.0);

    for (size_t n = 0; n < x.size(); ++n)
    {
        const double gain = 0.5 + 0.4 * std::sin(0.01 * static_cast<double>(n));
        double out[2];
        rig.step(gain, { x[n], 0.0 }, out, wet);
        const double w = saturate(reference, x[n] * gain, wet.drive, wet.bias, wet.atanhBias);
        ASSERT_EQ(out[0], x[n] + (w * wet.makeupGain - x[n]) * wet.mixAmount) << n;
    }
}

TEST(SignalPath, GainModulationIsAlignedWithTheOversampledAudio)
{
    // A DC input under a gain that wobbles at 100 Hz: the output's wobble must come out as late
    // as the audio itself, i.e. delayed by the oversampler's low-frequency latency L (the gain
    // enters mid-chain, so the integer + fractional gain delay and the per-sub-sample
    // interpolation together have to make up the up-sampler's share). Holding each base gain
    // over its sub-samples instead of interpolating would shift it by a quarter sample.
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int factor : { 2, 4 })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << factor << "x");
            PathRig rig(rate, factor, 0);
            const double f = 100.0 / rate;
            const size_t warm = 4800;
            const size_t window = static_cast<size_t>(rate);  // 100 whole periods
            std::vector<double> gain(warm + window), y(warm + window);
            for (size_t n = 0; n < gain.size(); ++n)
            {
                gain[n] = 0.5 + 0.2 * std::sin(2.0 * dsp::pi * std::fmod(f * static_cast<double>(n), 1.0));
                double out[2];
                rig.step(gain[n], { 1.0, 1.0 }, out, linearWet());
                y[n] = out[0];
            }
            const std::complex<double> ratio = dftBin(y, warm, window, f) / dftBin(gain, warm, window, f);
            EXPECT_NEAR(-std::arg(ratio) / (2.0 * dsp::pi * f), oversamplerLatency(rig.path.oversamplers[0]), 0.002);
            EXPECT_NEAR(std::abs(ratio), 1.0, 1e-3);
        }
    }
}

TEST(SignalPath, FactorChangeKeepsTheGainInForce)
{
    // The path is linear with the colour off, so a run at gain 0.25 must be exactly 0.25 times
    // a run at gain 1, also across a change of factor. A gain ring or interpolation start left
    // at 1 by the reconfiguration would break the proportion right after the change.
    const std::vector<double> x = noise(1200, 31);
    for (bool osPath : { true, false })
    {
        for (int from : { 2, 4 })
        {
            const int to = 6 - from;
            SCOPED_TRACE(testing::Message() << from << "x to " << to << "x, " << (osPath ? "oversampled" : "direct"));
            PathRig quiet(48000.0, from, 0, osPath, 0.25);
            PathRig unity(48000.0, from, 0, osPath);
            std::vector<double> yq, yu;
            for (size_t n = 0; n < x.size(); ++n)
            {
                if (n == 600)
                {
                    quiet.osPathBlend = quiet.path.reconfigure(to, 0, quiet.colour, osPath);
                    unity.osPathBlend = unity.path.reconfigure(to, 0, unity.colour, osPath);
                    EXPECT_EQ(quiet.path.alignGain(), 0.25);  // the ring holds the gain in force
                }
                double out[2];
                quiet.step(0.25, { x[n], 0.0 }, out, linearWet());
                yq.push_back(out[0]);
                unity.step(1.0, { x[n], 0.0 }, out, linearWet());
                yu.push_back(out[0]);
            }
            for (size_t n = 0; n < x.size(); ++n)
                ASSERT_NEAR(yq[n], 0.25 * yu[n], 1e-12) << n;
        }
    }
}

TEST(SignalPath, OversampledColourAliasesLess)
{
    // FET colour at 20 dB of reduction (drive 3.5) on a 7 kHz tone: at 48 kHz every product lands
    // on a multiple of 1 kHz, and the bins that are not harmonics of 7 kHz hold only aliases.
    const double rate = 48000.0;
    const ColourTargets t = colourTargets(Mode::fet, 1.0, 20.0, 1.0);
    const size_t warm = 9600;
    const size_t window = 4800;
    std::vector<double> x(warm + window);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = 0.5 * std::sin(2.0 * dsp::pi * std::fmod(7000.0 / rate * static_cast<double>(n), 1.0));

    double aliasDb[5] = {};
    for (int factor : { 1, 2, 4 })
    {
        PathRig rig(rate, factor, 0);
        rig.setEmphasisDb(4.0);
        const std::vector<double> y = rig.run(x, 1.0, colouredWet(t));
        const double fundamental = std::abs(dftBin(y, warm, window, 7000.0 / rate));
        double power = 0.0;
        for (int k = 1; k <= 20; ++k)
            if (k % 7 != 0)
                power += std::norm(dftBin(y, warm, window, 1000.0 * k / rate));
        aliasDb[factor] = 10.0 * std::log10(power) - 20.0 * std::log10(fundamental);
    }
    SCOPED_TRACE(testing::Message() << "aliases " << aliasDb[1] << ", " << aliasDb[2] << ", " << aliasDb[4] << " dB");
    // Measured: 1x -30.8, 2x -73.0, 4x -124.5 dB re fundamental.
    EXPECT_LT(aliasDb[2], aliasDb[1] - 30.0);
    EXPECT_LT(aliasDb[4], aliasDb[2] - 30.0);
}

TEST(SignalPath, ResetClearsTheFiltersAndOptionallyTheLookahead)
{
    const ColourTargets t = colourTargets(Mode::variMu, 1.0, 10.0, 1.0);
    const std::vector<double> x = noise(2000, 41);  // longer than the line: every slot written
    const std::vector<double> silence(300, 0.0);
    for (bool clearLookahead : { true, false })
    {
        SCOPED_TRACE(clearLookahead);
        PathRig rig(48000.0, 4, 100);
        rig.setEmphasisDb(6.0);
        rig.run(x, 0.6, colouredWet(t));
        rig.path.resetOversamplingState(clearLookahead, rig.colour);
        EXPECT_EQ(rig.path.ringIndex, 0);
        EXPECT_EQ(rig.path.lookaheadWriteIndex, clearLookahead ? 0 : 2000 % 962);
        EXPECT_EQ(rig.path.previousInterpolatedGain, 1.0);
        for (double g : rig.path.gainRing)
            EXPECT_EQ(g, 1.0);

        const std::vector<double> y = rig.run(silence, 0.6, colouredWet(t));
        double early = 0.0, total = 0.0;
        for (size_t n = 0; n < y.size(); ++n)
        {
            total += std::abs(y[n]);
            if (n < 100)
                early += std::abs(y[n]);
        }
        if (clearLookahead)
            EXPECT_EQ(total, 0.0);  // no filter, ring or line memory left to ring on
        else
            EXPECT_GT(early, 1.0);  // the last 100 input samples were kept and still play
    }
}

TEST(SignalPath, ProcessingDoesNotAllocate)
{
    PathRig rig(48000.0, 4, 480);
    const WetParams wet = colouredWet(colourTargets(Mode::fet, 1.0, 6.0, 1.0));
    size_t allocations = 0;
    {
        test::ScopedAllocationCount counter;
        for (int n = 0; n < 2000; ++n)
        {
            double out[2];
            rig.step(0.7, { 0.3, -0.2 }, out, wet);
        }
        rig.osPathBlend = rig.path.reconfigure(2, 100, rig.colour, true);
        rig.path.resetOversamplingState(true, rig.colour);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(SignalPath, ABlendReachingOneInsideAChunkGivesWhatASplitChunkGives)
{
    // A blend that snaps to 1 partway through a chunk: those samples must come out as they do
    // when a block edge puts them in a chunk of their own, where the whole chunk is at 1. The
    // wet samples are made far smaller than the direct ones (a deep reduction), where
    // dr + (m - dr) * 1 loses m's low digits.
    constexpr int32_t count = 16, snapAt = 5;
    const std::vector<double> input = noise(count * 2, 41, 0.9);
    double gains[count], ones[count], zeros[count], blend[count];
    for (int32_t i = 0; i < count; ++i)
    {
        gains[i] = 1.0e-3;
        ones[i] = 1.0;
        zeros[i] = 0.0;
        blend[i] = i < snapAt ? 0.5 + 0.1 * i : 1.0;
    }
    const auto render = [&](std::initializer_list<int32_t> pieces) {
        SignalPath path;
        path.prepare(48000.0);
        ColourChannel colour[2];
        path.reconfigure(2, 0, colour, true);
        ColourChannel* channels[2] = { &colour[0], &colour[1] };
        std::vector<double> frames(input);
        int32_t done = 0;
        for (const int32_t n : pieces)
        {
            ChunkWet wet;
            wet.gain = gains + done;
            wet.makeup = ones + done;
            wet.mix = ones + done;
            wet.blend = blend + done;
            wet.drive = zeros + done;
            wet.bias = zeros + done;
            AlignedGains aligned;
            path.alignChunk(gains + done, n, aligned);
            path.wetChunk<2>(frames.data() + done * 2, n, wet, aligned, channels);
            path.advanceChunk(n, aligned);
            done += n;
        }
        return frames;
    };
    const std::vector<double> whole = render({ count });
    EXPECT_EQ(render({ snapAt, count - snapAt }), whole);
    EXPECT_EQ(render({ 3, 9, 4 }), whole);
}
