// Behaviour of the five envelope models, measured through their public interface: static curves,
// attack and release time constants from level steps, the CLEAN peak hold, hand-over of the
// reduction between modes and a randomised sweep for sign and finiteness.

#include "engine/CleanModel.h"
#include "engine/Curves.h"
#include "engine/DspMath.h"
#include "engine/FetModel.h"
#include "engine/LoopModel.h"
#include "engine/OptoModel.h"
#include "engine/WideLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vesk
{
namespace
{
constexpr int clean = 0;
constexpr int bus = 1;
constexpr int fet = 2;
constexpr int opto = 3;
constexpr int variMu = 4;
constexpr int numModes = 5;
constexpr int controlInterval = 32;
constexpr double silenceDb = -120.0;

const char* modeName(int mode)
{
    static const char* const names[] = { "CLEAN", "BUS", "FET", "OPTO", "VARI_MU" };
    return names[mode];
}

std::unique_ptr<EnvelopeModel> makeModel(int mode)
{
    switch (mode)
    {
        case clean: return std::make_unique<CleanModel>();
        case bus: return std::make_unique<LoopModel>(Mode::bus);
        case fet: return std::make_unique<FetModel>();
        case opto: return std::make_unique<OptoModel>();
        default: return std::make_unique<LoopModel>(Mode::variMu);
    }
}

ModelParams makeParams(double thresholdDb, double ratio, double kneeDb, double attackMs = 10.0,
                       double releaseMs = 120.0, bool autoRelease = false)
{
    ModelParams p;
    p.thresholdDb = thresholdDb;
    p.ratio = ratio;
    p.kneeDb = kneeDb;
    p.attackMs = attackMs;
    p.releaseMs = releaseMs;
    p.autoRelease = autoRelease;
    return p;
}

std::unique_ptr<EnvelopeModel> makePrepared(int mode, const ModelParams& p, double sampleRate = 44100.0)
{
    auto model = makeModel(mode);
    model->setParameters(p);
    model->prepare(sampleRate);
    return model;
}

/** Runs a model the way the engine does: chunks that never cross the 32-sample control grid,
    with the model's control tick at the start of every grid interval. */
class Driver
{
public:
    explicit Driver(EnvelopeModel& m) : model(m) {}

    /** Feeds a constant level for a number of samples; appends the gains to trace when given and
        returns the last gain. */
    double feed(double levelDb, int samples, std::vector<double>* trace = nullptr)
    {
        double last = 0.0;
        double levels[controlInterval];
        double gains[controlInterval];
        std::fill(levels, levels + controlInterval, levelDb);
        while (samples > 0)
        {
            if (countdown == controlInterval)
                model.controlTick();
            const int chunk = std::min(countdown, samples);
            model.process(levels, gains, chunk);
            if (trace != nullptr)
                trace->insert(trace->end(), gains, gains + chunk);
            last = gains[chunk - 1];
            samples -= chunk;
            countdown -= chunk;
            if (countdown == 0)
                countdown = controlInterval;
        }
        return last;
    }

private:
    EnvelopeModel& model;
    int countdown = controlInterval;
};

int secondsToSamples(double seconds, double sampleRate)
{
    return static_cast<int>(std::lround(seconds * sampleRate));
}

/** Corrected threshold and knee the mode's curve works with. */
CurveParams correctedCurve(int mode, const ModelParams& p)
{
    return effectiveCurve(modeFromIndex(mode), p.thresholdDb, p.ratio, p.kneeDb);
}

class EnvelopeModes : public ::testing::TestWithParam<int>
{
};

std::string modeTestName(const ::testing::TestParamInfo<int>& info)
{
    return modeName(info.param);
}

// ------------------------------------------------------------------------------------------------
// Static curve

TEST_P(EnvelopeModes, RatioOneNeverReduces)
{
    const int mode = GetParam();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> level(silenceDb, 24.0);
    for (double kneeDb : { 0.0, 6.0, 24.0 })
    {
        auto model = makePrepared(mode, makeParams(-60.0, 1.0, kneeDb, 0.02, 5.0));
        Driver driver(*model);
        for (int segment = 0; segment < 200; ++segment)
        {
            const double levelDb = segment % 3 == 0 ? 24.0 : level(rng);
            std::vector<double> trace;
            driver.feed(levelDb, 97, &trace);
            EXPECT_EQ(model->staticGain(levelDb), 0.0) << "knee " << kneeDb << " level " << levelDb;
            for (double g : trace)
                ASSERT_EQ(g, 0.0) << "knee " << kneeDb << " level " << levelDb;
        }
    }
}

TEST_P(EnvelopeModes, HardKneeStartsExactlyAtTheCorrectedThreshold)
{
    // BUS and FET move the threshold by ratio, so the level is placed at the curve's own
    // threshold; just above it the model must compress.
    const int mode = GetParam();
    for (double thresholdDb : { -60.0, -18.0, 0.0 })
    {
        for (double ratio : { 1.5, 4.0, 8.0, 30.0, 100.0 })
        {
            const ModelParams p = makeParams(thresholdDb, ratio, 0.0, 0.02);
            const double atThreshold = correctedCurve(mode, p).thresholdDb;
            auto model = makePrepared(mode, p);
            Driver driver(*model);
            std::vector<double> trace;
            driver.feed(atThreshold, 4410, &trace);
            EXPECT_EQ(model->staticGain(atThreshold), 0.0) << "T " << thresholdDb << " R " << ratio;
            EXPECT_EQ(*std::min_element(trace.begin(), trace.end()), 0.0) << "T " << thresholdDb << " R " << ratio;

            EXPECT_LT(model->staticGain(atThreshold + 0.5), 0.0) << "T " << thresholdDb << " R " << ratio;
            EXPECT_LT(driver.feed(atThreshold + 0.5, 4410), 0.0) << "T " << thresholdDb << " R " << ratio;
        }
    }
}

TEST_P(EnvelopeModes, SettledReductionMatchesStaticGain)
{
    struct Case
    {
        double thresholdDb, ratio, kneeDb, levelDb;
        bool autoRelease;
    };
    const Case cases[] = {
        { -18.0, 4.0, 6.0, -18.0, false },  // centre of the knee
        { -18.0, 4.0, 6.0, -6.0, true },    // above the knee
        { -30.0, 2.0, 0.0, -10.0, false },
        { -40.0, 8.0, 12.0, -45.0, true },  // lower part of a wide knee
        { -60.0, 100.0, 24.0, 24.0, false },  // deepest reduction (OPTO stops at 40 dB)
        { 0.0, 20.0, 3.0, 24.0, true },
        { -24.0, 1.3, 24.0, -20.0, false },
    };
    const int mode = GetParam();
    const double sampleRate = 48000.0;
    // The slow OPTO component attacks with a 2 s time constant; the others settle in well under 2 s.
    const double settleSeconds = mode == opto ? 40.0 : 2.0;
    const double toleranceDb = mode == opto ? 1.0e-5 : 1.0e-7;
    for (const Case& c : cases)
    {
        auto model = makePrepared(mode, makeParams(c.thresholdDb, c.ratio, c.kneeDb, 10.0, 120.0, c.autoRelease),
                                  sampleRate);
        Driver driver(*model);
        const double settled = driver.feed(c.levelDb, secondsToSamples(settleSeconds, sampleRate));
        const double expected = model->staticGain(c.levelDb);
        EXPECT_LE(expected, 0.0);
        EXPECT_NEAR(settled, expected, toleranceDb) << "T " << c.thresholdDb << " R " << c.ratio << " W " << c.kneeDb
                                                    << " L " << c.levelDb;
    }
}

TEST_P(EnvelopeModes, KneeWidthAndAsymptoteFollowTheModeCorrection)
{
    // Measured in the input domain, every model's knee runs from its first reduction to the point
    // where the curve joins the line of slope 1/R - 1 through the corrected threshold; its width
    // is the mode-corrected knee (the feedback models divide by s/2 + 1 internally, which places
    // the knee asymmetrically but keeps its input width).
    // BUS between its ratio nodes 4 and 10 interpolates on a log-ratio axis: at ratio 8 the
    // threshold offset is -2 + 2 t and the knee factor 6 - 3.5 t with t = ln 2 / ln 2.5.
    const double t8 = std::log(2.0) / std::log(2.5);
    struct Case
    {
        double ratio, kneeDb;
        double widthDb[numModes];  // CLEAN, BUS, FET, OPTO, VARI-MU
        double thresholdShiftDb[numModes];
    };
    const Case cases[] = {
        { 4.0, 6.0, { 6.0, 6.0, 2.5, 10.0, 24.0 }, { 0.0, -2.0, 0.0, 0.0, 0.0 } },
        { 2.0, 6.0, { 6.0, 12.0, 2.5, 10.0, 24.0 }, { 0.0, -4.0, 0.0, 0.0, 0.0 } },
        { 8.0, 12.0, { 12.0, 2.0 * (6.0 - 3.5 * t8), 4.0, 20.0, 36.0 }, { 0.0, -2.0 + 2.0 * t8, 4.0, 0.0, 0.0 } },
        { 4.0, 24.0, { 24.0, 24.0, 10.0, 36.0, 36.0 }, { 0.0, -2.0, 0.0, 0.0, 0.0 } },
    };
    const int mode = GetParam();
    const double thresholdDb = -30.0;
    for (const Case& c : cases)
    {
        const double width = c.widthDb[mode];
        const double corrected = thresholdDb + c.thresholdShiftDb[mode];
        // Feed-forward CLEAN centres its knee on the threshold; a feedback knee of width W starts
        // W / (R + 1) below it.
        const double lowerEdge = mode == clean ? corrected - width / 2.0 : corrected - width / (c.ratio + 1.0);
        const double upperEdge = lowerEdge + width;

        auto model = makePrepared(mode, makeParams(thresholdDb, c.ratio, c.kneeDb));
        double lo = -100.0, hi = 0.0;
        for (int i = 0; i < 60; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (model->staticGain(mid) < 0.0 ? hi : lo) = mid;
        }
        const std::string where = std::string(" R ") + std::to_string(c.ratio) + " W " + std::to_string(c.kneeDb);
        EXPECT_NEAR(hi, lowerEdge, 1.0e-3) << where;

        // Float arithmetic in CLEAN limits the agreement with the line.
        const double lineTolerance = mode == clean ? 1.0e-4 : 1.0e-9;
        const auto line = [&](double levelDb) { return (1.0 / c.ratio - 1.0) * (levelDb - corrected); };
        for (double above : { 0.01, 3.0, 15.0 })
            EXPECT_NEAR(model->staticGain(upperEdge + above), line(upperEdge + above), lineTolerance) << where;
        // Inside the knee the curve lies below the line it joins (it starts reducing earlier).
        EXPECT_LT(model->staticGain(upperEdge - 0.3), line(upperEdge - 0.3) - 1.0e-5) << where;
    }
}

// ------------------------------------------------------------------------------------------------
// Attack

struct AttackCase
{
    int mode;
    double attackMs;
    double sampleRate;
};

/** Time constant in samples of the distance to the final reduction after a level step, from
    the ratio of the distances at the first sample and about one time constant later. */
double measureAttackSamples(EnvelopeModel& model, double levelDb, double expectedSamples)
{
    Driver driver(model);
    const double target = model.staticGain(levelDb);
    const int span = std::max(1, static_cast<int>(std::lround(expectedSamples)));
    std::vector<double> trace;
    driver.feed(levelDb, span + 1, &trace);
    const double first = trace[0] - target;
    const double later = trace[static_cast<size_t>(span)] - target;
    return span / std::log(first / later);
}

TEST(EnvelopeAttack, StepTimeConstantsFollowEachModeLaw)
{
    // Ratio 4, hard knee, a step 20 dB over the threshold: above the knee the feedback solution
    // shrinks the distance to the target by a constant factor per sample, so the law is exact.
    const double ratio = 4.0;
    const AttackCase cases[] = {
        { clean, 0.02, 44100.0 }, { clean, 10.0, 44100.0 }, { clean, 250.0, 96000.0 },
        { bus, 0.02, 44100.0 },   { bus, 10.0, 96000.0 },   { bus, 250.0, 44100.0 },
        { variMu, 1.0, 48000.0 }, { variMu, 60.0, 44100.0 },
        { fet, 0.02, 192000.0 },  { fet, 10.0, 44100.0 },   { fet, 250.0, 96000.0 },
    };
    for (const AttackCase& c : cases)
    {
        double seconds = 0.0;
        switch (c.mode)
        {
            case clean: seconds = c.attackMs * 0.001; break;
            // Loop models: base attackMs * 2 sqrt(R), shortened by the loop gain R.
            case bus:
            case variMu: seconds = c.attackMs * 0.001 * 2.0 * std::sqrt(ratio) / ratio; break;
            // FET: 80 us at 0.02 ms, growing with the 0.6 power of the control, shortened by R.
            default: seconds = std::pow(c.attackMs / 0.02, 0.6) * 80.0e-6 / ratio; break;
        }
        const double expected = seconds * c.sampleRate;
        auto model = makePrepared(c.mode, makeParams(-40.0, ratio, 0.0, c.attackMs), c.sampleRate);
        const double measured = measureAttackSamples(*model, -20.0, expected);
        EXPECT_NEAR(measured / expected, 1.0, 1.0e-6)
            << modeName(c.mode) << " attack " << c.attackMs << " ms at " << c.sampleRate << " Hz";
    }
}

TEST(EnvelopeAttack, FetCompressesTheAttackControl)
{
    // Before the loop factor: 0.02 ms acts as 80 us, 10 ms as about 3.3 ms, 250 ms as about 23 ms.
    struct Case
    {
        double attackMs, expectedSeconds, relativeTolerance;
    };
    const Case cases[] = { { 0.02, 80.0e-6, 1.0e-6 }, { 10.0, 3.3e-3, 0.015 }, { 250.0, 23.0e-3, 0.01 } };
    const double sampleRate = 96000.0;
    for (double ratio : { 2.0, 4.0, 10.0 })
    {
        for (const Case& c : cases)
        {
            auto model = makePrepared(fet, makeParams(-40.0, ratio, 0.0, c.attackMs), sampleRate);
            const double correctedThreshold = effectiveCurve(modeFromIndex(fet), -40.0, ratio, 0.0).thresholdDb;
            const double samples = c.expectedSeconds / ratio * sampleRate;
            const double beforeLoop = measureAttackSamples(*model, correctedThreshold + 20.0, samples) / sampleRate * ratio;
            EXPECT_NEAR(beforeLoop / c.expectedSeconds, 1.0, c.relativeTolerance)
                << "attack " << c.attackMs << " ms, ratio " << ratio;
        }
    }
}

TEST(EnvelopeAttack, OptoFollowsThreeWeightedComponentsAndAttacksDeepTargetsFaster)
{
    // The reduction's excess is 0.8 fast + 0.15 mid + 0.05 slow. From rest at a constant target b
    // each component closes a fixed share of its distance per sample: the fast one with
    // exp(-(min(b, 1) + 1) / (A fs)), A = sqrt(attackMs / 10) * 10 ms, the mid one with a time
    // of max(30 ms, 4 A), the slow one with 2 s.
    const double sampleRate = 44100.0;
    const double thresholdDb = -40.0;
    const double ratio = 4.0;
    double deepestSamples63 = 0.0;
    double shallowSamples63 = 0.0;
    for (double attackMs : { 0.5, 10.0, 200.0 })
    {
        for (double levelDb : { -39.0, -36.0, -20.0, 0.0 })
        {
            auto model = makePrepared(opto, makeParams(thresholdDb, ratio, 0.0, attackMs), sampleRate);
            const double b = dsp::excess(-model->staticGain(levelDb));
            const double a = std::sqrt(attackMs / 10.0) * 0.01;
            const double fastPole = std::exp(-(std::min(b, 1.0) + 1.0) / (a * sampleRate));
            const double midPole = std::exp(-1.0 / (std::max(0.03, 4.0 * a) * sampleRate));
            const double slowPole = std::exp(-1.0 / (2.0 * sampleRate));

            const int samples = secondsToSamples(0.5, sampleRate);
            std::vector<double> trace;
            Driver(*model).feed(levelDb, samples, &trace);
            int samples63 = -1;
            for (int n = 0; n < samples; ++n)
            {
                const double k = n + 1.0;
                const double expected = b * (0.8 * (1.0 - std::pow(fastPole, k)) + 0.15 * (1.0 - std::pow(midPole, k))
                                             + 0.05 * (1.0 - std::pow(slowPole, k)));
                const double measured = dsp::excess(-trace[static_cast<size_t>(n)]);
                ASSERT_NEAR(measured, expected, 1.0e-9 * std::max(1.0, b))
                    << "attack " << attackMs << " level " << levelDb << " sample " << n;
                if (samples63 < 0 && measured >= (1.0 - std::exp(-1.0)) * b)
                    samples63 = n + 1;
            }
            if (attackMs == 10.0 && levelDb == 0.0)
                deepestSamples63 = samples63;
            if (attackMs == 10.0 && levelDb == -39.0)
                shallowSamples63 = samples63;
        }
    }
    // A target above 6 dB (b >= 1) doubles the fast rate; a 0.75 dB target barely speeds it up.
    EXPECT_GT(shallowSamples63, 1.7 * deepestSamples63);
}

// ------------------------------------------------------------------------------------------------
// Release

TEST(EnvelopeRelease, ReleaseAfterALongReductionFollowsTheReleaseTime)
{
    // After a long steady reduction the memories have caught up, so the first release step is the
    // plain decay: exp(-1 / (time * fs)) of the reduction in dB, or of the linear excess in FET.
    struct Case
    {
        int mode;
        bool autoRelease;
        double releaseMs;
        double expectedSeconds;
    };
    const Case cases[] = {
        { clean, false, 120.0, 0.12 },  { clean, true, 120.0, 0.12 },
        { bus, false, 300.0, 0.3 },     { bus, true, 40.0, 0.3525 },  { bus, true, 2500.0, 0.3525 },
        { fet, false, 200.0, 0.21 },    { fet, true, 200.0, 0.28 },
        { variMu, false, 500.0, 0.5 },  { variMu, true, 500.0, 0.5 }, { variMu, true, 5.0, 0.005 },
    };
    const double sampleRate = 44100.0;
    for (const Case& c : cases)
    {
        auto model = makePrepared(c.mode, makeParams(-40.0, 4.0, 0.0, 1.0, c.releaseMs, c.autoRelease), sampleRate);
        Driver driver(*model);
        // 30 s: many times the longest memory tracking time (VARI-MU auto: 2.27 s at 500 ms).
        const double held = -driver.feed(-20.0, secondsToSamples(30.0, sampleRate));
        ASSERT_NEAR(held, -model->staticGain(-20.0), 1.0e-9);
        std::vector<double> trace;
        driver.feed(silenceDb, secondsToSamples(0.01, sampleRate), &trace);

        // The first sample whose reduction is lower than the one before starts the release
        // (CLEAN first holds its peak for 2.5 to 5 ms).
        double before = held;
        double after = held;
        for (double g : trace)
        {
            if (-g < before)
            {
                after = -g;
                break;
            }
            before = -g;
        }
        ASSERT_LT(after, before) << modeName(c.mode);
        const double ratio = c.mode == fet ? dsp::excess(after) / dsp::excess(before) : after / before;
        const double measuredSeconds = -1.0 / (std::log(ratio) * sampleRate);
        EXPECT_NEAR(measuredSeconds / c.expectedSeconds, 1.0, 1.0e-4)
            << modeName(c.mode) << (c.autoRelease ? " auto" : "") << " release " << c.releaseMs;
    }
}

TEST(EnvelopeRelease, BusManualReleaseDecaysGeometricallyToZero)
{
    // The implicit feedback release: with the input silent the gain falls by exp(-1/(r fs)) per
    // sample all the way, and ends at exactly 0 dB.
    const double sampleRate = 48000.0;
    const double releaseMs = 80.0;
    auto model = makePrepared(bus, makeParams(-40.0, 4.0, 0.0, 1.0, releaseMs), sampleRate);
    Driver driver(*model);
    driver.feed(-10.0, secondsToSamples(0.5, sampleRate));
    std::vector<double> trace;
    driver.feed(silenceDb, secondsToSamples(3.0, sampleRate), &trace);
    const double pole = std::exp(-1.0 / (releaseMs * 0.001 * sampleRate));
    for (size_t n = 1; n < 2000; ++n)
        ASSERT_NEAR(trace[n] / trace[n - 1], pole, 1.0e-12) << n;
    EXPECT_EQ(trace.back(), 0.0);
}

TEST(EnvelopeRelease, BusAutoReleaseIgnoresTheReleaseControl)
{
    const double sampleRate = 44100.0;
    const auto run = [&](double releaseMs, bool autoRelease) {
        auto model = makePrepared(bus, makeParams(-30.0, 4.0, 6.0, 3.0, releaseMs, autoRelease), sampleRate);
        Driver driver(*model);
        std::vector<double> trace;
        for (int burst = 0; burst < 6; ++burst)
        {
            driver.feed(-6.0, 300 + 1500 * burst, &trace);
            driver.feed(-50.0, 4000, &trace);
        }
        driver.feed(silenceDb, secondsToSamples(2.0, sampleRate), &trace);
        return trace;
    };
    const std::vector<double> reference = run(120.0, true);
    EXPECT_EQ(run(5.0, true), reference);
    EXPECT_EQ(run(2500.0, true), reference);
    EXPECT_NE(run(120.0, false), reference);
    EXPECT_LT(*std::min_element(reference.begin(), reference.end()), -10.0);
}

TEST(EnvelopeRelease, MemoryModelsReleaseShortBurstsFaster)
{
    // Same depth (fast attack, the static reduction is reached within a millisecond) held for
    // 20 ms or for 10 s: models with a release memory release the burst sooner; CLEAN and BUS
    // without auto release have none and release both identically.
    struct Case
    {
        int mode;
        bool autoRelease;
        bool programmeDependent;
    };
    const Case cases[] = {
        { clean, false, false }, { clean, true, true },   { bus, false, false },   { bus, true, true },
        { fet, false, true },    { fet, true, true },     { opto, false, true },   { opto, true, true },
        { variMu, false, true }, { variMu, true, true },
    };
    const double sampleRate = 44100.0;
    const auto halfReleaseSamples = [&](const Case& c, int holdSamples) {
        auto model = makePrepared(c.mode, makeParams(-40.0, 4.0, 0.0, 0.02, 200.0, c.autoRelease), sampleRate);
        Driver driver(*model);
        const double startDb = -driver.feed(-20.0, holdSamples);
        std::vector<double> trace;
        driver.feed(silenceDb, secondsToSamples(20.0, sampleRate), &trace);
        for (size_t n = 0; n < trace.size(); ++n)
            if (-trace[n] <= 0.5 * startDb)
                return static_cast<double>(n);
        return static_cast<double>(trace.size());
    };
    for (const Case& c : cases)
    {
        // 880 and 440000 samples (20 ms, 10 s) are whole multiples of CLEAN's 110-sample hold
        // window, so its hold phase is the same in both runs.
        const double afterBurst = halfReleaseSamples(c, 880);
        const double afterLong = halfReleaseSamples(c, 440000);
        const std::string what = std::string(modeName(c.mode)) + (c.autoRelease ? " auto" : "");
        if (c.programmeDependent)
            EXPECT_LT(afterBurst, 0.8 * afterLong) << what << ": " << afterBurst << " vs " << afterLong;
        else
            EXPECT_EQ(afterBurst, afterLong) << what;
    }
}

TEST(EnvelopeRelease, OptoReleasesLongReductionsMoreSlowly)
{
    // A 6 dB target (excess 1) held for 300 ms charges the fast and mid light fully but the slow
    // light (2 s attack) only to about 0.14; held for 20 s the slow light reaches 1 as well.
    // The slow light then holds its weight of the reduction and stretches the mid release time
    // by slow / (slow + 1) * 1.5 + 1 (4 + 1 with auto release): 1.18 vs 1.75 times, or 1.49 vs
    // 3 times with auto release, so the long reduction takes much longer to let go.
    const double sampleRate = 44100.0;
    const auto releaseSeconds = [&](bool autoRelease, double holdSeconds, double* startDb) {
        auto model = makePrepared(opto, makeParams(-40.0, 4.0, 0.0, 0.02, 120.0, autoRelease), sampleRate);
        Driver driver(*model);
        *startDb = -driver.feed(-32.0, secondsToSamples(holdSeconds, sampleRate));
        std::vector<double> trace;
        driver.feed(silenceDb, secondsToSamples(30.0, sampleRate), &trace);
        for (size_t n = 0; n < trace.size(); ++n)
            if (trace[n] > -0.5)
                return static_cast<double>(n) / sampleRate;
        return 30.0;
    };
    double depth[4];
    const double manualBurst = releaseSeconds(false, 0.3, &depth[0]);
    const double manualLong = releaseSeconds(false, 20.0, &depth[1]);
    const double autoBurst = releaseSeconds(true, 0.3, &depth[2]);
    const double autoLong = releaseSeconds(true, 20.0, &depth[3]);
    // The same depth in all four runs, short by the slow light's share after the burst
    // (weight 0.05, or 0.08 with auto release, of the 86 % still missing): at most 0.35 dB.
    for (double d : depth)
        EXPECT_NEAR(d, 6.0, 0.35);
    EXPECT_GT(manualLong, 2.0 * manualBurst) << manualLong << " vs " << manualBurst;
    EXPECT_GT(autoLong, 2.0 * autoBurst) << autoLong << " vs " << autoBurst;
    EXPECT_GT(autoLong / autoBurst, manualLong / manualBurst);
}

TEST(EnvelopeRelease, OptoMidReleaseStretchesWithTheSlowLight)
{
    // Some time into the release only the mid light (weight 0.15, released with
    // (slow / (slow + 1) * stretch + 1) * 0.96 s * sqrt(release / 120 ms)) and the slow light
    // (15 s release, its weight 0.05 or 0.08 with auto release) remain. The slow light follows
    // its own law (2 s attack, 15 s release), so subtracting it leaves the mid light, whose
    // release time is measured over 100 ms.
    const double sampleRate = 44100.0;
    const double releaseMs = 5.0;
    const double midBase = 0.96 * std::sqrt(releaseMs / 120.0);
    const double slowAttack = dsp::onePole(2.0, sampleRate);
    const double slowRelease = dsp::onePole(15.0, sampleRate);
    struct Case
    {
        bool autoRelease;
        double holdSeconds;
    };
    const Case cases[] = { { false, 0.3 }, { false, 20.0 }, { true, 0.3 }, { true, 20.0 } };
    double midTimes[4];
    for (int i = 0; i < 4; ++i)
    {
        const Case& c = cases[i];
        auto model = makePrepared(opto, makeParams(-40.0, 4.0, 0.0, 0.02, releaseMs, c.autoRelease), sampleRate);
        const double levelDb = -32.0;  // 6 dB of reduction: excess about 1
        const double b = dsp::excess(-model->staticGain(levelDb));
        const int holdSamples = secondsToSamples(c.holdSeconds, sampleRate);
        Driver driver(*model);
        driver.feed(levelDb, holdSamples);
        std::vector<double> trace;
        driver.feed(silenceDb, secondsToSamples(10.0, sampleRate), &trace);
        const auto excessAt = [&](double seconds) {
            return dsp::excess(-trace[static_cast<size_t>(secondsToSamples(seconds, sampleRate))]);
        };
        const auto slowAt = [&](double seconds) {
            const double charged = b * (1.0 - std::pow(1.0 - slowAttack, holdSamples));
            return charged * std::pow(1.0 - slowRelease, secondsToSamples(seconds, sampleRate) + 1);
        };

        // From 0.4 s on the fast light (30 ms release) is gone; what the slow light leaves is mid.
        const double slowWeight = c.autoRelease ? 0.08 : 0.05;
        const auto midAt = [&](double seconds) { return excessAt(seconds) - slowWeight * slowAt(seconds); };
        const double t0 = 0.4, step = 0.1;
        const double measured = step / std::log(midAt(t0) / midAt(t0 + step));
        const double slow = slowAt(t0 + 0.5 * step);
        const double expected = (slow / (slow + 1.0) * (c.autoRelease ? 4.0 : 1.5) + 1.0) * midBase;
        // The stretch follows the slow light in 32-sample steps and drifts with it by about 0.3 %
        // across the window.
        EXPECT_NEAR(measured / expected, 1.0, 0.005) << (c.autoRelease ? "auto " : "") << c.holdSeconds << " s";
        midTimes[i] = measured;

        // Late in the tail only the slow light is left: its weight shows directly.
        EXPECT_NEAR(excessAt(9.0) / slowAt(9.0), c.autoRelease ? 0.08 : 0.05, 1.0e-4);
    }
    EXPECT_GT(midTimes[1], 1.3 * midTimes[0]);
    EXPECT_GT(midTimes[3], 1.6 * midTimes[2]);
}

TEST_P(EnvelopeModes, ReleaseToALowerTargetSettlesWithoutUndershoot)
{
    // From 22.5 dB down to an 11.25 dB target: the reduction falls monotonically onto the new
    // static value and never dips below it.
    const int mode = GetParam();
    for (bool autoRelease : { false, true })
    {
        for (double kneeDb : { 0.0, 6.0 })
        {
            // A low rate keeps the long OPTO run short; every time constant scales with it.
            const double sampleRate = 16000.0;
            auto model = makePrepared(mode, makeParams(-40.0, 4.0, kneeDb, 1.0, 50.0, autoRelease), sampleRate);
            Driver driver(*model);
            driver.feed(-10.0, secondsToSamples(1.0, sampleRate));
            const double targetDb = model->staticGain(-25.0);
            std::vector<double> trace;
            // The slow OPTO light releases with 15 s: its last 1e-6 dB take about 14 time constants.
            driver.feed(-25.0, secondsToSamples(mode == opto ? 240.0 : 5.0, sampleRate), &trace);
            for (size_t n = 1; n < trace.size(); ++n)
            {
                ASSERT_GE(trace[n], trace[n - 1]) << "sample " << n << " knee " << kneeDb << " auto " << autoRelease;
                ASSERT_LE(trace[n], targetDb + 1.0e-9) << "sample " << n << " knee " << kneeDb << " auto " << autoRelease;
            }
            EXPECT_NEAR(trace.back(), targetDb, 1.0e-6) << "knee " << kneeDb << " auto " << autoRelease;
        }
    }
}

TEST(EnvelopeRelease, MemoryTracksTheReductionWithItsTime)
{
    // saveState reports the memory part of a steady reduction. From an empty memory it closes a
    // fixed share period / trackTime of its distance per sample (dB, linear excess in FET);
    // models without a memory report none. OPTO keeps its memory in its light components instead.
    constexpr double r = 0.2;  // release control 200 ms
    struct Case
    {
        int mode;
        bool autoRelease;
        double trackSeconds;  // 0: no memory
        double releaseSeconds = r;
    };
    const Case cases[] = {
        { clean, false, 0.0 },   { clean, true, 2.0 * r },
        { bus, false, 0.0 },     { bus, true, 0.619 },
        { fet, false, std::min(0.35, 7.0 * r) }, { fet, true, std::min(0.4, 8.0 * r) },
        { variMu, false, 0.909 * r }, { variMu, true, 1.818 * r },
        // At 2.5 s the slow memory's 4.545 r is capped at 4 s, which then tracks ahead of the
        // fast memory's 1.818 r = 4.5 s and is the memory reported.
        { variMu, true, 4.0, 2.5 },
    };
    const double sampleRate = 48000.0;
    for (const Case& c : cases)
    {
        const int mode = c.mode;
        auto model = makePrepared(mode, makeParams(-40.0, 4.0, 0.0, 0.02, c.releaseSeconds * 1000.0, c.autoRelease), sampleRate);
        Driver driver(*model);
        const double levelDb = -16.0;
        const double reductionDb = -model->staticGain(levelDb);
        const auto lagAfter = [&](int samples) {
            driver.feed(levelDb, samples);
            const double memoryDb = model->saveState().memoryDb;
            return mode == fet ? dsp::excess(reductionDb) - dsp::excess(memoryDb) : reductionDb - memoryDb;
        };
        const int first = 480;  // 10 ms: the 20 us attack has long settled
        const double lag0 = lagAfter(first);
        if (c.trackSeconds == 0.0)
        {
            EXPECT_EQ(model->saveState().memoryDb, 0.0) << modeName(mode) << " auto " << c.autoRelease;
            continue;
        }
        const int span = secondsToSamples(c.trackSeconds, sampleRate);
        const double lag1 = lagAfter(span);
        const double measuredSeconds = -span / (std::log(lag1 / lag0) * sampleRate);
        // Per sample the lag shrinks by 1 - 1/(track * fs), which is exp(-1/(track * fs)) to
        // second order: well within 1e-4 for tracking times of many samples.
        EXPECT_NEAR(measuredSeconds / c.trackSeconds, 1.0, 1.0e-4)
            << modeName(mode) << " auto " << c.autoRelease << " release " << c.releaseSeconds;
    }
}

// ------------------------------------------------------------------------------------------------
// CLEAN knee

TEST(EnvelopeCleanKnee, QuadraticInteriorMeetsTheLinePart)
{
    // Inside the knee the gain is (1/R - 1) x^2 / (2W) with x = L - T + W/2: at the centre
    // (1/R - 1) W / 8, and at T + W/2 it meets the line part (1/R - 1)(L - T) without a step.
    // The curve is float arithmetic: 1e-5 dB covers its rounding at these magnitudes.
    constexpr double thresholdDb = -20.0;
    for (double ratio : { 2.0, 4.0, 20.0 })
        for (double kneeDb : { 1.0, 6.0, 24.0 })
        {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " knee " << kneeDb);
            auto model = makePrepared(clean, makeParams(thresholdDb, ratio, kneeDb));
            const double slope = 1.0 / ratio - 1.0;
            EXPECT_NEAR(model->staticGain(thresholdDb), slope * kneeDb / 8.0, 1.0e-5);
            const double edge = thresholdDb + kneeDb / 2.0;
            constexpr double step = 1.0e-3;
            EXPECT_NEAR(model->staticGain(edge - step), slope * (kneeDb / 2.0 - step), 2.0e-5);
            EXPECT_NEAR(model->staticGain(edge + step), slope * (kneeDb / 2.0 + step), 2.0e-5);
            EXPECT_EQ(model->staticGain(thresholdDb - kneeDb / 2.0 - step), 0.0);
        }
}

// ------------------------------------------------------------------------------------------------
// CLEAN peak hold

TEST(EnvelopeCleanHold, OneSampleSpikeIsHeldBetween2p5And5Milliseconds)
{
    for (double sampleRate : { 44100.0, 48000.0 })
    {
        const double window = 0.0025 * sampleRate;
        int shortestHold = 1 << 30;
        int longestHold = 0;
        // Every phase of the spike against the 2.5 ms window.
        for (int offset = 0; offset < static_cast<int>(2.0 * window) + 3; ++offset)
        {
            auto model = makePrepared(clean, makeParams(-40.0, 4.0, 0.0, 0.02, 50.0), sampleRate);
            Driver driver(*model);
            driver.feed(silenceDb, offset);
            std::vector<double> trace;
            driver.feed(0.0, 1, &trace);
            driver.feed(silenceDb, secondsToSamples(0.01, sampleRate), &trace);

            int hold = 0;
            while (hold + 1 < static_cast<int>(trace.size()) && trace[static_cast<size_t>(hold + 1)] <= trace[static_cast<size_t>(hold)])
                ++hold;
            ++hold;  // samples from the spike up to the first one that releases
            // The held reduction reaches the spike's static reduction of 30 dB.
            EXPECT_NEAR(trace[static_cast<size_t>(hold - 1)], model->staticGain(0.0), 1.0e-6) << "offset " << offset;
            EXPECT_GE(hold, window) << "offset " << offset << " at " << sampleRate;
            EXPECT_LE(hold, 2.0 * window) << "offset " << offset << " at " << sampleRate;
            shortestHold = std::min(shortestHold, hold);
            longestHold = std::max(longestHold, hold);
        }
        // The hold depends on where the spike falls in the window: both ends of the range occur.
        EXPECT_LE(shortestHold, window + 2.0);
        EXPECT_GE(longestHold, 2.0 * window - 2.0);
    }
}

// ------------------------------------------------------------------------------------------------
// Reset and mode change

TEST_P(EnvelopeModes, ResetClearsTheReductionAndKeepsTheParameters)
{
    const int mode = GetParam();
    auto model = makePrepared(mode, makeParams(-40.0, 4.0, 0.0, 0.02, 2000.0));
    Driver driver(*model);
    std::vector<double> first;
    driver.feed(-20.0, 441, &first);
    ASSERT_LT(first.back(), -10.0);
    model->reset();
    EXPECT_EQ(model->saveState().grDb, 0.0);
    EXPECT_EQ(driver.feed(silenceDb, 1), 0.0);
    model->reset();
    std::vector<double> again;
    Driver(*model).feed(-20.0, 441, &again);
    EXPECT_EQ(again, first);
}

TEST_P(EnvelopeModes, AThresholdGlideEndsWhereSettingTheThresholdDirectlyDoes)
{
    // A glide hands the model one threshold after another through setThreshold, which slides the
    // curve instead of forming everything again; the model must end up the same bit for bit as
    // one given the final parameters at once, before and after another control moves.
    const int mode = GetParam();
    const ModelParams start = makeParams(-36.0, 6.0, 6.0, 2.0, 80.0);
    ModelParams end = start;
    end.thresholdDb = -21.5;
    auto glided = makePrepared(mode, start, 48000.0);
    for (int step = 1; step <= 40; ++step)
        glided->setThreshold(start.thresholdDb + (end.thresholdDb - start.thresholdDb) * step / 40.0);
    auto direct = makePrepared(mode, end, 48000.0);

    Driver a(*glided), b(*direct);
    std::vector<double> glidedTrace, directTrace;
    for (const double level : { -6.0, -30.0, -12.0, -60.0 })
    {
        a.feed(level, 700, &glidedTrace);
        b.feed(level, 700, &directTrace);
    }
    ASSERT_LT(*std::min_element(directTrace.begin(), directTrace.end()), -6.0);
    EXPECT_EQ(glidedTrace, directTrace);

    ModelParams faster = end;
    faster.attackMs = 0.5;
    faster.thresholdDb = -27.0;
    glided->setParameters(faster);
    direct->setParameters(faster);
    glidedTrace.clear();
    directTrace.clear();
    a.feed(-3.0, 500, &glidedTrace);
    b.feed(-3.0, 500, &directTrace);
    EXPECT_EQ(glidedTrace, directTrace);
}

TEST_P(EnvelopeModes, AGlideThroughAnAutoReleaseSwitchRunsAsSettingEveryParameterDoes)
{
    // While the threshold glides the engine hands the model only the next threshold; at a grid
    // point where another control moves (here auto release, which OPTO and BUS take into their
    // release) it sets every parameter, the gliding threshold included. Audio runs between the
    // steps. The model must run exactly as one given every parameter at every step.
    const int mode = GetParam();
    ModelParams params = makeParams(-36.0, 6.0, 6.0, 2.0, 300.0);
    auto glided = makePrepared(mode, params, 48000.0);
    auto reference = makePrepared(mode, params, 48000.0);
    Driver a(*glided), b(*reference);
    std::vector<double> glidedTrace, referenceTrace;
    const double levels[] = { -6.0, -12.0, -40.0, -3.0 };
    constexpr int steps = 48;
    for (int step = 1; step <= steps; ++step)
    {
        params.thresholdDb = -36.0 + 18.0 * step / steps;
        const bool switchesNow = step == 17 || step == 33;
        if (switchesNow)
        {
            params.autoRelease = ! params.autoRelease;
            glided->setParameters(params);
        }
        else
        {
            glided->setThreshold(params.thresholdDb);
        }
        reference->setParameters(params);
        const double level = levels[(step / 6) % std::size(levels)];
        a.feed(level, 32, &glidedTrace);
        b.feed(level, 32, &referenceTrace);
    }
    ASSERT_LT(*std::min_element(referenceTrace.begin(), referenceTrace.end()), -6.0);
    EXPECT_EQ(glidedTrace, referenceTrace);
}

struct SwitchCase
{
    int from;
    int to;
};

class EnvelopeModeSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(EnvelopeModeSwitch, NewModelContinuesFromTheSavedReduction)
{
    const SwitchCase c = GetParam();
    for (bool autoRelease : { false, true })
    {
        // 13.33 dB above a hard-knee threshold at ratio 4: about 10 dB of reduction (BUS 11.5 dB).
        const ModelParams p = makeParams(-30.0, 4.0, 0.0, 50.0, 200.0, autoRelease);
        const double levelDb = -30.0 + 40.0 / 3.0;
        auto outgoing = makePrepared(c.from, p);
        auto incoming = makePrepared(c.to, p);
        Driver(*incoming).feed(-60.0, 1000);  // the idle model has its own, unrelated history

        Driver driver(*outgoing);
        driver.feed(-10.0, 2000);
        const double before = driver.feed(levelDb, 44100);
        ASSERT_LT(before, -8.0);

        const ModelState state = outgoing->saveState();
        EXPECT_NEAR(state.grDb, -before, 1.0e-9);
        EXPECT_GE(state.memoryDb, 0.0);
        EXPECT_LE(state.memoryDb, state.grDb);

        incoming->loadState(state);
        // The incoming model reports the reduction it took over, and the memory part as far as it
        // has a tracking memory of its own.
        const bool hasMemory = c.to == fet || c.to == variMu || (autoRelease && (c.to == clean || c.to == bus));
        const ModelState taken = incoming->saveState();
        EXPECT_NEAR(taken.grDb, state.grDb, 1.0e-9);
        EXPECT_NEAR(taken.memoryDb, hasMemory ? state.memoryDb : 0.0, 1.0e-9);
        incoming->controlTick();
        double next = 0.0;
        incoming->process(&levelDb, &next, 1);
        // One sample at 50 ms attack (FET: about 8.7 ms / R) moves at most 0.02 dB toward the
        // incoming model's own target, which differs by up to 1.5 dB (BUS's threshold offset).
        EXPECT_NEAR(next, before, 0.03) << (autoRelease ? "auto release" : "manual release");
    }
}

std::vector<SwitchCase> allOrderedPairs()
{
    std::vector<SwitchCase> pairs;
    for (int from = 0; from < numModes; ++from)
        for (int to = 0; to < numModes; ++to)
            if (from != to)
                pairs.push_back({ from, to });
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(EnvelopePairs, EnvelopeModeSwitch, ::testing::ValuesIn(allOrderedPairs()),
                         [](const ::testing::TestParamInfo<SwitchCase>& pair) {
                             return std::string(modeName(pair.param.from)) + "_to_" + modeName(pair.param.to);
                         });

TEST(EnvelopeModeSwitchExample, FetAtTenDecibelsContinuesInOptoAtTenDecibels)
{
    // FET at ratio 4 has no threshold offset: 13.33 dB over it settles at exactly 10 dB.
    const ModelParams p = makeParams(-24.0, 4.0, 0.0, 5.0, 150.0);
    const double levelDb = -24.0 + 40.0 / 3.0;
    auto fetModel = makePrepared(fet, p);
    auto optoModel = makePrepared(opto, p);
    EXPECT_NEAR(Driver(*fetModel).feed(levelDb, 44100), -10.0, 1.0e-9);
    optoModel->loadState(fetModel->saveState());
    std::vector<double> trace;
    Driver(*optoModel).feed(levelDb, 32, &trace);
    EXPECT_NEAR(trace.front(), -10.0, 1.0e-3);
    EXPECT_NEAR(trace.back(), -10.0, 0.01);
}

// ------------------------------------------------------------------------------------------------
// FET's product path: state carried across calls

TEST(EnvelopeFetFastPath, ChunkingChangesNoBitAndTheReferenceStaysWithinAMicroDecibel)
{
    // Bursts with jitter between release stretches of thousands of samples, so release runs
    // outlast many calls and run far past an anchor's renewal; the release time and the auto
    // switch change in the middle of a release. The fast path must give the same bits for any
    // chunking and stay on the reference, whose exponentials and logarithms are exact to a
    // few ulps: the short series (1e-9 relative and below) leave far less than 1e-6 dB.
    constexpr int length = 24000;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jitter(-2.0, 2.0);
    std::vector<double> levels(length);
    for (int i = 0; i < length; ++i)
        levels[static_cast<size_t>(i)] = (i % 6000 < 1500 ? -2.0 : -50.0) + jitter(rng);
    struct Change
    {
        int at;
        double releaseMs;
        bool autoRelease;
    };
    const Change changes[] = { { 0, 60.0, false }, { 3000, 300.0, false }, { 9500, 300.0, true }, { 15800, 25.0, false } };

    const auto run = [&](ComputeForm form, const std::vector<int>& sizes, std::vector<ModelState>* states) {
        FetModel model;
        model.setComputeForm(form);
        model.prepare(48000.0);
        std::vector<double> gains(length);
        size_t next = 0, size = 0;
        for (int at = 0; at < length;)
        {
            if (next < std::size(changes) && changes[next].at == at)
            {
                model.setParameters(makeParams(-30.0, 8.0, 6.0, 1.0, changes[next].releaseMs, changes[next].autoRelease));
                if (states != nullptr)
                    states->push_back(model.saveState());
                ++next;
            }
            int n = std::min(sizes[size++ % sizes.size()], length - at);
            if (next < std::size(changes))
                n = std::min(n, changes[next].at - at);
            model.process(levels.data() + at, gains.data() + at, n);
            at += n;
        }
        return gains;
    };

    std::vector<ModelState> wholeStates, splitStates;
    const std::vector<double> whole = run(ComputeForm::fast, { 64 }, &wholeStates);
    const std::vector<double> split = run(ComputeForm::fast, { 1, 7, 32, 5, 63, 2, 64, 19 }, &splitStates);
    const std::vector<double> reference = run(ComputeForm::reference, { 32 }, nullptr);
    EXPECT_EQ(split, whole);
    ASSERT_EQ(splitStates.size(), wholeStates.size());
    for (size_t i = 0; i < wholeStates.size(); ++i)
    {
        EXPECT_EQ(splitStates[i].grDb, wholeStates[i].grDb);
        EXPECT_EQ(splitStates[i].memoryDb, wholeStates[i].memoryDb);
    }
    double worst = 0.0, deepest = 0.0;
    for (size_t i = 0; i < whole.size(); ++i)
    {
        worst = std::max(worst, std::fabs(whole[i] - reference[i]));
        deepest = std::min(deepest, reference[i]);
    }
    EXPECT_LT(worst, 1.0e-6);
    EXPECT_LT(deepest, -20.0);  // the bursts do compress
}

TEST(EnvelopeFastPaths, CleanBusAndVariMuGainsDoNotDependOnTheChunking)
{
    // The product paths form their targets in vector loops of whole groups with the rest one
    // by one, and carry the envelope, the peak window and the release memories from call to
    // call: any chunking must give the same bits as whole 64-sample calls, through a hard and
    // a soft knee and both release laws, and stay on the reference.
    struct Case
    {
        int mode;
        double kneeDb;
        bool autoRelease;
    };
    const Case cases[] = { { clean, 6.0, false }, { clean, 0.0, true },  { bus, 6.0, false },
                           { bus, 0.0, true },    { variMu, 6.0, false }, { variMu, 12.0, true } };
    constexpr int length = 12000;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(-2.0, 2.0);
    std::vector<double> levels(length);
    for (int i = 0; i < length; ++i)
        levels[static_cast<size_t>(i)] = (i % 4000 < 1200 ? -4.0 : -45.0) + jitter(rng);

    for (const Case& c : cases)
    {
        const auto run = [&](ComputeForm form, const std::vector<int>& sizes) {
            auto model = makeModel(c.mode);
            model->setComputeForm(form);
            model->prepare(48000.0);
            model->setParameters(makeParams(-30.0, 6.0, c.kneeDb, 1.0, 80.0, c.autoRelease));
            std::vector<double> gains(length);
            size_t size = 0;
            for (int at = 0; at < length;)
            {
                const int n = std::min(sizes[size++ % sizes.size()], length - at);
                model->process(levels.data() + at, gains.data() + at, n);
                at += n;
            }
            return std::make_pair(gains, model->saveState());
        };
        const std::string name = "mode " + std::to_string(c.mode) + (c.autoRelease ? " auto" : " manual");
        const auto whole = run(ComputeForm::fast, { 64 });
        const auto reference = run(ComputeForm::reference, { 32 });
        // Split, in the wide forms where they run and in the baseline ones.
        for (const bool wide : { true, false })
        {
            allowWideLanes(wide);
            const auto split = run(ComputeForm::fast, { 1, 7, 32, 5, 63, 2, 64, 19, 3 });
            EXPECT_EQ(split.first, whole.first) << name << (wide ? " wide" : " baseline");
            EXPECT_EQ(split.second.grDb, whole.second.grDb) << name;
            EXPECT_EQ(split.second.memoryDb, whole.second.memoryDb) << name;
        }
        allowWideLanes(true);
        double worst = 0.0, deepest = 0.0;
        for (size_t i = 0; i < whole.first.size(); ++i)
        {
            worst = std::max(worst, std::fabs(whole.first[i] - reference.first[i]));
            deepest = std::min(deepest, reference.first[i]);
        }
        EXPECT_LT(worst, 1.0e-9) << name;
        EXPECT_LT(deepest, -10.0) << name;  // the bursts do compress
    }
}

TEST(EnvelopeOptoLinearGains, MatchTheDecibelGainsForAnyChunkingAndStayOnTheReference)
{
    // Bursts whose targets lie deep (the attack factor the same for a whole run) and shallow
    // (the factor per sample), with silence before and between them, for an attack
    // rate on each side of the series' switch at 48 kHz. The linear gains must be the dB gains'
    // 10^(g / 20) to rounding, the smallest gain that of the dB gains, the bits independent of
    // the chunking, and the gains on the standard functions' to far below a micro-decibel.
    constexpr int length = 40000;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    std::vector<double> levels(length);
    for (int i = 0; i < length; ++i)
    {
        const int phase = i % 10000;
        const double level = phase < 500 ? -120.0 : phase < 2000 ? -2.0 : phase < 3500 ? -27.0 : -120.0;
        levels[static_cast<size_t>(i)] = level + jitter(rng);
    }

    for (const double attackMs : { 1.0, 0.05 })
    {
        SCOPED_TRACE(attackMs);
        const ModelParams params = makeParams(-30.0, 6.0, 6.0, attackMs, 60.0);
        const auto runLinear = [&](const std::vector<int>& sizes, std::vector<double>* smallest) {
            OptoModel model;
            model.prepare(48000.0);
            model.setParameters(params);
            std::vector<double> gains(length);
            size_t size = 0;
            for (int at = 0; at < length;)
            {
                const int n = std::min(sizes[size++ % sizes.size()], length - at);
                double smallestDb = 1.0;
                EXPECT_TRUE(model.processLinear(levels.data() + at, gains.data() + at, n, smallestDb));
                if (smallest != nullptr)
                    smallest->push_back(smallestDb);
                at += n;
            }
            return gains;
        };
        const auto runDb = [&](ComputeForm form) {
            OptoModel model;
            model.setComputeForm(form);
            model.prepare(48000.0);
            model.setParameters(params);
            std::vector<double> gains(length);
            for (int at = 0; at < length; at += controlInterval)
                model.process(levels.data() + at, gains.data() + at, std::min(controlInterval, length - at));
            return gains;
        };

        std::vector<double> smallest;
        const std::vector<double> linear = runLinear({ controlInterval }, &smallest);
        EXPECT_EQ(runLinear({ 1, 7, 32, 5, 63, 2, 64, 19 }, nullptr), linear);
        const std::vector<double> db = runDb(ComputeForm::fast);
        const std::vector<double> reference = runDb(ComputeForm::reference);

        double worstRatio = 0.0, worstSmallest = 0.0, worstReference = 0.0, deepest = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const size_t k = static_cast<size_t>(i);
            worstRatio = std::max(worstRatio, std::fabs(linear[k] / std::pow(10.0, db[k] / 20.0) - 1.0));
            worstReference = std::max(worstReference, std::fabs(20.0 * std::log10(linear[k]) - reference[k]));
            deepest = std::min(deepest, reference[k]);
        }
        for (size_t c = 0; c < smallest.size(); ++c)
        {
            const auto chunk = db.begin() + static_cast<long>(c * controlInterval);
            worstSmallest = std::max(worstSmallest, std::fabs(smallest[c] - *std::min_element(chunk, chunk + controlInterval)));
        }
        EXPECT_LT(worstRatio, 1.0e-13);
        EXPECT_LT(worstSmallest, 1.0e-8);  // a logarithm good to 1e-9 nepers, for the meters
        EXPECT_LT(worstReference, 1.0e-6);
        EXPECT_LT(deepest, -15.0);                 // the bursts do compress deeply
        EXPECT_EQ(linear[0], 1.0);                 // no light before the first burst
    }

    OptoModel standard;
    standard.setComputeForm(ComputeForm::reference);
    double gain = 0.0, smallestDb = 0.0;
    EXPECT_FALSE(standard.processLinear(levels.data(), &gain, 1, smallestDb));
}

// ------------------------------------------------------------------------------------------------
// Random sweep

TEST(EnvelopeSweep, GainsStayFiniteAndNeverPositive)
{
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto logUniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, unit(rng)); };
    const auto randomParams = [&]() {
        ModelParams p;
        p.thresholdDb = -60.0 + 60.0 * unit(rng);
        p.ratio = unit(rng) < 0.1 ? (unit(rng) < 0.5 ? 1.0 : 100.0) : logUniform(1.0, 100.0);
        p.kneeDb = unit(rng) < 0.2 ? 0.0 : 24.0 * unit(rng);
        p.attackMs = logUniform(0.02, 250.0);
        p.releaseMs = logUniform(5.0, 2500.0);
        p.autoRelease = unit(rng) < 0.5;
        return p;
    };
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    for (int run = 0; run < 60; ++run)
    {
        const double sampleRate = rates[run % 5];
        std::unique_ptr<EnvelopeModel> models[numModes];
        for (int mode = 0; mode < numModes; ++mode)
        {
            models[mode] = makeModel(mode);
            models[mode]->prepare(sampleRate);
        }
        int mode = run % numModes;
        ModelParams p = randomParams();
        models[mode]->setParameters(p);

        double levels[controlInterval];
        double gains[controlInterval];
        double level = silenceDb;
        for (int tick = 0; tick < 400; ++tick)
        {
            const double u = unit(rng);
            if (u < 0.02)
            {
                // Mode change with hand-over, as the engine does it.
                const ModelState state = models[mode]->saveState();
                ASSERT_TRUE(std::isfinite(state.grDb) && std::isfinite(state.memoryDb));
                ASSERT_GE(state.grDb, 0.0);
                ASSERT_GE(state.memoryDb, 0.0);
                ASSERT_LE(state.memoryDb, state.grDb);
                mode = static_cast<int>(unit(rng) * numModes) % numModes;
                models[mode]->setParameters(p);
                models[mode]->loadState(state);
            }
            else if (u < 0.05)
            {
                p = randomParams();
                models[mode]->setParameters(p);
            }
            else if (u < 0.3)
            {
                // Threshold glide while running.
                p.thresholdDb = dsp::clamp(p.thresholdDb + 2.0 * (unit(rng) - 0.5), -60.0, 0.0);
                models[mode]->setParameters(p);
            }

            const double v = unit(rng);
            if (v < 0.15)
                level = silenceDb;
            else if (v < 0.3)
                level = 24.0;
            else if (v < 0.5)
                level = silenceDb + 144.0 * unit(rng);
            for (int i = 0; i < controlInterval; ++i)
                levels[i] = dsp::clamp(level + (unit(rng) - 0.5), silenceDb, 24.0);

            models[mode]->controlTick();
            models[mode]->process(levels, gains, controlInterval);
            for (int i = 0; i < controlInterval; ++i)
            {
                ASSERT_TRUE(std::isfinite(gains[i])) << modeName(mode) << " run " << run << " tick " << tick;
                ASSERT_LE(gains[i], 0.0) << modeName(mode) << " run " << run << " tick " << tick;
            }
            const double s = models[mode]->staticGain(levels[0]);
            ASSERT_TRUE(std::isfinite(s) && s <= 0.0) << modeName(mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EnvelopeEachMode, EnvelopeModes, ::testing::Range(0, numModes), modeTestName);

} // namespace
} // namespace vesk
