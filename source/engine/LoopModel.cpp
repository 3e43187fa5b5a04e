#include "engine/LoopModel.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
// Fixed BUS auto-release times in seconds: release, fast memory, fast tracking.
constexpr double busAutoRelease = 0.3525;
constexpr double busAutoFast = 0.0428;
constexpr double busAutoFastTrack = 0.619;

// VARI-MU memory times as multiples of the release time; auto release tracks over twice the
// time and adds a slow memory whose tracking time is capped at 4 s.
constexpr double variMuFastFactor = 0.4545;
constexpr double variMuFastTrackFactor = 0.909;
constexpr double variMuAutoFastTrackFactor = 1.818;
constexpr double variMuSlowFactor = 0.4545;
constexpr double variMuSlowTrackFactor = 4.545;
constexpr double variMuSlowTrackCap = 4.0;
} // namespace

LoopModel::LoopModel(Mode modelKind) noexcept
    : kind(modelKind == Mode::variMu ? Mode::variMu : Mode::bus)
{
    prepare(defaultSampleRate);
}

void LoopModel::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    setParameters(params);
    reset();
}

void LoopModel::reset() noexcept
{
    gain = 0.0;
    release.fastMemory = 0.0;
    release.slowMemory = 0.0;
}

void LoopModel::setParameters(const ModelParams& newParams) noexcept
{
    params = newParams;
    curve = makeFeedbackCurve(effectiveCurve(kind, params.thresholdDb, params.ratio, params.kneeDb));
    // The attack time grows with 2 sqrt(R) while the loop shortens it by R.
    const double loopRatio = curve.slope + 1.0;
    const double attackTime = std::max(minimumTime, params.attackMs * 0.001 * 2.0 * std::sqrt(loopRatio));
    attackCoefficient = feedbackAttackCoefficient(curve, attackTime, sampleRate);

    const double r = params.releaseMs * 0.001;
    releaseCoefficient = std::exp(-1.0 / (sampleRate * std::max(minimumTime, r)));

    if (kind == Mode::bus)
    {
        linearRelease = params.autoRelease;
        if (params.autoRelease)
            release.configureRelease(sampleRate, busAutoRelease, busAutoFast, busAutoFastTrack, 0.0, 0.0);
        else
            release.configureRelease(sampleRate, r, 0.0, 0.0, 0.0, 0.0);
    }
    else
    {
        linearRelease = true;
        if (params.autoRelease)
            release.configureRelease(sampleRate, r, variMuFastFactor * r, variMuAutoFastTrackFactor * r,
                                     variMuSlowFactor * r, std::min(variMuSlowTrackCap, variMuSlowTrackFactor * r));
        else
            release.configureRelease(sampleRate, r, variMuFastFactor * r, variMuFastTrackFactor * r, 0.0, 0.0);
    }
}

void LoopModel::process(const double* levelsDb, double* gainsDb, int count) noexcept
{
    if (functions == MathFunctions::standard)
        processWith<ReferenceFeedbackStep>(levelsDb, gainsDb, count);
    else
        processWith<FastFeedbackStep>(levelsDb, gainsDb, count);
}

template <typename Step>
void LoopModel::processWith(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // State and coefficients in locals: gainsDb may alias the members as far as the compiler
    // knows, which would send them back to memory every sample.
    ReleaseStage r = release;
    const Step target { curve, 0.0 };
    const Step attack { curve, attackCoefficient };
    const Step feedbackRelease { curve, releaseCoefficient };
    const bool linear = linearRelease;
    double g0 = gain;
    for (int i = 0; i < count; ++i)
    {
        const double level = levelsDb[i];
        const double targetDb = target.step(level, 0.0);
        double g;
        if (g0 > targetDb)
        {
            g = attack.step(level, g0);
            r.trackAttack(-g);
        }
        else if (linear)
        {
            g = std::min(-r.releaseStep(-g0), targetDb);
        }
        else
        {
            g = feedbackRelease.step(level, g0);
        }
        if (g > zeroGainDb)
            g = 0.0;
        g0 = g;
        gainsDb[i] = g;
    }
    release = r;
    gain = g0;
}

double LoopModel::staticGain(double levelDb) const noexcept
{
    return feedbackCurve(curve, levelDb);
}

ModelState LoopModel::saveState() const noexcept
{
    return { -gain, std::min(release.largestMemory(), -gain) };
}

void LoopModel::loadState(const ModelState& state) noexcept
{
    const double grDb = std::max(0.0, state.grDb);
    gain = -grDb;
    release.setMemories(std::max(0.0, std::min(state.memoryDb, grDb)));
}

} // namespace vesk
