#include "engine/FetModel.h"

#include "engine/DspMath.h"
#include "engine/FeedbackReference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
/** The excess of a 1e-9 dB reduction, expm1(y) = y (1 + y / 2) to double precision for so
    small a y: reductions below it are stored and returned as none, as zeroGainDb says. */
constexpr double zeroGainExcessNepers = -zeroGainDb * dsp::dbToNeper;
constexpr double zeroGainExcess = zeroGainExcessNepers * (1.0 + 0.5 * zeroGainExcessNepers);
} // namespace

FetModel::FetModel() noexcept
{
    prepare(defaultSampleRate);
}

void FetModel::reset() noexcept
{
    gain = 0.0;
    excessState = 0.0;
    gainFromExcess = false;
    releaseSteps = 0;
    release.fastMemory = 0.0;
    release.slowMemory = 0.0;
}

void FetModel::setParameters(const ModelParams& newParams) noexcept
{
    const bool autoChanged = newParams.autoRelease != params.autoRelease;
    params = newParams;
    thresholdOffsetDb = effectiveCurve(Mode::fet, 0.0, params.ratio, params.kneeDb).thresholdDb;
    curve = makeFeedbackCurve(effectiveCurve(Mode::fet, params.thresholdDb, params.ratio, params.kneeDb));
    const double attackTime = std::pow(params.attackMs / attackReferenceMs, attackExponent) * attackReferenceSeconds;
    attackCoefficient = feedbackAttackCoefficient(curve, std::max(minimumTime, attackTime), sampleRate);
    targetStep = FastFeedbackStep { curve, 0.0 };
    attackStep = FastFeedbackStep { curve, attackCoefficient };

    const double r = params.releaseMs * 0.001;
    const FetReleaseTimes& t = params.autoRelease ? fetAutoRelease : fetManualRelease;
    ReleaseStage next = release;
    next.configureRelease(sampleRate, t.decayFactor * r, t.fastFactor * r, std::min(t.trackCap, t.trackFactor * r),
                          0.0, 0.0);
    const bool releaseChanged =
        next.decay != release.decay || next.fastRate != release.fastRate || next.fastTrack != release.fastTrack;
    // A running release's steps so far were taken with the old constants.
    if (releaseChanged || autoChanged)
        settleRelease();
    release.configureRelease(sampleRate, t.decayFactor * r, t.fastFactor * r, std::min(t.trackCap, t.trackFactor * r),
                             0.0, 0.0);
    if (releaseChanged)
    {
        // FET's release has the fast memory only (the slow one is configured off): one step is
        //   x' = x (decay - rate) + m rate,  m' = x track + m (1 - track).
        const double p00 = release.decay - release.fastRate, p01 = release.fastRate;
        const double p10 = release.fastTrack, p11 = 1.0 - release.fastTrack;
        double a00 = 1.0, a01 = 0.0, a10 = 0.0, a11 = 1.0;
        for (int k = 0; k <= ReleasePowers::longest; ++k)
        {
            powers.xx[k] = a00;
            powers.xm[k] = a01;
            powers.mx[k] = a10;
            powers.mm[k] = a11;
            const double b00 = p00 * a00 + p01 * a10, b01 = p00 * a01 + p01 * a11;
            const double b10 = p10 * a00 + p11 * a10, b11 = p10 * a01 + p11 * a11;
            a00 = b00;
            a01 = b01;
            a10 = b10;
            a11 = b11;
        }
    }

    // The memory constants changed under a running reduction: restart the memories from what
    // they held, never above the present excess.
    if (autoChanged)
        release.setMemories(std::max(0.0, std::min(release.largestMemory(), dsp::excess(-gain))));
}

double FetModel::currentMemory() const noexcept
{
    const int k = releaseSteps;
    return k == 0 ? release.fastMemory : powers.mx[k] * excessState + powers.mm[k] * release.fastMemory;
}

void FetModel::settleRelease() noexcept
{
    const int k = releaseSteps;
    if (k == 0)
        return;
    const double x = powers.xx[k] * excessState + powers.xm[k] * release.fastMemory;
    release.fastMemory = currentMemory();
    excessState = x;
    releaseSteps = 0;
}

namespace
{
constexpr int fastBlock = 64;

/** A block's per-sample inputs of the fast path, formed ahead of the recurrence. */
struct FetTargets
{
    double gain[fastBlock];    // static target T, dB
    double excess[fastBlock];  // its excess 10^(-T/20) - 1, to single precision
    double floor[fastBlock];   // a release at or below this excess stops (at the target)
};

/** FastFeedbackStep::step(level, 0) for a block, branch-free so that it vectorises; the knee
    form (a square root) only for blocks with a level inside the knee. Targets of less than the
    zero-gain excess release to no reduction at all. */
VESK_SHARED_LOOPS void fetTargetLoops(const FastFeedbackStep& c, const double* levels, int n, FetTargets& t) noexcept
{
    // Separate loops with the selects apart from the arithmetic: GCC vectorises a select
    // between stored values, not one whose operands it could sink into the arms.
    double e[fastBlock], above[fastBlock], knee[fastBlock];
    int inKnee = 0;
    for (int i = 0; i < n; ++i)
    {
        const double over = levels[i] - c.thresholdDb;
        e[i] = over;
        above[i] = (0.0 - over * c.s) * c.inverseS1;
        inKnee |= (over > -c.h) & (over < c.kneeEnd);
    }
    if (inKnee != 0)
    {
        for (int i = 0; i < n; ++i)
        {
            // NaN below the knee, where it is not selected.
            const double m = (std::sqrt(1.0 + 4.0 * c.d * (e[i] + c.h)) - 1.0) * c.halfInverseD;
            knee[i] = 0.0 - c.d * m * m;
        }
        for (int i = 0; i < n; ++i)
        {
            const double over = e[i], linear = above[i], inside = knee[i];
            const double reduced = over >= c.kneeEnd ? linear : inside;
            t.gain[i] = over <= -c.h ? 0.0 : reduced;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const double over = e[i], linear = above[i];
            t.gain[i] = over <= -c.h ? 0.0 : linear;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        // The excess only decides between attack, release and stopping at the target (whose
        // excess the anchor then takes exactly), so single precision, at twice the lanes, will
        // do: a relative error of 4e-7 moves a decision only where the gain lies within
        // 4e-6 dB of its target, and so the gain by no more. Levels stop at +24 dBFS, so the
        // argument stays far inside the core's domain. 0 - t rather than -t: a target of no
        // reduction gives +0, whose excess is exactly 0.
        const float y = static_cast<float>((0.0 - t.gain[i]) * dsp::dbToNeper);
        const double x = static_cast<double>(fastmath::detail::expm1CoreFloat(y));
        t.excess[i] = x;
        t.floor[i] = x >= zeroGainExcess ? x : zeroGainExcess;
    }
}

/** The gain in dB, <= 0, of a reduction's excess x >= 0. */
VESK_SHARED_LOOPS double excessToGain(double x) noexcept
{
    return -(fastmath::detail::log1pCoreShort(x) * dsp::neperToDb);
}

/** gains[i] = excessToGain(released[i]) where released[i] is not 0 (NaN included). */
VESK_SHARED_LOOPS void releasedGainLoops(const double* released, double* gains, int n) noexcept
{
    double g[fastBlock];
    for (int i = 0; i < n; ++i)
        g[i] = excessToGain(released[i]);
    for (int i = 0; i < n; ++i)
        gains[i] = released[i] != 0.0 ? g[i] : gains[i];
}

/** A release run from the anchor (x, m), run[r] = xx[r] x + xm[r] m for r < n, and the first
    r >= 1 where it stops: sample r attacks after run[r - 1] (below its target's excess) or
    releases to its target (run[r] at or below its floor); n where none does. Branch-free, a
    minimum over the whole run, so that it vectorises. */
VESK_SHARED_LOOPS int releaseRunLoops(const double* xx, const double* xm, double x, double m, const double* excess,
                                      const double* floor, int n, double* run) noexcept
{
    for (int r = 0; r < n; ++r)
        run[r] = xx[r] * x + xm[r] * m;
    int64_t stop = n;
    for (int r = 1; r < n; ++r)
    {
        const bool ends = (run[r - 1] < excess[r]) | (run[r] <= floor[r]);
        const int64_t at = ends ? int64_t { r } : int64_t { n };
        stop = at < stop ? at : stop;
    }
    return static_cast<int>(stop);
}

/** What the fast path carries from sample to sample (and, through the members, from call to
    call, so that chunking cannot change a result): the release's anchor in the linear domain,
    the steps taken from it, and the last gain, as dB or as the excess it was left as. */
struct FastCarry
{
    double g0;            // the last gain, dB (current unless fromExcess)
    double x0;            // its excess (current when fromExcess)
    bool fromExcess;
    double anchorExcess;  // the release's anchor (x, m)
    double anchorMemory;
    int k;                // release steps taken from the anchor
};

/** The attack's constants: above the knee g = hold g0 + e offset. */
struct FastAttack
{
    FastFeedbackStep step;
    double hold;    // a / (s + 1)
    double offset;  // -s / (s + 1)
    double track;   // the fast memory's tracking rate
};

/** The memory after the release steps taken from the carry's anchor. */
VESK_SHARED_LOOPS double anchorMemoryNow(const FastCarry& c, const FetModel::ReleasePowers& p) noexcept
{
    return p.mx[c.k] * c.anchorExcess + p.mm[c.k] * c.anchorMemory;
}

/** One attack sample at a level: the gain (dB) and a new anchor at its excess, which the
    memory moves toward by the tracking rate. */
VESK_SHARED_LOOPS double attackSample(FastCarry& c, const FastAttack& a, const FetModel::ReleasePowers& p, double level) noexcept
{
    if (c.fromExcess)
        c.g0 = excessToGain(c.x0);
    const double e = level - a.step.thresholdDb;
    const double u = e + a.step.a * c.g0;
    double g = u >= a.step.kneeEnd ? a.hold * c.g0 + e * a.offset : a.step.step(level, c.g0);
    g = g > zeroGainDb ? 0.0 : g;
    const double x = fastmath::detail::expm1CoreShort((0.0 - g) * dsp::dbToNeper);
    const double m = anchorMemoryNow(c, p);
    c.anchorMemory = m + (x - m) * a.track;
    c.anchorExcess = x;
    c.k = 0;
    c.g0 = g;
    c.x0 = x;
    c.fromExcess = false;
    return g;
}

/** A release step that reaches the target (dB), or a reduction too small to keep: the target
    as the gain (0 for none) and a new anchor at its excess. Returns the gain. */
VESK_SHARED_LOOPS double anchorAtTarget(FastCarry& c, const FetModel::ReleasePowers& p, double target) noexcept
{
    ++c.k;
    const bool reduces = target < zeroGainDb;
    c.anchorMemory = anchorMemoryNow(c, p);
    c.anchorExcess = c.x0 = reduces ? fastmath::detail::expm1CoreShort((0.0 - target) * dsp::dbToNeper) : 0.0;
    c.k = 0;
    c.g0 = reduces ? target : 0.0;
    c.fromExcess = false;
    return c.g0;
}

/** The release from sample i of a block of n: one step first, and when that neither reaches
    the target nor precedes an attack, a release run: every remaining sample of the block (up to
    the anchor's renewal) released from the anchor in one vectorised pass, then kept up to the
    first that reaches its target or is followed by an attack. Released samples get their
    excess in released[] (their gains in dB follow for the whole block); a sample that reaches
    its target takes it as gain and a new anchor. Returns the next sample to look at. */
VESK_SHARED_LOOPS int releaseSamples(FastCarry& c, const FetModel::ReleasePowers& p, const FetTargets& t, int i, int n,
                          double* gains, double* released) noexcept
{
    constexpr int longest = FetModel::ReleasePowers::longest;
    if (c.k == longest)
    {
        c.anchorMemory = anchorMemoryNow(c, p);
        c.anchorExcess = c.x0;
        c.k = 0;
    }
    double* run = released + i;
    const double first = p.xx[c.k + 1] * c.anchorExcess + p.xm[c.k + 1] * c.anchorMemory;
    const int length = std::min(n - i, longest - c.k);
    int j = 0;
    bool reached = false;
    if (first <= t.floor[i])
    {
        reached = true;
    }
    else if (length == 1 || first < t.excess[i + 1])
    {
        run[0] = first;
        j = 1;
    }
    else
    {
        j = releaseRunLoops(p.xx + c.k + 1, p.xm + c.k + 1, c.anchorExcess, c.anchorMemory, t.excess + i, t.floor + i,
                            length, run);
        // Sample i + j attacks after run[j - 1], or releases to its target.
        reached = j < length && ! (run[j - 1] < t.excess[i + j]);
    }
    c.k += j;
    i += j;
    if (j > 0)
    {
        c.x0 = run[j - 1];
        c.fromExcess = true;
    }
    if (! reached)
        return i;
    gains[i] = anchorAtTarget(c, p, t.gain[i]);
    released[i] = 0.0;
    return i + 1;
}

/** FetModel::processFast's blocks: processReference's law with the release carried in the
    linear domain. The excess of the reduction lives on from sample to sample instead of going
    through dB and back, and the dB of the released samples are taken afterwards in one
    vectorised pass. What does not depend on the previous gain (the targets and their excesses)
    is formed ahead in another. Above the knee (e the level over the threshold, s the attack's
    slope) a sample then takes
      attack   g = hold g0 - e s / (s + 1),   x = excess(-g) (off the chain), m += (x - m) track
      release  k steps from the anchor (x, m) after the last attack or target: P^k (x, m)
    so that no release sample waits for the one before. A release run takes a new anchor after
    ReleasePowers::longest steps. All of it in one function, so that it runs in one wide form.
    Constants in locals, as gainsDb may alias the model's members as far as the compiler knows. */
VESK_SHARED_LOOPS FastCarry fastBlocks(const FastAttack& attackIn, const FastFeedbackStep& staticIn,
                                       const FetModel::ReleasePowers& p, const double* levelsDb, double* gainsDb,
                                       int count, FastCarry c) noexcept
{
    const FastAttack attack = attackIn;
    const FastFeedbackStep staticCurve = staticIn;
    const bool staticReduces = staticCurve.s > 0.0;
    FetTargets t;
    double released[fastBlock];
    for (int done = 0; done < count; done += fastBlock)
    {
        const int n = count - done < fastBlock ? count - done : fastBlock;
        const double* levels = levelsDb + done;
        double* gains = gainsDb + done;
        fetTargetLoops(staticCurve, levels, n, t);
        if (! staticReduces)
        {
            // Ratio 1: no target ever reduces, only a running reduction releases.
            for (int i = 0; i < n; ++i)
                t.gain[i] = t.excess[i] = 0.0;
            for (int i = 0; i < n; ++i)
                t.floor[i] = zeroGainExcess;
        }

        for (int i = 0; i < n;)
        {
            if (c.fromExcess ? c.x0 < t.excess[i] : c.g0 > t.gain[i])
            {
                gains[i] = attackSample(c, attack, p, levels[i]);
                released[i] = 0.0;
                ++i;
            }
            else
            {
                i = releaseSamples(c, p, t, i, n, gains, released);
            }
        }
        releasedGainLoops(released, gains, n);
        c.g0 = gains[n - 1];
    }
    return c;
}
} // namespace

void FetModel::processFast(const double* levelsDb, double* gainsDb, int count) noexcept
{
    const FastAttack attack { attackStep, attackStep.a * attackStep.inverseS1, -attackStep.s * attackStep.inverseS1,
                              release.fastTrack };
    FastCarry c { gain, 0.0, gainFromExcess, excessState, release.fastMemory, releaseSteps };
    c.x0 = c.k == 0 ? c.anchorExcess : powers.xx[c.k] * c.anchorExcess + powers.xm[c.k] * c.anchorMemory;
    c = runWidest<fastBlocks>(attack, targetStep, powers, levelsDb, gainsDb, count, c);
    release.fastMemory = c.anchorMemory;
    excessState = c.anchorExcess;
    releaseSteps = c.k;
    gain = c.g0;
    gainFromExcess = c.fromExcess;
}

void FetModel::processReference(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // The release runs through an excess and back every sample, both on the path from one gain
    // to the next.
    settleRelease();
    ReleaseStage r = release;
    const auto trackAttack = [&r](double g) { r.trackAttack(dsp::excess(-g)); };
    const auto releasedGain = [&r](double g0, double, double target) {
        return std::min(-dsp::excessToDb(r.releaseStep(dsp::excess(-g0))), target);
    };
    gain = followFeedbackReference(curve, attackCoefficient, gain, levelsDb, gainsDb, count, trackAttack, releasedGain);
    release = r;
    excessState = dsp::excess(-gain);
    gainFromExcess = false;
}

void FetModel::setThreshold(double thresholdDb) noexcept
{
    // The curve's offset and shape do not depend on the threshold: it slides, and the
    // coefficients and the release stay.
    params.thresholdDb = thresholdDb;
    curve.thresholdDb = thresholdDb + thresholdOffsetDb;
    targetStep = FastFeedbackStep { curve, 0.0 };
    attackStep = FastFeedbackStep { curve, attackCoefficient };
}

double FetModel::staticGain(double levelDb) const noexcept
{
    return feedbackCurve(curve, levelDb);
}

ModelState FetModel::saveState() const noexcept
{
    const double memory = std::max(currentMemory(), release.slowMemory);
    return { -gain, std::min(dsp::excessToDb(memory), -gain) };
}

void FetModel::loadState(const ModelState& state) noexcept
{
    const double grDb = std::max(0.0, state.grDb);
    gain = -grDb;
    excessState = dsp::excess(grDb);
    gainFromExcess = false;
    releaseSteps = 0;
    release.setMemories(std::max(0.0, std::min(dsp::excess(state.memoryDb), dsp::excess(grDb))));
}

void FetModel::flushNegligible() noexcept
{
    if (gain == 0.0 && releaseSteps == 0 && excessState == 0.0)
        release.flushNegligible(negligibleExcess);
}

bool FetModel::atRest() const noexcept
{
    return gain == 0.0 && ! gainFromExcess && excessState == 0.0 && releaseSteps == 0 && release.memoriesEmpty();
}

} // namespace vesk
