#include "engine/DspMath.h"
#include "engine/Oversampler.h"
#include "engine/WideLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

using namespace vesk;

namespace
{
/** Single DFT bin over a window of whole periods; frequency in cycles per sample. */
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

Oversampler makeOversampler(double baseRate, int factor)
{
    Oversampler os;
    os.prepare(baseRate);
    os.setFactor(factor);
    return os;
}

/** The wet path's skeleton: up to the oversampler's factor, a memoryless shaper on every
    sub-sample, back down. Factor 1 applies the shaper at the base rate. */
std::vector<double> roundTrip(Oversampler& os, const std::vector<double>& in,
                              const std::function<double(double)>& shaper)
{
    std::vector<double> out(in.size());
    for (size_t n = 0; n < in.size(); ++n)
    {
        const double x = in[n];
        if (os.factor == 1)
        {
            out[n] = shaper(x);
            continue;
        }
        const SubSamples u = upsample(os.stage1, x);
        if (os.factor == 2)
        {
            out[n] = downsample(os.stage1, shaper(u.first), shaper(u.second));
            continue;
        }
        const SubSamples a = upsample(os.stage2, u.first);
        const SubSamples b = upsample(os.stage2, u.second);
        const double v0 = downsample(os.stage2, shaper(a.first), shaper(a.second));
        const double v1 = downsample(os.stage2, shaper(b.first), shaper(b.second));
        out[n] = downsample(os.stage1, v0, v1);
    }
    return out;
}

double identity(double x) { return x; }

bool sameStage(const HalfBandStage& a, const HalfBandStage& b)
{
    // Field by field: every member is a double array or an int, so memcmp per member is exact.
    return std::memcmp(a.branchA, b.branchA, sizeof a.branchA) == 0
           && std::memcmp(a.branchB, b.branchB, sizeof a.branchB) == 0 && a.countA == b.countA
           && a.countB == b.countB && std::memcmp(&a.upA, &b.upA, sizeof a.upA) == 0
           && std::memcmp(&a.upB, &b.upB, sizeof a.upB) == 0
           && std::memcmp(&a.downA, &b.downA, sizeof a.downA) == 0
           && std::memcmp(&a.downB, &b.downB, sizeof a.downB) == 0;
}

bool sameOversampler(const Oversampler& a, const Oversampler& b)
{
    return a.factor == b.factor && sameStage(a.stage1, b.stage1) && sameStage(a.stage2, b.stage2);
}

std::vector<double> sine(double amp, double cyclesPerSample, size_t count)
{
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = amp * std::sin(2.0 * dsp::pi * std::fmod(cyclesPerSample * static_cast<double>(i), 1.0));
    return x;
}
} // namespace

TEST(Oversampler, StageLatenciesOfBothCoefficientSets)
{
    Oversampler low;
    low.prepare(48000.0);
    EXPECT_NEAR(stageLatency(low.stage1), 3.1827889460141487, 1e-14);
    EXPECT_NEAR(stageLatency(low.stage2), 2.215712561160561, 1e-14);
    EXPECT_EQ(low.stage1.countA, 4);
    EXPECT_EQ(low.stage2.countA, 2);

    Oversampler high;
    high.prepare(96000.0);
    EXPECT_NEAR(stageLatency(high.stage1), 2.215712561160561, 1e-14);

    const Oversampler fresh;
    EXPECT_EQ(fresh.factor, 1);
    EXPECT_EQ(stageLatency(fresh.stage1), 0.0);
    EXPECT_EQ(oversamplerLatency(fresh), 0.0);
}

TEST(Oversampler, ReportedLatencyFromAFreshInstance)
{
    // The processor's own latency query: construct, load, set the factor, round.
    struct Case
    {
        double rate;
        int requested;
        int factor;
        long latency;
    };
    const Case cases[] = {
        { 48000.0, 2, 2, 3 }, { 48000.0, 4, 4, 4 }, { 96000.0, 2, 2, 2 }, { 96000.0, 4, 4, 3 },
        { 44100.0, 2, 2, 3 }, { 44100.0, 4, 4, 4 }, { 79999.0, 2, 2, 3 }, { 80000.0, 2, 2, 2 },
        { 192000.0, 4, 4, 3 }, { 48000.0, 1, 1, 0 }, { 48000.0, 0, 1, 0 }, { 48000.0, 3, 2, 3 },
        { 48000.0, 8, 4, 4 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, factor " << c.requested);
        Oversampler os;
        os.prepare(c.rate);
        os.setFactor(c.requested);
        EXPECT_EQ(os.factor, c.factor);
        EXPECT_EQ(std::lround(oversamplerLatency(os)), c.latency);
    }
}

TEST(Oversampler, RoundTripIsUnityGainWithTheStatedLowFrequencyDelay)
{
    // Without a shaper, up and down form an allpass in the audio band: unit magnitude, and at
    // low frequencies a phase delay equal to the sum of the sections' (1 - a) / (1 + a).
    const size_t warm = 4800;
    const size_t window = 48000;
    for (double rate : { 48000.0, 96000.0 })
    {
        for (int factor : { 2, 4 })
        {
            for (double hz : { 100.0, 1000.0, 10000.0, 20000.0 })
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << factor << "x, tone " << hz);
                Oversampler os = makeOversampler(rate, factor);
                const double f = hz / rate;
                const std::vector<double> x = sine(1.0, f, warm + window);
                const std::vector<double> y = roundTrip(os, x, identity);
                const std::complex<double> in = dftBin(x, warm, window, f);
                const std::complex<double> out = dftBin(y, warm, window, f);
                EXPECT_NEAR(20.0 * std::log10(std::abs(out) / std::abs(in)), 0.0, 1e-4);
                if (hz == 100.0)
                {
                    const double delay = -std::arg(out / in) / (2.0 * dsp::pi * f);
                    EXPECT_NEAR(delay, oversamplerLatency(os), 0.01);
                }
            }
        }
    }
}

TEST(Oversampler, CrossCorrelationFindsTheReportedLatency)
{
    std::mt19937 rng(42);
    std::normal_distribution<double> dist(0.0, 0.1);
    std::vector<double> x(1 << 15);
    for (double& v : x)
        v = dist(rng);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int factor : { 2, 4 })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << factor << "x");
            Oversampler os = makeOversampler(rate, factor);
            const std::vector<double> y = roundTrip(os, x, identity);
            constexpr int maxLag = 16;
            double xc[maxLag] = {};
            int best = 0;
            for (int lag = 0; lag < maxLag; ++lag)
            {
                for (size_t n = static_cast<size_t>(lag); n < x.size(); ++n)
                    xc[lag] += y[n] * x[n - static_cast<size_t>(lag)];
                if (xc[lag] > xc[best])
                    best = lag;
            }
            ASSERT_GT(best, 0);
            ASSERT_LT(best, maxLag - 1);
            // Parabolic interpolation of the peak. Broadband noise weighs the upper band, where
            // the allpass delays more than at DC, so the peak lies a little beyond the figure.
            const double peak = best + 0.5 * (xc[best - 1] - xc[best + 1]) / (xc[best - 1] - 2.0 * xc[best] + xc[best + 1]);
            EXPECT_LE(std::abs(peak - static_cast<double>(std::lround(oversamplerLatency(os)))), 1.0);
        }
    }
}

TEST(Oversampler, UpsamplingRejectsImages)
{
    // A tone at f has images at fs - f in the 2x stream and at fs +- f and 2 fs - f in the 4x
    // stream. Measured: at least 104 dB at 48 kHz (worst at 20 kHz), 118 dB at 96 kHz.
    for (double rate : { 48000.0, 96000.0 })
    {
        for (double hz : { 1000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, tone " << hz);
            const size_t warm = 4800;
            const size_t window = 4800;  // whole periods of every tone and image below

            Oversampler os2 = makeOversampler(rate, 2);
            Oversampler os4 = makeOversampler(rate, 4);
            std::vector<double> up2, up4;
            const std::vector<double> x = sine(1.0, hz / rate, warm + window);
            for (double v : x)
            {
                const SubSamples u = upsample(os2.stage1, v);
                up2.push_back(u.first);
                up2.push_back(u.second);
                const SubSamples w = upsample(os4.stage1, v);
                const SubSamples a = upsample(os4.stage2, w.first);
                const SubSamples b = upsample(os4.stage2, w.second);
                for (double s : { a.first, a.second, b.first, b.second })
                    up4.push_back(s);
            }

            const double tone2 = std::abs(dftBin(up2, 2 * warm, 2 * window, hz / (2.0 * rate)));
            const double image2 = std::abs(dftBin(up2, 2 * warm, 2 * window, (rate - hz) / (2.0 * rate)));
            EXPECT_NEAR(tone2, 1.0, 1e-5);
            EXPECT_LT(20.0 * std::log10(image2 / tone2), -100.0);

            const double tone4 = std::abs(dftBin(up4, 4 * warm, 4 * window, hz / (4.0 * rate)));
            EXPECT_NEAR(tone4, 1.0, 1e-5);
            for (double image : { rate - hz, rate + hz, 2.0 * rate - hz })
            {
                const double level = std::abs(dftBin(up4, 4 * warm, 4 * window, image / (4.0 * rate)));
                EXPECT_LT(20.0 * std::log10(level / tone4), -100.0) << "image at " << image;
            }
        }
    }
}

TEST(Oversampler, SaturationAliasesFallWithTheFactor)
{
    // tanh(4x) on a 0.9 sine clips hard. At 48 kHz every product of a 5 or 7 kHz tone lands on a
    // multiple of 1 kHz; the bins that are not harmonics of the tone hold only aliases.
    // Measured alias power (dB re fundamental, 1..20 kHz):
    //   5 kHz: 1x -26.5, 2x -63.3, 4x -124.7;  7 kHz: 1x -19.0, 2x -41.2, 4x -92.7.
    const double rate = 48000.0;
    const size_t warm = 4800;
    const size_t window = 4800;
    auto shaper = [](double v) { return std::tanh(4.0 * v); };

    for (double tone : { 5000.0, 7000.0 })
    {
        double aliasDb[5] = {};
        double fundamental[5] = {};
        for (int factor : { 1, 2, 4 })
        {
            Oversampler os = makeOversampler(rate, factor);
            const std::vector<double> y = roundTrip(os, sine(0.9, tone / rate, warm + window), shaper);
            fundamental[factor] = std::abs(dftBin(y, warm, window, tone / rate));
            double power = 0.0;
            for (int k = 1; k <= 20; ++k)
            {
                const double hz = 1000.0 * k;
                if (std::fmod(hz, tone) == 0.0)
                    continue;
                power += std::norm(dftBin(y, warm, window, hz / rate));
            }
            aliasDb[factor] = 10.0 * std::log10(power / (fundamental[factor] * fundamental[factor]));
        }
        SCOPED_TRACE(testing::Message() << "tone " << tone << ": aliases " << aliasDb[1] << ", " << aliasDb[2]
                                        << ", " << aliasDb[4] << " dB");
        // The shaper is memoryless, so the band-limited tone keeps its fundamental at every factor.
        EXPECT_NEAR(fundamental[2] / fundamental[1], 1.0, 1e-3);
        EXPECT_NEAR(fundamental[4] / fundamental[1], 1.0, 1e-3);
        EXPECT_LT(aliasDb[2], aliasDb[1] - 20.0);
        EXPECT_LT(aliasDb[4], aliasDb[2] - 40.0);
    }
}

TEST(Oversampler, StatesClearOnlyWhenTheFactorChanges)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> noise(256);
    for (double& v : noise)
        v = dist(rng);

    Oversampler os = makeOversampler(48000.0, 2);
    roundTrip(os, noise, identity);

    Oversampler same = os;
    same.setFactor(2);  // no change: the memories must survive
    EXPECT_TRUE(sameOversampler(same, os));

    Oversampler changed = os;
    changed.setFactor(4);
    const Oversampler clean = makeOversampler(48000.0, 4);
    EXPECT_TRUE(sameOversampler(changed, clean));

    Oversampler reloaded = os;
    reloaded.prepare(48000.0);
    reloaded.setFactor(2);
    const Oversampler fresh2 = makeOversampler(48000.0, 2);
    EXPECT_TRUE(sameOversampler(reloaded, fresh2));
}

TEST(Oversampler, StereoBlockFormsMatchThePerSampleFormsInEveryWidth)
{
    // Both coefficient sets (4 and 2 sections per branch), blocks of uneven lengths so state
    // carries across calls, and the channels given different signals so a lane mix-up shows.
    // The reference form must give upsample / downsample bit for bit; the fast form must give
    // the same bits in its 2-lane and 4-lane forms.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    constexpr int total = 301;
    std::vector<double> in(2 * total);
    for (int i = 0; i < total; ++i)
    {
        in[static_cast<size_t>(2 * i)] = dist(rng);
        in[static_cast<size_t>(2 * i + 1)] = 0.3 * std::sin(0.05 * i);
    }
    const int blockLengths[] = { 1, 7, 32, 3, 64, 13 };

    /** Up, then down again, through block calls; returns the sub-samples followed by the output. */
    const auto runBlocks = [&](double baseRate, bool fast) {
        Oversampler os[2] = { makeOversampler(baseRate, 2), makeOversampler(baseRate, 2) };
        HalfBandStage* stages[2] = { &os[0].stage1, &os[1].stage1 };
        std::vector<double> sub(4 * total), out(2 * total);
        for (int start = 0, b = 0; start < total; ++b)
        {
            const int n = std::min(blockLengths[b % std::size(blockLengths)], total - start);
            upsampleBlock<2>(stages, in.data() + 2 * start, sub.data() + 4 * start, n, fast);
            downsampleBlock<2>(stages, sub.data() + 4 * start, out.data() + 2 * start, n, fast);
            start += n;
        }
        sub.insert(sub.end(), out.begin(), out.end());
        return sub;
    };
    const auto runPerSample = [&](double baseRate) {
        Oversampler os[2] = { makeOversampler(baseRate, 2), makeOversampler(baseRate, 2) };
        std::vector<double> sub(4 * total), out(2 * total);
        for (int i = 0; i < total; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const SubSamples u = upsample(os[c].stage1, in[static_cast<size_t>(2 * i + c)]);
                sub[static_cast<size_t>(4 * i + c)] = u.first;
                sub[static_cast<size_t>(4 * i + 2 + c)] = u.second;
            }
        for (int i = 0; i < total; ++i)
            for (int c = 0; c < 2; ++c)
                out[static_cast<size_t>(2 * i + c)] = downsample(os[c].stage1, sub[static_cast<size_t>(4 * i + c)],
                                                                 sub[static_cast<size_t>(4 * i + 2 + c)]);
        sub.insert(sub.end(), out.begin(), out.end());
        return sub;
    };
    const auto sameBits = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };

    const bool wideAvailable = allowWideLanes(true);
    for (double baseRate : { 48000.0, 96000.0 })
    {
        const std::vector<double> reference = runPerSample(baseRate);
        std::vector<double> fastForms[2];
        for (bool wide : { false, true })
        {
            if (allowWideLanes(wide) != wide)
                continue; // no AVX2 here: the 4-lane form does not run
            EXPECT_TRUE(sameBits(runBlocks(baseRate, false), reference)) << baseRate << " wide " << wide;
            fastForms[wide] = runBlocks(baseRate, true);
        }
        if (wideAvailable)
        {
            EXPECT_TRUE(sameBits(fastForms[0], fastForms[1])) << baseRate;
        }
        // The fast form differs from the reference form only in the last bits.
        double largest = 0.0;
        for (size_t j = 0; j < reference.size(); ++j)
            largest = std::max(largest, std::fabs(fastForms[0][j] - reference[j]));
        EXPECT_LT(largest, 1e-14) << baseRate;
    }
    allowWideLanes(true);
}
