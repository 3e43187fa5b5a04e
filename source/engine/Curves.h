#pragma once
// Static curve functions: the per-mode correction of threshold and knee, and the closed-form
// static gain of a feedback compressor (with and without a memory term).

#include "engine/ExchangeRecords.h"

#include <cmath>
#include <limits>

namespace vesk
{

/** Threshold, ratio and knee after the mode's correction. */
struct CurveParams
{
    double thresholdDb = -18.0;
    double ratio = 4.0;
    double kneeDb = 6.0;
};

/** The static curve of the feedback-style models. */
struct FeedbackCurve
{
    double thresholdDb = -18.0;
    double slope = 3.0;   // ratio - 1, 0..99
    double kneeDb = 0.0;  // corrected knee already divided by (slope / 2 + 1)
};

/** Attack coefficient of a feedback model for an attack time in seconds (already floored):
    with the loop ratio R = slope + 1, above the knee the distance to the target shrinks by
    exactly h = exp(-R / (time * rate)) per sample. */
inline double feedbackAttackCoefficient(const FeedbackCurve& curve, double attackSeconds, double sampleRate) noexcept
{
    const double h = std::exp(-(curve.slope + 1.0) / (attackSeconds * sampleRate));
    return 1.0 - (1.0 - h) / (h * curve.slope + 1.0);
}

/** Per-mode correction: BUS and FET move the threshold and scale the knee by ratio, OPTO and
    VARI-MU widen the knee, CLEAN leaves everything as it is.
    The knee control's default of 6 dB is the unit of the knee factors. */
CurveParams effectiveCurve(Mode mode, double thresholdDb, double ratio, double kneeDb) noexcept;

/** Feedback curve from a corrected curve: slope clamped to 0..99, knee divided by (s/2 + 1). */
FeedbackCurve makeFeedbackCurve(const CurveParams& corrected) noexcept;

/** One per-sample step of a feedback model: solves g = a*g0 + (1 - a) * C(L + g) in closed form.
    a is the smoothing coefficient 0..1, previousGainDb the last gain g0. With a = 0 this equals
    feedbackCurve. Inline: the feedback models call it every sample. */
inline double feedbackStep(const FeedbackCurve& curve, double levelDb, double a, double previousGainDb) noexcept
{
    const double s = (1.0 - a) * curve.slope;
    const double k = curve.kneeDb;
    const double h = 0.5 * k;
    const double e = levelDb - curve.thresholdDb;
    const double held = a * previousGainDb;
    const double u = e + held;

    if (s <= 0.0 || u <= -h)
        return held;
    if (u >= (s + 1.0) * h)
        return (held - e * s) / (s + 1.0);

    // Inside the knee: the quadratic knee law, solved for g.
    const double d = s / (2.0 * k);
    const double m = 2.0 * (u + h) / (std::sqrt(1.0 + 4.0 * d * (u + h)) + 1.0);
    return held - d * m * m;
}

/** Static gain in dB (<= 0) of a compressor whose gain computer sees its own output L + g. */
inline double feedbackCurve(const FeedbackCurve& curve, double levelDb) noexcept
{
    return feedbackStep(curve, levelDb, 0.0, 0.0);
}

/** feedbackStep with its coefficient a fixed, for the product path: the per-sample constants
    formed once and both divisions turned into products, which takes them off the chain from
    one gain to the next. Inside the knee m = 2x / (sqrt(1 + 4dx) + 1) is written as
    (sqrt(1 + 4dx) - 1) / (2d), equal by rationalising, whose cancellation for tiny x costs at
    most 1e-16 / (2d) in m. Results may differ from feedbackStep in the last bits. */
struct FastFeedbackStep
{
    double a = 0.0;
    double s = 0.0;              // (1 - a) slope
    double h = 0.0;              // half the knee
    double thresholdDb = 0.0;
    double kneeEnd = 0.0;        // (s + 1) h
    double inverseS1 = 1.0;      // 1 / (s + 1)
    double d = 0.0;              // s / (2k)
    double halfInverseD = 0.0;   // 1 / (2d)

    FastFeedbackStep() = default;
    FastFeedbackStep(const FeedbackCurve& curve, double coefficient) noexcept
        : a(coefficient), s((1.0 - coefficient) * curve.slope), h(0.5 * curve.kneeDb), thresholdDb(curve.thresholdDb)
    {
        kneeEnd = (s + 1.0) * h;
        inverseS1 = 1.0 / (s + 1.0);
        d = curve.kneeDb > 0.0 ? s / (2.0 * curve.kneeDb) : 0.0;
        halfInverseD = d > 0.0 ? 0.5 / d : 0.0;
    }

    double step(double levelDb, double previousGainDb) const noexcept
    {
        const double e = levelDb - thresholdDb;
        const double held = a * previousGainDb;
        const double u = e + held;
        if (s <= 0.0 || u <= -h)
            return held;
        if (u >= kneeEnd)
            return (held - e * s) * inverseS1;
        const double m = (std::sqrt(1.0 + 4.0 * d * (u + h)) - 1.0) * halfInverseD;
        return held - d * m * m;
    }
};

/** feedbackStep with its coefficient fixed, arranged for a loop that carries the gain from one
    sample to the next: what depends on the level alone (Level) is formed apart, so that on the
    chain from g0 to g the linear part costs one product and one sum, and the knee one product,
    one sum, a square root and a difference. With w = e + h + a g0 the knee's
    held - d m^2 equals sqrt(H^2 (1 + 4 d w)) - (H + e + h) for H = 1 / (2d), by expanding
    m = (sqrt(1 + 4dw) - 1) H. Results differ from feedbackStep by rounding; the knee's
    difference cancels down to about 1e-16 H. */
struct ChainFeedbackStep
{
    double a = 0.0;
    double levelOffset = 0.0;  // threshold - h: c = level - levelOffset is w at g0 = 0
    double kneeWidth = 0.0;    // (s + 2) h: w at the start of the linear part
    double thresholdDb = 0.0;
    double linear = 0.0;       // a / (s + 1)
    double levelSlope = 0.0;   // -s / (s + 1)
    double radius = 0.0;       // H, 0 without a knee
    double radiusSlope = 0.0;  // 2 H a

    /** The level's share of one step. */
    struct Level
    {
        double c;             // e + h
        double linearOffset;  // -e s / (s + 1)
        double kneeSquare;    // H (H + 2c)
        double kneeOffset;    // H + c
    };

    ChainFeedbackStep() = default;
    ChainFeedbackStep(const FeedbackCurve& curve, double coefficient) noexcept
        : a(coefficient), thresholdDb(curve.thresholdDb)
    {
        const double s = (1.0 - coefficient) * curve.slope;
        const double h = 0.5 * curve.kneeDb;
        // Without a slope every step only holds: c = -inf keeps w <= 0.
        levelOffset = s > 0.0 ? curve.thresholdDb - h : std::numeric_limits<double>::infinity();
        kneeWidth = (s + 2.0) * h;
        linear = coefficient / (s + 1.0);
        levelSlope = -s / (s + 1.0);
        radius = (s > 0.0 && curve.kneeDb > 0.0) ? curve.kneeDb / s : 0.0;
        radiusSlope = 2.0 * radius * coefficient;
    }

    Level level(double levelDb) const noexcept
    {
        const double c = levelDb - levelOffset;
        return { c, (levelDb - thresholdDb) * levelSlope, radius * (radius + 2.0 * c), radius + c };
    }

    double step(const Level& l, double previousGainDb) const noexcept
    {
        const double held = a * previousGainDb;
        const double w = l.c + held;
        if (w <= 0.0)
            return held;
        if (w < kneeWidth)
            return std::sqrt(l.kneeSquare + radiusSlope * previousGainDb) - l.kneeOffset;
        return linear * previousGainDb + l.linearOffset;
    }
};

/** The static reduction -feedbackCurve(curve, L) without branches, for vector loops: the knee's
    argument w clamped to the knee, where d m^2 = w - (sqrt(1 + 4dw) - 1) / (2d), plus the line's
    slope times the level beyond the knee. Clamps as max(y, 0) = (y + |y|) / 2 (both cases
    exact) rather than selects, which GCC will not if-convert next to a floating-point
    operation. Equal to -feedbackCurve up to rounding; NaN levels give NaN. */
struct StaticReduction
{
    double thresholdDb = 0.0;
    double h = 0.0;            // half the knee, 0 without a slope
    double kneeEnd = 0.0;      // (s + 1) h
    double kneeWidth = 0.0;    // (s + 2) h
    double d = 0.0;            // s / (2k), 0 without a knee
    double radius = 0.0;       // 1 / (2d), 0 without a knee
    double beyondSlope = 0.0;  // s / (s + 1)

    StaticReduction() = default;
    explicit StaticReduction(const FeedbackCurve& curve) noexcept
    {
        const double s = curve.slope;
        thresholdDb = curve.thresholdDb;
        h = s > 0.0 ? 0.5 * curve.kneeDb : 0.0;
        kneeEnd = (s + 1.0) * h;
        kneeWidth = kneeEnd + h;
        d = (s > 0.0 && curve.kneeDb > 0.0) ? s / (2.0 * curve.kneeDb) : 0.0;
        radius = d > 0.0 ? 0.5 / d : 0.0;
        beyondSlope = s / (s + 1.0);
    }

    static double positivePart(double y) noexcept { return 0.5 * (y + std::fabs(y)); }

    /** Reduction in dB (>= 0) at a level in dB. */
    double operator()(double levelDb) const noexcept
    {
        const double e = levelDb - thresholdDb;
        // w clamped to 0..kneeWidth: exact at both ends, within an ulp of kneeWidth between.
        const double w = kneeWidth - positivePart(kneeWidth - positivePart(e + h));
        const double beyond = positivePart(e - kneeEnd);
        return w - (std::sqrt(1.0 + 4.0 * d * w) - 1.0) * radius + beyondSlope * beyond;
    }
};

} // namespace vesk
