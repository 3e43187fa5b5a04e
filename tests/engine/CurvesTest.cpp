#include "engine/Curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using vesk::CurveParams;
using vesk::FeedbackCurve;

/** The feedback law with a quadratic knee: C(y) = 0 below T - h, -s (y - T) above T + h,
    -s (y - T + h)^2 / (2k) between; s, k, T from the curve, h = k / 2. */
double feedbackLaw(const FeedbackCurve& c, double y)
{
    const double h = 0.5 * c.kneeDb;
    const double e = y - c.thresholdDb;
    if (e <= -h)
        return 0.0;
    if (e >= h)
        return -c.slope * e;
    return -c.slope * (e + h) * (e + h) / (2.0 * c.kneeDb);
}

/** Solves g = a g0 + (1 - a) C(L + g) by bisection. g - a g0 - (1 - a) C(L + g) rises with g
    (C never rises with its argument), and for g0 <= 0 the root lies in [a g0 + (1 - a) C(L), 0]. */
double solveByBisection(const FeedbackCurve& c, double levelDb, double a, double g0)
{
    const auto residual = [&](double g) { return g - a * g0 - (1.0 - a) * feedbackLaw(c, levelDb + g); };
    double lo = a * g0 + (1.0 - a) * feedbackLaw(c, levelDb);
    double hi = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        (residual(mid) > 0.0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

/** Feedback curves over thresholds, ratios 1..100 and knees from 0 to the 36 dB cap. */
std::vector<FeedbackCurve> curveGrid()
{
    std::vector<FeedbackCurve> curves;
    for (double thresholdDb : { -40.0, -18.0, 0.0 })
        for (double ratio : { 1.0, 1.5, 2.0, 4.0, 10.0, 100.0 })
            for (double kneeDb : { 0.0, 0.5, 6.0, 36.0 })
                curves.push_back(vesk::makeFeedbackCurve({ thresholdDb, ratio, kneeDb }));
    return curves;
}

TEST(Curves, ModeCorrectionsFollowTheirNodes)
{
    // Expected values between nodes from v0 + (v1 - v0) ln(R / r0) / ln(r1 / r0), worked out
    // separately; knee 3 dB keeps every scaled knee below the 36 dB cap.
    struct Case { int mode; double ratio; double offsetDb; double kneeFactor; };
    const Case cases[] = {
        { 1, 1.0, -4.0, 12.0 }, { 1, 2.0, -4.0, 12.0 }, { 1, 3.0, -2.830074998557688, 8.490224995673064 },
        { 1, 4.0, -2.0, 6.0 },  { 1, 6.0, -1.1149859013004801, 4.45122532727584 }, { 1, 10.0, 0.0, 2.5 },
        { 1, 50.0, 0.0, 2.5 },
        { 2, 2.0, 0.0, 2.5 },   { 2, 4.0, 0.0, 2.5 },   { 2, 6.0, 2.3398500028846247, 2.207518749639422 },
        { 2, 8.0, 4.0, 2.0 },   { 2, 10.0, 4.550339713213209, 1.6697961720720749 }, { 2, 12.0, 5.0, 1.4 },
        { 2, 16.0, 5.563170794626324, 1.0620975232242054 }, { 2, 20.0, 6.0, 0.8 }, { 2, 100.0, 6.0, 0.8 },
        { 3, 4.0, 0.0, 10.0 },  { 4, 4.0, 0.0, 24.0 },
        { 0, 4.0, 0.0, 6.0 },   { 0, 30.0, 0.0, 6.0 },  { 5, 2.0, 0.0, 6.0 },   { -1, 8.0, 0.0, 6.0 },
    };
    constexpr double thresholdDb = -20.0;
    constexpr double kneeDb = 3.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ratio " << c.ratio);
        const CurveParams p = vesk::effectiveCurve(vesk::modeFromIndex(c.mode), thresholdDb, c.ratio, kneeDb);
        EXPECT_NEAR(p.thresholdDb, thresholdDb + c.offsetDb, 1e-12);
        EXPECT_NEAR(p.kneeDb, kneeDb / 6.0 * c.kneeFactor, 1e-12);
        EXPECT_EQ(p.ratio, c.ratio);
    }
}

TEST(Curves, ScaledKneesStopAt36Db)
{
    struct Case { int mode; double ratio; double kneeDb; double expectedKneeDb; };
    const Case cases[] = { { 1, 2.0, 24.0, 36.0 }, { 1, 2.0, 18.0, 36.0 }, { 1, 2.0, 17.0, 34.0 },
                           { 3, 4.0, 21.6, 36.0 }, { 3, 4.0, 20.0, 100.0 / 3.0 }, { 4, 4.0, 12.0, 36.0 },
                           { 2, 4.0, 100.0, 36.0 }, { 0, 4.0, 48.0, 48.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " knee " << c.kneeDb);
        EXPECT_NEAR(vesk::effectiveCurve(vesk::modeFromIndex(c.mode), -18.0, c.ratio, c.kneeDb).kneeDb, c.expectedKneeDb, 1e-12);
    }
}

TEST(Curves, FeedbackCurveTakesSlopeAndDividedKnee)
{
    struct Case { double ratio; double kneeDb; double slope; double curveKneeDb; };
    const Case cases[] = { { 0.5, 6.0, 0.0, 6.0 },   { 1.0, 6.0, 0.0, 6.0 },       { 4.0, 6.0, 3.0, 2.4 },
                           { 100.0, 6.0, 99.0, 6.0 / 50.5 }, { 250.0, 6.0, 99.0, 6.0 / 50.5 },
                           { 4.0, 1.0e-6, 3.0, 0.0 }, { 4.0, 0.0, 3.0, 0.0 }, { 4.0, -3.0, 3.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " knee " << c.kneeDb);
        const FeedbackCurve f = vesk::makeFeedbackCurve({ -12.0, c.ratio, c.kneeDb });
        EXPECT_EQ(f.thresholdDb, -12.0);
        EXPECT_NEAR(f.slope, c.slope, 1e-12);
        EXPECT_NEAR(f.kneeDb, c.curveKneeDb, 1e-12);
    }
}

TEST(Curves, FeedbackCurveIsTheFixedPointOfItsLaw)
{
    for (const FeedbackCurve& c : curveGrid())
    {
        SCOPED_TRACE(testing::Message() << "T " << c.thresholdDb << " s " << c.slope << " k " << c.kneeDb);
        double previous = 0.0;
        for (double e = -50.0; e <= 50.0; e += 0.125)
        {
            const double levelDb = c.thresholdDb + e;
            const double g = vesk::feedbackCurve(c, levelDb);
            ASSERT_NEAR(g, solveByBisection(c, levelDb, 0.0, 0.0), 1e-9) << "level " << levelDb;
            // A gain, never a boost, and more reduction for louder input.
            ASSERT_LE(g, 0.0);
            ASSERT_LE(g, previous + 1e-12);
            previous = g;
        }
        // Well above the knee the output rises by 1 / R dB per input dB.
        const double top = c.thresholdDb + 45.0;
        const double outputSlope = (top + 1.0 + vesk::feedbackCurve(c, top + 1.0)) - (top + vesk::feedbackCurve(c, top));
        EXPECT_NEAR(outputSlope, 1.0 / (c.slope + 1.0), 1e-9);
    }
}

TEST(Curves, FeedbackStepSolvesTheLawWithItsMemoryTerm)
{
    for (const FeedbackCurve& c : curveGrid())
    {
        for (double a : { 0.0, 0.2, 0.5, 0.9, 0.999, 1.0 })
        {
            for (double g0 : { 0.0, -1.0, -6.0, -20.0, -60.0 })
            {
                SCOPED_TRACE(testing::Message() << "T " << c.thresholdDb << " s " << c.slope << " k " << c.kneeDb
                                                << " a " << a << " g0 " << g0);
                for (double e = -50.0; e <= 50.0; e += 0.5)
                {
                    const double levelDb = c.thresholdDb + e;
                    const double g = vesk::feedbackStep(c, levelDb, a, g0);
                    // The residual's slope in g is at least 1, so a small residual bounds the error.
                    const double residual = g - a * g0 - (1.0 - a) * feedbackLaw(c, levelDb + g);
                    ASSERT_NEAR(residual, 0.0, 1e-9) << "level " << levelDb;
                    ASSERT_NEAR(g, solveByBisection(c, levelDb, a, g0), 1e-9) << "level " << levelDb;
                }
            }
        }
        // Without memory the step is the static curve, whatever the previous gain.
        for (double e = -20.0; e <= 20.0; e += 0.75)
            ASSERT_EQ(vesk::feedbackStep(c, c.thresholdDb + e, 0.0, -30.0), vesk::feedbackCurve(c, c.thresholdDb + e));
    }
}

TEST(Curves, ProductPathStepsMatchTheStepUpToTheirRounding)
{
    // The fast forms rearrange the knee into differences of sqrt(...) and H = k / s, whose
    // cancellation costs about 1e-16 H; everything else is a few roundings of the dB values.
    for (const FeedbackCurve& c : curveGrid())
    {
        for (double a : { 0.0, 0.2, 0.9, 0.999, 0.99999 })
        {
            const vesk::FastFeedbackStep fast { c, a };
            const vesk::ChainFeedbackStep chain { c, a };
            const double s = (1.0 - a) * c.slope;
            const double radius = s > 0.0 ? c.kneeDb / s : 0.0;
            for (double g0 : { 0.0, -0.3, -6.0, -20.0, -60.0 })
            {
                SCOPED_TRACE(testing::Message() << "T " << c.thresholdDb << " s " << c.slope << " k " << c.kneeDb
                                                << " a " << a << " g0 " << g0);
                for (double e = -50.0; e <= 50.0; e += 0.0625)
                {
                    const double levelDb = c.thresholdDb + e;
                    const double expected = vesk::feedbackStep(c, levelDb, a, g0);
                    const double tolerance = 1e-13 * (1.0 + std::fabs(e) + std::fabs(g0)) + 1e-15 * radius;
                    ASSERT_NEAR(fast.step(levelDb, g0), expected, tolerance) << "level " << levelDb;
                    ASSERT_NEAR(chain.step(chain.level(levelDb), g0), expected, tolerance) << "level " << levelDb;
                }
            }
        }
        // The branch-free static curve, clamped into the knee from either side.
        const vesk::StaticReduction reduction { c };
        for (double e = -50.0; e <= 50.0; e += 0.0625)
            ASSERT_NEAR(-reduction(c.thresholdDb + e), vesk::feedbackCurve(c, c.thresholdDb + e), 1e-13 * (1.0 + std::fabs(e)))
                << "T " << c.thresholdDb << " s " << c.slope << " k " << c.kneeDb << " e " << e;
    }
}

} // namespace
