#pragma once
// The reference law the feedback models (BUS, FET, VARI-MU) share: each sample's gain steps
// from the last one, by the closed-form feedback step while the last gain lies above the static
// target, and by the model's own release otherwise.

#include "engine/Curves.h"
#include "engine/EnvelopeModel.h"

namespace vesk
{

/** The gains in dB of levelsDb, sample by sample from the last gain g0 (dB, <= 0); returns the
    last gain. In attack the gain is feedbackStep with the attack coefficient, and
    trackAttack(g) lets the model's memories follow it; in release it is
    release(g0, levelDb, targetDb). Gains above zeroGainDb come out as exactly 0. */
template <typename TrackAttack, typename Release>
double followFeedbackReference(const FeedbackCurve& curve, double attack, double g0, const double* levelsDb,
                               double* gainsDb, int count, TrackAttack trackAttack, Release release) noexcept
{
    // A copy of the curve: gainsDb may alias the model's members as far as the compiler knows.
    const FeedbackCurve c = curve;
    for (int i = 0; i < count; ++i)
    {
        const double level = levelsDb[i];
        const double target = feedbackCurve(c, level);
        double g;
        if (g0 > target)
        {
            g = feedbackStep(c, level, attack, g0);
            trackAttack(g);
        }
        else
        {
            g = release(g0, level, target);
        }
        if (g > zeroGainDb)
            g = 0.0;
        g0 = g;
        gainsDb[i] = g;
    }
    return g0;
}

} // namespace vesk
