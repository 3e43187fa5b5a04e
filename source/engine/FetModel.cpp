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
/** The excess of a 1e-9 dB reduction, expm1(y) = y (1 + y / 2) to double precision for so
    small a y: reductions below it are stored and returned as none, as zeroGainDb says. */
constexpr double zeroGainExcessNepers = 1.0e-9 * dsp::dbToNeper;
constexpr double zeroGainExcess = zeroGainExcessNepers * (1.0 + 0.5 * zeroGainExcessNepers);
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
    excessState = 0.0;
    gainFromExcess = false;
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

namespace
{
constexpr int fastBlock = 64;

/** A block's per-sample inputs of the fast path, formed ahead of the recurrence. */
struct FetTargets
{
    double gain[fastBlock];    // static target T, dB
    double excess[fastBlock];  // its excess 10^(-T/20) - 1
    double floor[fastBlock];   // a release at or below this excess stops (at the target)
};

/** FastFeedbackStep::step(level, 0) for a block, branch-free so that it vectorises; the knee
    form (a square root) only for blocks with a level inside the knee. Targets of less than the
    zero-gain excess release to no reduction at all. */
VESK_SHARED_LOOPS void fetTargetLoops(const FastFeedbackStep& c, const double* levels, int n, FetTargets& t) noexcept
{
    // Separate loops with the selects apart from the arithmetic: GCC vectorises a select
    // between stored values, not one whose operands it could sink into the arms.
    double e[fastBlock], above[fastBlock], knee[fastBlock], nepers[fastBlock];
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
    // 0 - t rather than -t: a target of no reduction gives +0, whose excess is exactly 0.
    for (int i = 0; i < n; ++i)
        nepers[i] = (0.0 - t.gain[i]) * dsp::dbToNeper;
    for (int i = 0; i < n; ++i)
        t.excess[i] = fastmath::detail::expm1CoreShort(nepers[i]);
    for (int i = 0; i < n; ++i)
    {
        const double x = t.excess[i];
        t.floor[i] = x >= zeroGainExcess ? x : zeroGainExcess;
    }
}

void fetTargets(const FastFeedbackStep& c, const double* levels, int n, FetTargets& t) noexcept
{
    fetTargetLoops(c, levels, n, t);
}

/** The gain in dB, <= 0, of a reduction's excess x >= 0. */
inline double excessToGain(double x) noexcept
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

void releasedGains(const double* released, double* gains, int n) noexcept
{
    releasedGainLoops(released, gains, n);
}

#if defined(VESK_WIDE_LANES)
VESK_WIDE_TARGET void fetTargetsWide(const FastFeedbackStep& c, const double* levels, int n, FetTargets& t) noexcept
{
    fetTargetLoops(c, levels, n, t);
}

VESK_WIDE_TARGET void releasedGainsWide(const double* released, double* gains, int n) noexcept
{
    releasedGainLoops(released, gains, n);
}
#endif
} // namespace

void FetModel::process(const double* levelsDb, double* gainsDb, int count) noexcept
{
    if (functions == MathFunctions::standard)
    {
        processReference(levelsDb, gainsDb, count);
        return;
    }

    // processReference's law with the release carried in the linear domain: the excess of the
    // reduction lives on from sample to sample instead of going through dB and back, and the dB
    // of the released samples are taken afterwards in one vectorised pass. What does not depend
    // on the previous gain (the targets and their excesses) is formed ahead in another. On the
    // chain from one sample to the next remain, above the knee (e the level over the threshold,
    // s the attack's slope):
    //   attack   g = hold g0 - e s / (s + 1),       x = excess(-g) (off the chain)
    //   release  x = x0 (decay - rate) + m rate,    m = m (1 - track) + x0 track
    // with the memory m tracking x during attack, and a release stopping at its target. Which
    // of g0 and x0 is current is carried from call to call, so that chunking cannot change the
    // comparisons. State and coefficients in locals, as gainsDb may alias the members as far
    // as the compiler knows.
    const FastFeedbackStep attack { curve, attackCoefficient };
    const FastFeedbackStep staticCurve { curve, 0.0 };
    const double hold = attack.a * attack.inverseS1;
    const double attackOffset = -attack.s * attack.inverseS1;
    // FET's release has the fast memory only (the slow one is configured off).
    const double keep = release.decay - release.fastRate;
    const double rate = release.fastRate;
    const double track = release.fastTrack;
    const double memoryKeep = 1.0 - track;
    const bool staticReduces = staticCurve.s > 0.0;
#if defined(VESK_WIDE_LANES)
    const bool wide = wideLanesInUse();
#endif

    double g0 = gain;
    double x0 = excessState;
    double memory = release.fastMemory;
    bool fromExcess = gainFromExcess;
    FetTargets t;
    double released[fastBlock];
    for (int done = 0; done < count; done += fastBlock)
    {
        const int n = count - done < fastBlock ? count - done : fastBlock;
        const double* levels = levelsDb + done;
        double* gains = gainsDb + done;
#if defined(VESK_WIDE_LANES)
        if (wide)
            fetTargetsWide(staticCurve, levels, n, t);
        else
#endif
            fetTargets(staticCurve, levels, n, t);
        if (! staticReduces)
        {
            // Ratio 1: no target ever reduces, only a running reduction releases.
            for (int i = 0; i < n; ++i)
                t.gain[i] = t.excess[i] = 0.0;
            for (int i = 0; i < n; ++i)
                t.floor[i] = zeroGainExcess;
        }

        for (int i = 0; i < n; ++i)
        {
            if (fromExcess ? x0 < t.excess[i] : g0 > t.gain[i])
            {
                if (fromExcess)
                    g0 = excessToGain(x0);
                const double e = levels[i] - attack.thresholdDb;
                const double u = e + attack.a * g0;
                double g = u >= attack.kneeEnd ? hold * g0 + e * attackOffset : attack.step(levels[i], g0);
                g = g > zeroGainDb ? 0.0 : g;
                const double x = fastmath::detail::expm1CoreShort((0.0 - g) * dsp::dbToNeper);
                memory += (x - memory) * track;
                gains[i] = g;
                released[i] = 0.0;
                g0 = g;
                x0 = x;
                fromExcess = false;
            }
            else
            {
                const double next = x0 * keep + memory * rate;
                memory = memory * memoryKeep + x0 * track;
                if (next <= t.floor[i])
                {
                    // Reached the target, or a reduction too small to keep.
                    const bool reduces = t.excess[i] >= zeroGainExcess;
                    x0 = reduces ? t.excess[i] : 0.0;
                    g0 = reduces ? t.gain[i] : 0.0;
                    gains[i] = g0;
                    released[i] = 0.0;
                    fromExcess = false;
                }
                else
                {
                    x0 = next;
                    released[i] = next; // its gain in dB follows below
                    fromExcess = true;
                }
            }
        }
#if defined(VESK_WIDE_LANES)
        if (wide)
            releasedGainsWide(released, gains, n);
        else
#endif
            releasedGains(released, gains, n);
        g0 = gains[n - 1];
    }
    release.fastMemory = memory;
    gain = g0;
    excessState = x0;
    gainFromExcess = fromExcess;
}

void FetModel::processReference(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // The release runs through an excess and back every sample, both on the path from one gain
    // to the next.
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
            r.trackAttack(dsp::excess(-g));
        }
        else
        {
            const double x = r.releaseStep(dsp::excess(-g0));
            g = std::min(-dsp::excessToDb(x), target);
        }
        if (g > zeroGainDb)
            g = 0.0;
        g0 = g;
        gainsDb[i] = g;
    }
    release = r;
    gain = g0;
    excessState = dsp::excess(-g0);
    gainFromExcess = false;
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
    excessState = dsp::excess(grDb);
    gainFromExcess = false;
    release.setMemories(std::max(0.0, std::min(dsp::excess(state.memoryDb), dsp::excess(grDb))));
}

} // namespace vesk
