#include "engine/FetModel.h"

#include "engine/DspMath.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
// The attack control maps onto (attackMs / 0.02)^0.6 * 80 us: 0.02 ms acts as 80 us, 10 ms as
// about 3.3 ms and 250 ms as about 23 ms.
constexpr double attackReferenceMs = 0.02;
constexpr double attackExponent = 0.6;
constexpr double attackReferenceSeconds = 0.02 * 0.001 * 4.0;

/** Release times as multiples of the release control: decay, fast memory, fast tracking (with
    a cap in seconds). */
struct FetReleaseTimes
{
    double decayFactor;
    double fastFactor;
    double trackFactor;
    double trackCap;
};
constexpr FetReleaseTimes fetManualRelease { 1.05, 2.1, 7.0, 0.35 };
constexpr FetReleaseTimes fetAutoRelease { 1.4, 1.4, 8.0, 0.4 };
} // namespace

FetModel::FetModel() noexcept
{
    prepare(defaultSampleRate);
}

void FetModel::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    setParameters(params);
    reset();
}

void FetModel::reset() noexcept
{
    gain = 0.0;
    release.fastMemory = 0.0;
    release.slowMemory = 0.0;
}

void FetModel::setParameters(const ModelParams& newParams) noexcept
{
    const bool autoChanged = newParams.autoRelease != params.autoRelease;
    params = newParams;
    curve = makeFeedbackCurve(effectiveCurve(Mode::fet, params.thresholdDb, params.ratio, params.kneeDb));
    const double attackTime = std::pow(params.attackMs / attackReferenceMs, attackExponent) * attackReferenceSeconds;
    attackCoefficient = feedbackAttackCoefficient(curve, std::max(minimumTime, attackTime), sampleRate);

    const double r = params.releaseMs * 0.001;
    const FetReleaseTimes& t = params.autoRelease ? fetAutoRelease : fetManualRelease;
    release.configureRelease(sampleRate, t.decayFactor * r, t.fastFactor * r, std::min(t.trackCap, t.trackFactor * r),
                             0.0, 0.0);

    // The memory constants changed under a running reduction: restart the memories from what
    // they held, never above the present excess.
    if (autoChanged)
        release.setMemories(std::max(0.0, std::min(release.largestMemory(), dsp::excess(-gain))));
}

void FetModel::process(const double* levelsDb, double* gainsDb, int count) noexcept
{
    if (functions == MathFunctions::standard)
        processWith<fastmath::StandardFunctions>(levelsDb, gainsDb, count);
    else
        processWith<fastmath::FastFunctions>(levelsDb, gainsDb, count);
}

template <typename Functions>
void FetModel::processWith(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // The release runs through an excess and back every sample, both on the path from one gain
    // to the next, so the speed of these two functions sets the speed of the model. State and
    // coefficients in locals, as gainsDb may alias the members as far as the compiler knows.
    ReleaseStage r = release;
    const FeedbackCurve c = curve;
    const double attack = attackCoefficient;
    double g0 = gain;
    for (int i = 0; i < count; ++i)
    {
        const double level = levelsDb[i];
        const double target = feedbackCurve(c, level);
        double g;
        if (g0 > target)
        {
            g = feedbackStep(c, level, attack, g0);
            r.trackAttack(Functions::excess(-g));
        }
        else
        {
            const double x = r.releaseStep(Functions::excess(-g0));
            g = std::min(-Functions::excessToDb(x), target);
        }
        if (g > zeroGainDb)
            g = 0.0;
        g0 = g;
        gainsDb[i] = g;
    }
    release = r;
    gain = g0;
}

double FetModel::staticGain(double levelDb) const noexcept
{
    return feedbackCurve(curve, levelDb);
}

ModelState FetModel::saveState() const noexcept
{
    return { -gain, std::min(dsp::excessToDb(release.largestMemory()), -gain) };
}

void FetModel::loadState(const ModelState& state) noexcept
{
    const double grDb = std::max(0.0, state.grDb);
    gain = -grDb;
    release.setMemories(std::max(0.0, std::min(dsp::excess(state.memoryDb), dsp::excess(grDb))));
}

} // namespace vesk
