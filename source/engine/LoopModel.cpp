#include "engine/LoopModel.h"

#include "engine/FeedbackReference.h"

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

/** targets[i] = feedbackCurve(levels[i]) as a vector loop. */
VESK_SHARED_LOOPS void targetsLoop(const StaticReduction& curve, const double* levels, double* targets, int n) noexcept
{
    // Whole groups of four, then the rest one by one: the vector loop needs no epilogue of its
    // own (nor the constants one would set up on every call).
    const int whole = n & ~3;
    for (int i = 0; i < whole; ++i)
        targets[i] = -curve(levels[i]);
    for (int i = whole; i < n; ++i)
        targets[i] = -curve(levels[i]);
}

} // namespace

LoopModel::LoopModel(Mode modelKind) noexcept
    : kind(modelKind == Mode::variMu ? Mode::variMu : Mode::bus)
{
    prepare(defaultSampleRate);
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
    thresholdOffsetDb = effectiveCurve(kind, 0.0, params.ratio, params.kneeDb).thresholdDb;
    curve = makeFeedbackCurve(effectiveCurve(kind, params.thresholdDb, params.ratio, params.kneeDb));
    // The attack time grows with 2 sqrt(R) while the loop shortens it by R.
    const double loopRatio = curve.slope + 1.0;
    const double attackTime = std::max(minimumTime, params.attackMs * 0.001 * 2.0 * std::sqrt(loopRatio));
    attackCoefficient = feedbackAttackCoefficient(curve, attackTime, sampleRate);

    const double r = params.releaseMs * 0.001;
    releaseCoefficient = std::exp(-1.0 / (sampleRate * std::max(minimumTime, r)));
    formSteps();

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

void LoopModel::processReference(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // The release in dB: through the release stage, or for BUS without auto release the
    // feedback step with the release coefficient. State in locals: gainsDb may alias the
    // members as far as the compiler knows.
    ReleaseStage r = release;
    const FeedbackCurve c = curve;
    const double feedbackRelease = releaseCoefficient;
    const bool linear = linearRelease;
    const auto trackAttack = [&r](double g) { r.trackAttack(-g); };
    const auto releasedGain = [&](double g0, double level, double targetDb) {
        return linear ? std::min(-r.releaseStep(-g0), targetDb) : feedbackStep(c, level, feedbackRelease, g0);
    };
    gain = followFeedbackReference(c, attackCoefficient, gain, levelsDb, gainsDb, count, trackAttack, releasedGain);
    release = r;
}

namespace
{
/** What the loops carry from one sample to the next: the gain (dB) and the release memories. */
struct LoopCarry
{
    double gain;
    double fastMemory;
    double slowMemory;
};

/** The linear release's loop on targets already formed; WithSlow leaves the slow memory's work
    out when it is off (its rates are 0 and it stays 0). */
template <bool WithSlow>
VESK_SHARED_LOOPS void linearReleaseLoop(const ChainFeedbackStep& attack, const ReleaseStage& r, const double* levelsDb,
                                         const double* targets, double* gainsDb, int count, LoopCarry& carry) noexcept
{
    // -(v decay - (v - f) fastRate - (v - s) slowRate) of g0 = -v as g0 keep - (f fastRate +
    // s slowRate): one product and one sum on the chain. The release's floor at 0 is the zero
    // snap's.
    const double keep = r.decay - r.fastRate - r.slowRate;
    const double fastRate = r.fastRate, slowRate = r.slowRate;
    const double fastTrack = r.fastTrack, slowTrack = r.slowTrack;
    const double fastKeep = 1.0 - fastTrack, slowKeep = 1.0 - slowTrack;
    double f = carry.fastMemory, s = carry.slowMemory, g0 = carry.gain;
    for (int i = 0; i < count; ++i)
    {
        const double targetDb = targets[i];
        // The memories follow the new gain in attack and the old one in release: each arm
        // updates them itself, so that no value has to be moved into a common one.
        double g;
        if (g0 > targetDb)
        {
            g = attack.step(attack.level(levelsDb[i]), g0);
            f = f * fastKeep - g * fastTrack;
            if (WithSlow)
                s = s * slowKeep - g * slowTrack;
        }
        else
        {
            const double pull = WithSlow ? f * fastRate + s * slowRate : f * fastRate;
            const double released = g0 * keep - pull;
            g = targetDb < released ? targetDb : released; // std::min(released, targetDb)
            f = f * fastKeep - g0 * fastTrack;
            if (WithSlow)
                s = s * slowKeep - g0 * slowTrack;
        }
        if (g > zeroGainDb)
            g = 0.0;
        g0 = g;
        gainsDb[i] = g;
    }
    carry = { g0, f, s };
}

/** processFast with the linear release: the static targets of a block of levels as a vector
    loop, then the chain through them. One function with the targets, so that both run in one
    wide form. */
VESK_SHARED_LOOPS LoopCarry linearReleaseBlocks(const StaticReduction& curveIn, const ChainFeedbackStep& attackIn,
                                                const ReleaseStage& releaseIn, const double* levelsDb, double* gainsDb,
                                                int count, LoopCarry carry) noexcept
{
    // Copies, which the stores to gainsDb cannot touch: the arguments are the model's members.
    const StaticReduction curve = curveIn;
    const ChainFeedbackStep attack = attackIn;
    const ReleaseStage r = releaseIn;
    constexpr int block = 64;
    for (int done = 0; done < count; done += block)
    {
        const int n = count - done < block ? count - done : block;
        double targets[block];
        targetsLoop(curve, levelsDb + done, targets, n);
        if (r.slowOn)
            linearReleaseLoop<true>(attack, r, levelsDb + done, targets, gainsDb + done, n, carry);
        else
            linearReleaseLoop<false>(attack, r, levelsDb + done, targets, gainsDb + done, n, carry);
    }
    return carry;
}

/** The level's share of a step whose level offset is shared with another: c comes in formed
    once for both, the rest as ChainFeedbackStep::level. */
inline ChainFeedbackStep::Level levelWithOffset(const ChainFeedbackStep& step, double levelDb, double c) noexcept
{
    return { c, (levelDb - step.thresholdDb) * step.levelSlope, step.radius * (step.radius + 2.0 * c), step.radius + c };
}

/** feedbackReleaseLoop's chain. The attack step is taken where it goes down from g0; where its
    w is not above 0 it only holds (a g0 >= g0, as 0 <= a <= 1 and g0 <= 0), so the release step
    follows at once. SharedOffset: both steps have one level offset (they have one curve and
    both slopes are positive), so c is formed once. */
template <bool SharedOffset>
VESK_SHARED_LOOPS double feedbackReleaseChain(const ChainFeedbackStep& attack, const ChainFeedbackStep& feedbackRelease,
                                              const double* levelsDb, double* gainsDb, int count, double g0) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // g0 lies above the static target exactly when the attack step goes down from it
        // (g - a g0 - (1 - a) C(L + g) rises with g), so the step itself tells which applies.
        const double level = levelsDb[i];
        const ChainFeedbackStep::Level attackLevel = attack.level(level);
        double g;
        double attacked;
        if (attackLevel.c + attack.a * g0 > 0.0 && (attacked = attack.step(attackLevel, g0)) < g0)
            g = attacked;
        else if (SharedOffset)
            g = feedbackRelease.step(levelWithOffset(feedbackRelease, level, attackLevel.c), g0);
        else
            g = feedbackRelease.step(feedbackRelease.level(level), g0);
        if (g > zeroGainDb)
            g = 0.0;
        g0 = g;
        gainsDb[i] = g;
    }
    return g0;
}

/** processFast with BUS's feedback release: each sample the attack step, or the release step
    where the attack would not go down. Returns the last gain. */
VESK_SHARED_LOOPS double feedbackReleaseLoop(const ChainFeedbackStep& attackIn, const ChainFeedbackStep& releaseIn,
                                             const double* levelsDb, double* gainsDb, int count, double g0) noexcept
{
    // Copies, which the stores to gainsDb cannot touch: the arguments are the model's members.
    const ChainFeedbackStep attack = attackIn;
    const ChainFeedbackStep feedbackRelease = releaseIn;
    // No gain and every level below the knee: both steps hold 0, so every gain stays 0.
    if (g0 == 0.0)
    {
        const double kneeStart = std::min(attack.levelOffset, feedbackRelease.levelOffset);
        int above = 0;
        for (int i = 0; i < count; ++i)
            above |= ! (levelsDb[i] <= kneeStart); // NaN counts as above
        if (above == 0)
        {
            std::fill(gainsDb, gainsDb + count, 0.0);
            return g0;
        }
    }
    if (attack.levelOffset == feedbackRelease.levelOffset)
        return feedbackReleaseChain<true>(attack, feedbackRelease, levelsDb, gainsDb, count, g0);
    return feedbackReleaseChain<false>(attack, feedbackRelease, levelsDb, gainsDb, count, g0);
}
} // namespace

void LoopModel::processFast(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // The loops run in the wide form where it is in use: the chain itself is scalar, but the
    // three-operand encoding spares it the copies, and the targets vectorise.
    if (linearRelease)
    {
        const LoopCarry carry = runWidest<linearReleaseBlocks>(targetReduction, attackStep, release, levelsDb, gainsDb,
                                                               count, LoopCarry { gain, release.fastMemory, release.slowMemory });
        gain = carry.gain;
        release.fastMemory = carry.fastMemory;
        release.slowMemory = carry.slowMemory;
    }
    else
    {
        gain = runWidest<feedbackReleaseLoop>(attackStep, releaseStep, levelsDb, gainsDb, count, gain);
    }
}

void LoopModel::setThreshold(double thresholdDb) noexcept
{
    // The curve's offset and shape do not depend on the threshold: it slides, and the
    // coefficients stay.
    params.thresholdDb = thresholdDb;
    curve.thresholdDb = thresholdDb + thresholdOffsetDb;
    formSteps();
}

void LoopModel::formSteps() noexcept
{
    targetReduction = StaticReduction { curve };
    attackStep = ChainFeedbackStep { curve, attackCoefficient };
    releaseStep = ChainFeedbackStep { curve, releaseCoefficient };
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

void LoopModel::flushNegligible() noexcept
{
    if (gain == 0.0)
        release.flushNegligible(negligibleReduction);
}

bool LoopModel::atRest() const noexcept
{
    return gain == 0.0 && release.memoriesEmpty();
}

} // namespace vesk
