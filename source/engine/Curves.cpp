/*
 * Turns the user's threshold, ratio and knee into the constants of a feedback gain law.
 * effectiveCurve applies the mode's correction, and its result has the form makeFeedbackCurve
 * takes. Both depend on their arguments alone and keep no state.
 */
#include "engine/Curves.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
struct CurveNode
{
    double ratio;
    double thresholdOffsetDb;
    double kneeFactor;
};

constexpr CurveNode busNodes[] = { { 2.0, -4.0, 12.0 }, { 4.0, -2.0, 6.0 }, { 10.0, 0.0, 2.5 } };
constexpr CurveNode fetNodes[] = { { 4.0, 0.0, 2.5 }, { 8.0, 4.0, 2.0 }, { 12.0, 5.0, 1.4 }, { 20.0, 6.0, 0.8 } };

constexpr double maxCorrectedKneeDb = 36.0;
constexpr double kneeUnitDb = 6.0;

/** Interpolates offset and knee factor on a logarithmic ratio axis between the nodes. */
template <size_t N>
CurveNode interpolate(const CurveNode (&nodes)[N], double ratio) noexcept
{
    // Negated so that a NaN ratio also lands on the first node; ratios at or below zero never
    // reach the logarithm.
    if (! (ratio > nodes[0].ratio))
        return nodes[0];
    for (size_t i = 1; i < N; ++i)
    {
        if (ratio <= nodes[i].ratio)
        {
            const CurveNode& lo = nodes[i - 1];
            const CurveNode& hi = nodes[i];
            // For bus at ratio 3, t = ln 1.5 / ln 2 = 0.585, giving an offset of -2.83 dB and a
            // factor of 8.49.
            const double t = std::log(ratio / lo.ratio) / std::log(hi.ratio / lo.ratio);
            return { ratio,
                     lo.thresholdOffsetDb + (hi.thresholdOffsetDb - lo.thresholdOffsetDb) * t,
                     lo.kneeFactor + (hi.kneeFactor - lo.kneeFactor) * t };
        }
    }
    return nodes[N - 1];
}

double scaledKnee(double kneeDb, double factor) noexcept
{
    // A 12 dB knee with factor 24 would reach 48 dB and is held at 36.
    return std::min(maxCorrectedKneeDb, kneeDb / kneeUnitDb * factor);
}
} // namespace

CurveParams effectiveCurve(Mode mode, double thresholdDb, double ratio, double kneeDb) noexcept
{
    switch (mode)
    {
        case Mode::bus:
        {
            const CurveNode n = interpolate(busNodes, ratio);
            return { thresholdDb + n.thresholdOffsetDb, ratio, scaledKnee(kneeDb, n.kneeFactor) };
        }
        case Mode::fet:
        {
            const CurveNode n = interpolate(fetNodes, ratio);
            return { thresholdDb + n.thresholdOffsetDb, ratio, scaledKnee(kneeDb, n.kneeFactor) };
        }
        case Mode::opto: return { thresholdDb, ratio, scaledKnee(kneeDb, 10.0) };
        case Mode::variMu: return { thresholdDb, ratio, scaledKnee(kneeDb, 24.0) };
        case Mode::clean: break;
    }
    // The knee cap does not apply here.
    return { thresholdDb, ratio, kneeDb };
}

FeedbackCurve makeFeedbackCurve(const CurveParams& corrected) noexcept
{
    const double r = corrected.ratio;
    const double slope = r < 1.0 ? 0.0 : (r > 100.0 ? 99.0 : r - 1.0);
    // feedbackStep's knee spans (slope + 2) * knee / 2 of input level, so this division makes that
    // span equal the corrected knee: ratio 4 and 6 dB give 6 / 2.5 = 2.4.
    const double knee = corrected.kneeDb <= 1.0e-6 ? 0.0 : corrected.kneeDb / (slope * 0.5 + 1.0);
    return { corrected.thresholdDb, slope, knee };
}

} // namespace vesk
