#include "engine/OptoModel.h"

#include "engine/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vesk
{
namespace
{
constexpr double maxReductionDb = 40.0;
// Below this the components are cleared while no reduction is targeted (no denormal tail).
constexpr double silentExcess = 1.0e-10;

constexpr double attackBaseSeconds = 0.01;   // attack control 10 ms acts as 10 ms
constexpr double attackBaseMs = 10.0;
constexpr double releaseBaseMs = 120.0;
constexpr double minimumComponentTime = 0.03;
constexpr double fastReleaseSeconds = 0.048;  // at the default release control
constexpr double midAttackFactor = 4.0;
constexpr double midReleaseSeconds = 0.96;    // at the default release control
constexpr double slowAttackSeconds = 2.0;
constexpr double slowReleaseSeconds = 15.0;

constexpr double slowWeightManual = 0.05;
constexpr double slowWeightAuto = 0.08;
constexpr double stretchManual = 1.5;
constexpr double stretchAuto = 4.0;
constexpr double weightSeconds = 0.1;
constexpr double weightSnap = 1.0e-6;
// The weights drift once per control tick.
constexpr double controlRateFactor = 1.0 / controlInterval;
// The mid release's per-sample step 1 / (time rate) up to which its coefficient takes a series.
constexpr double maxSeriesStep = 1.0e-3;
} // namespace

OptoModel::OptoModel() noexcept
{
    prepare(defaultSampleRate);
}

void OptoModel::reset() noexcept
{
    fast = 0.0;
    mid = 0.0;
    slow = 0.0;
    slowWeight = slowWeightTarget;
    controlTick();
}

void OptoModel::setParameters(const ModelParams& newParams) noexcept
{
    params = newParams;
    curve = makeFeedbackCurve(effectiveCurve(Mode::opto, params.thresholdDb, params.ratio, params.kneeDb));
    targetReduction = StaticReduction { curve };

    const double attackSeconds = std::sqrt(std::max(0.0, params.attackMs) / attackBaseMs) * attackBaseSeconds;
    const double releaseScale = std::sqrt(std::max(0.0, params.releaseMs) / releaseBaseMs);

    attackRate = 1.0 / (sampleRate * attackSeconds);
    fastReleaseCoefficient = dsp::onePole(std::max(minimumTime, std::max(minimumComponentTime, fastReleaseSeconds * releaseScale)), sampleRate);
    midAttackCoefficient = dsp::onePole(std::max(minimumTime, std::max(minimumComponentTime, midAttackFactor * attackSeconds)), sampleRate);
    midReleaseBase = midReleaseSeconds * releaseScale;
    slowAttackCoefficient = dsp::onePole(slowAttackSeconds, sampleRate);
    slowReleaseCoefficient = dsp::onePole(slowReleaseSeconds, sampleRate);
    slowWeightTarget = params.autoRelease ? slowWeightAuto : slowWeightManual;
    weightCoefficient = dsp::onePole(weightSeconds, sampleRate * controlRateFactor);
    memoryStretch = params.autoRelease ? stretchAuto : stretchManual;
    controlTick();
}

void OptoModel::setThreshold(double thresholdDb) noexcept
{
    // OPTO's curve takes the threshold as it is, and its shape does not depend on it. The
    // control tick's work runs as setParameters runs it.
    params.thresholdDb = thresholdDb;
    curve.thresholdDb = thresholdDb;
    targetReduction = StaticReduction { curve };
    controlTick();
}

void OptoModel::controlTick() noexcept
{
    slowWeight += (slowWeightTarget - slowWeight) * weightCoefficient;
    if (std::fabs(slowWeightTarget - slowWeight) < weightSnap)
        slowWeight = slowWeightTarget;
    fastWeight = 1.0 - midWeight - slowWeight;

    const double midReleaseTime = (slow / (slow + 1.0) * memoryStretch + 1.0) * midReleaseBase;
    if (form == ComputeForm::reference)
    {
        midReleaseCoefficient = dsp::onePole(std::max(minimumTime, midReleaseTime), sampleRate);
    }
    else
    {
        // The same coefficient with one division instead of two, the release time being
        // (slow (stretch + 1) + 1) / (slow + 1) times the base, and -expm1 for 1 - exp.
        const double inverse = slow + 1.0;
        const double scaledTime = std::max(minimumTime * inverse, (slow * (memoryStretch + 1.0) + 1.0) * midReleaseBase);
        const double y = inverse / (scaledTime * sampleRate);
        // 1 - e^-y to y^4 while y is as small as releases of a thousand samples and more give: the
        // remainder y^5 / 5! stays below 1e-14 relative; faster ones (tests, odd rates) take expm1.
        midReleaseCoefficient = y <= maxSeriesStep
            ? y * (1.0 - y * (0.5 - y * (1.0 / 6.0 - y * (1.0 / 24.0))))
            : -fastmath::expm1(-y);
    }
}

double OptoModel::weightedExcess() const noexcept
{
    return fastWeight * fast + midWeight * mid + slowWeight * slow;
}

void OptoModel::processReference(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // State and coefficients in locals for the loop: gainsDb may alias the members as far as
    // the compiler knows.
    const FeedbackCurve c = curve;
    double f = fast, m = mid, sl = slow;
    const double fw = fastWeight, mw = midWeight, sw = slowWeight;
    const double rate = attackRate, fastRelease = fastReleaseCoefficient;
    const double midAttack = midAttackCoefficient, midRelease = midReleaseCoefficient;
    const double slowAttack = slowAttackCoefficient, slowRelease = slowReleaseCoefficient;
    for (int i = 0; i < count; ++i)
    {
        // The target light is the excess of the static reduction, at most 40 dB; a deeper
        // target attacks up to twice as fast.
        const double reductionDb = std::min(maxReductionDb, -feedbackCurve(c, levelsDb[i]));
        const double b = std::expm1(reductionDb * dsp::dbToNeper);
        const double fastAttack = 1.0 - std::exp(-(std::min(b, 1.0) + 1.0) * rate);
        f += (b - f) * (b > f ? fastAttack : fastRelease);
        m += (b - m) * (b > m ? midAttack : midRelease);
        sl += (b - sl) * (b > sl ? slowAttack : slowRelease);

        double x = fw * f + mw * m + sw * sl;
        if (x < silentExcess && b <= 0.0)
        {
            f = 0.0;
            m = 0.0;
            sl = 0.0;
            x = 0.0;
        }
        gainsDb[i] = -(std::log1p(x) * dsp::neperToDb);
    }
    fast = f;
    mid = m;
    slow = sl;
}

void OptoModel::processFast(const double* levelsDb, double* gainsDb, int count) noexcept
{
    followLight(levelsDb, gainsDb, count, false);
}

bool OptoModel::processLinear(const double* levelsDb, double* gainsLinear, int count, double& smallestGainDb) noexcept
{
    if (form == ComputeForm::reference)
        return false;
    // -ln(1 + x) is falling in x: the smallest gain is the largest sum's, for the meters, which
    // the short logarithm (1e-9 absolute) serves.
    const double largest = followLight(levelsDb, gainsLinear, count, true);
    const double nepers = largest < fastmath::detail::infinity ? fastmath::detail::log1pCoreShort(largest)
                                                               : fastmath::log1p(largest);
    smallestGainDb = -(nepers * dsp::neperToDb);
    return true;
}

namespace
{
// The fast component's attack factor exp(-(t + 1) r), t = min(b, 1) in 0..1, as e^-r times the
// series of e^-y to y^7 for y = t r: its remainder y^8 / 8! stays below 2.5e-13 relative while
// r <= maxSeriesRate; faster rates (attack times under ten samples, only at low sample rates) take
// expNonPositiveArray.
constexpr double maxSeriesRate = 0.1;
// processFast works through runs of up to this many samples, its scratch on the stack.
constexpr int fastRun = 64;
// Rates up to this (attack times over about two milliseconds at 48 kHz) take the series to y^4
// alone: its remainder y^5 / 5! stays below 8.4e-13 relative.
constexpr double maxShortSeriesRate = 0.01;

/** A flag that a vectorised loop ORs up from comparisons: the comparison's own mask, where a
    flag of 1 costs a select per comparison. */
constexpr uint64_t comparisonTrue = ~uint64_t { 0 };

/** max(y, 0) without a select: y + |y| is 2y or 0, both exact. */
inline double positivePart(double y) noexcept { return StaticReduction::positivePart(y); }

inline double expNegativeSmall(double y) noexcept
{
    constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0;
    constexpr double c6 = 1.0 / 720.0, c7 = 1.0 / 5040.0;
    const double y2 = y * y;
    const double y4 = y2 * y2;
    // 1 - y + y^2/2 - ... - y^7/7!, by Estrin's scheme.
    const double p0 = (1.0 - y) + (c2 - c3 * y) * y2;
    const double p1 = (c4 - c5 * y) + (c6 - c7 * y) * y2;
    return p0 + p1 * y4;
}

/** expNegativeSmall to y^4: 1 - y + y^2/2 - y^3/6 + y^4/24. */
inline double expNegativeSmaller(double y) noexcept
{
    constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0;
    const double y2 = y * y;
    return ((1.0 - y) + (c2 - c3 * y) * y2) + c4 * (y2 * y2);
}

/** nepers[i] = min(40, -C(levels[i])) in nepers; returns the OR of their bit patterns, 0 when
    all are +0. */
VESK_SHARED_LOOPS uint64_t reductionsLoop(const StaticReduction& c, const double* levels, double* nepers, int n) noexcept
{
    uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        const double reduction = c(levels[i]);
        const double clamped = reduction - positivePart(reduction - maxReductionDb);
        bits |= fastmath::detail::toBits(clamped);
        nepers[i] = clamped * dsp::dbToNeper;
    }
    return bits;
}

/** Where a run's levels lie against the knee. */
enum class KneeSpan
{
    below,   // every level at or below the knee's start: c(level) is +0 for each, exactly
    beyond,  // no level below the knee's end: the knee's argument is its whole width, exactly
    mixed,
};

VESK_SHARED_LOOPS KneeSpan kneeSpanLoop(const StaticReduction& c, const double* levels, int n) noexcept
{
    uint64_t reaches = 0, inKnee = 0;
    for (int i = 0; i < n; ++i)
    {
        const double u = (levels[i] - c.thresholdDb) + c.h;
        reaches |= u > 0.0 ? comparisonTrue : 0;
        inKnee |= c.kneeWidth - positivePart(u) > 0.0 ? comparisonTrue : 0;
    }
    return reaches == 0 ? KneeSpan::below : (inKnee == 0 ? KneeSpan::beyond : KneeSpan::mixed);
}

/** reductionsLoop for levels that kneeSpanLoop finds beyond the knee: the operations of c(level) with
    the knee's root, the same for every level, taken once. */
VESK_SHARED_LOOPS uint64_t beyondKneeReductionsLoop(const StaticReduction& c, const double* levels, double* nepers,
                                                    int n) noexcept
{
    const double w = c.kneeWidth;
    const double top = w - (std::sqrt(1.0 + 4.0 * c.d * w) - 1.0) * c.radius;
    uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        const double reduction = top + c.beyondSlope * positivePart((levels[i] - c.thresholdDb) - c.kneeEnd);
        const double clamped = reduction - positivePart(reduction - maxReductionDb);
        bits |= fastmath::detail::toBits(clamped);
        nepers[i] = clamped * dsp::dbToNeper;
    }
    return bits;
}

/** keeps[i] = exp(-(min(b, 1) + 1) r) for the targets b >= 0, r <= maxSeriesRate (the shorter
    series where r <= maxShortSeriesRate). Where every target reaches 1 the factor is the same for
    all, e^-2r, the value the loop gives for such a target, and is written without its series. */
VESK_SHARED_LOOPS void attackKeepsLoop(const double* targets, double rate, double* keeps, int n) noexcept
{
    uint64_t shallow = 0;
    for (int i = 0; i < n; ++i)
        shallow |= targets[i] < 1.0 ? comparisonTrue : 0;
    const bool shortSeries = rate <= maxShortSeriesRate;
    const double slowestKeep = shortSeries ? expNegativeSmaller(rate) : expNegativeSmall(rate);
    if (shallow == 0)
    {
        // min(b, 1) = 1 - (1 - b + |1 - b|) / 2 is exactly 1 for b >= 1.
        const double deepest = slowestKeep * (shortSeries ? expNegativeSmaller(rate) : expNegativeSmall(rate));
        for (int i = 0; i < n; ++i)
            keeps[i] = deepest;
    }
    else if (shortSeries)
    {
        for (int i = 0; i < n; ++i)
            keeps[i] = slowestKeep * expNegativeSmaller((1.0 - positivePart(1.0 - targets[i])) * rate);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            keeps[i] = slowestKeep * expNegativeSmall((1.0 - positivePart(1.0 - targets[i])) * rate);
    }
}

/** gains[i] = -ln(1 + x[i]) in dB for the light sums x >= 0 by log1pCore, exact there (0
    included) while x is finite; returns nonzero when some x was not. */
VESK_SHARED_LOOPS uint64_t gainsLoop(const double* x, double* gains, int n) noexcept
{
    uint64_t notFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        notFinite |= fastmath::detail::toBits(x[i] - x[i]);
        gains[i] = -(fastmath::detail::log1pCore(x[i]) * dsp::neperToDb);
    }
    return notFinite;
}

struct LightWeights
{
    double fast, mid, slow;
};

/** The reduction's linear excess: the components' weighted sum. */
inline double lightSum(const LightWeights& w, double fast, double mid, double slow) noexcept
{
    return w.fast * fast + w.mid * mid + w.slow * slow;
}

/** linear[i] = 1 / (1 + x[i]), the gain gainsLoop gives in dB, for the light sums x >= 0. */
VESK_SHARED_LOOPS void linearGainsLoop(const double* x, double* linear, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        linear[i] = 1.0 / (1.0 + x[i]);
}

VESK_SHARED_LOOPS uint64_t reductions(const StaticReduction& c, const double* levels, double* nepers, int n) noexcept
{
    // Runs of a deep reduction, most of the time in a compressing passage, skip the knee's root;
    // runs below the knee (quiet passages, silence) are all +0.
    const KneeSpan span = kneeSpanLoop(c, levels, n);
    if (span == KneeSpan::below)
    {
        std::fill(nepers, nepers + n, 0.0);
        return 0;
    }
    return span == KneeSpan::beyond ? beyondKneeReductionsLoop(c, levels, nepers, n) : reductionsLoop(c, levels, nepers, n);
}

VESK_SHARED_LOOPS void gainsInDb(const double* x, double* gainsDb, int n) noexcept
{
    if (gainsLoop(x, gainsDb, n) != 0)
        for (int i = 0; i < n; ++i)
            gainsDb[i] = -(fastmath::log1p(x[i]) * dsp::neperToDb);
}

/** keeps[i] = exp(-(min(b, 1) + 1) rate) of the targets b, by the series while the rate allows
    it; scratch is overwritten. A deeper target attacks up to twice as fast: the fast component
    keeps that much of its distance per sample. */
VESK_SHARED_LOOPS void fastAttackKeeps(const double* targets, double rate, double* scratch, double* keeps, int n) noexcept
{
    if (rate <= maxSeriesRate)
    {
        attackKeepsLoop(targets, rate, keeps, n);
        return;
    }
    for (int i = 0; i < n; ++i)
        scratch[i] = -(std::min(targets[i], 1.0) + 1.0) * rate;
    fastmath::detail::expNonPositiveArrayLoops(scratch, keeps, n);
}

/** A component's one-pole coefficient k and its keep 1 - k. */
struct OnePole
{
    double k, keep;
};

inline OnePole withKeep(double k) noexcept { return { k, 1.0 - k }; }

/** The components' coefficients; the fast one's attack follows each target (fastAttackKeeps). */
struct ComponentPoles
{
    OnePole fastRelease, midAttack, midRelease, slowAttack, slowRelease;
};

/** The light components, linear excess >= 0. */
struct Components
{
    double fast, mid, slow;
};

#if defined(__GNUC__)
/** Two light components side by side, fast and mid in one, slow (and a spare lane) in the
    other, so that their one-pole steps are one operation per pair. As three scalars GCC turns
    each choice between the attack's and the release's step into a branch, which programme
    material mispredicts. Pairs, SSE2's width, as GCC takes wider vectors one lane at a time
    there. */
typedef double LightPair __attribute__((vector_size(16)));
typedef int64_t LightPairMask __attribute__((vector_size(16)));

/** One pair's step: c (1 - k) + b k for the attack's and the release's k side by side, the
    choice between them after both products, as a bit select (SSE2's form of it). */
VESK_SHARED_LOOPS void stepLights(LightPair& c, const LightPair& target, const LightPair& attackKeep,
                                  const LightPair& attackK, const LightPair& releaseKeep, const LightPair& releaseK) noexcept
{
    const LightPair attacked = c * attackKeep + target * attackK;
    const LightPair released = c * releaseKeep + target * releaseK;
    const LightPairMask attacks = target > c;
    c = LightPair ((LightPairMask (attacked) & attacks) | (LightPairMask (released) & ~attacks));
}
#endif

/** The components through a run of targets b with the fast attack's keeps; x[i] receives the
    light sum after sample i. Returns the largest x[i] and 0, as largestOf takes them (a NaN
    passed over; as 0 is the start, which of the equal largest ones does not matter). */
VESK_SHARED_LOOPS double followComponents(Components& light, const ComponentPoles& p, const LightWeights& w,
                                        const double* targets, const double* attackKeeps, double* x, int n) noexcept
{
#if defined(__GNUC__)
    // The spare lane's coefficients are 0, so it stays 0.
    const LightPair releaseKeep { p.fastRelease.keep, p.midRelease.keep }, releaseK { p.fastRelease.k, p.midRelease.k };
    const LightPair slowAttackKeep { p.slowAttack.keep, 0.0 }, slowAttackK { p.slowAttack.k, 0.0 };
    const LightPair slowReleaseKeep { p.slowRelease.keep, 0.0 }, slowReleaseK { p.slowRelease.k, 0.0 };
    const LightPair weights { w.fast, w.mid };
    LightPair fastMid { light.fast, light.mid }, slow { light.slow, 0.0 };
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double b = targets[i];
        const LightPair target { b, b };
        const LightPair attackKeep { attackKeeps[i], p.midAttack.keep }, attackK { 1.0 - attackKeeps[i], p.midAttack.k };
        stepLights(fastMid, target, attackKeep, attackK, releaseKeep, releaseK);
        stepLights(slow, target, slowAttackKeep, slowAttackK, slowReleaseKeep, slowReleaseK);
        // lightSum's products and order of additions.
        const LightPair weighted = fastMid * weights;
        double sum = (weighted[0] + weighted[1]) + w.slow * slow[0];
        // Where the target is 0 the light may have died out.
        if (b <= 0.0 && sum < silentExcess)
        {
            fastMid = LightPair {};
            slow = LightPair {};
            sum = 0.0;
        }
        x[i] = sum;
        // Off the components' chain, in place of a pass of its own.
        largest = sum > largest ? sum : largest;
    }
    light = { fastMid[0], fastMid[1], slow[0] };
    return largest;
#else
    double f = light.fast, m = light.mid, sl = light.slow;
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // c += (b - c) k as c (1 - k) + b k, for the attack's and the release's k side by
        // side, so the choice between them comes after both products.
        const double b = targets[i];
        const double fastAttack = 1.0 - attackKeeps[i];
        const double fa = f * attackKeeps[i] + b * fastAttack;
        const double fr = f * p.fastRelease.keep + b * p.fastRelease.k;
        const double ma = m * p.midAttack.keep + b * p.midAttack.k;
        const double mr = m * p.midRelease.keep + b * p.midRelease.k;
        const double sa = sl * p.slowAttack.keep + b * p.slowAttack.k;
        const double sr = sl * p.slowRelease.keep + b * p.slowRelease.k;
        f = b > f ? fa : fr;
        m = b > m ? ma : mr;
        sl = b > sl ? sa : sr;
        double sum = lightSum(w, f, m, sl);
        // Where the target is 0 the light may have died out.
        if (b <= 0.0 && sum < silentExcess)
        {
            f = 0.0;
            m = 0.0;
            sl = 0.0;
            sum = 0.0;
        }
        x[i] = sum;
        largest = sum > largest ? sum : largest;
    }
    light = { f, m, sl };
    return largest;
#endif
}

/** What a run of followLight reads besides the levels. */
struct LightLaw
{
    StaticReduction curve;
    ComponentPoles poles;
    LightWeights weights;
    double rate;  // the fast component's attack rate
};

/** One run of up to fastRun levels through every pass of followLight, in one function so that
    the passes share one wide form: gains in dB, or linear factors when `linear`, and the
    components moved on. Returns the run's largest light sum (0 for a run without light). */
VESK_SHARED_LOOPS double followRun(const LightLaw& law, Components* light, const double* levels, double* gains, int n,
                                   bool linear) noexcept
{
    double scratch[fastRun], target[fastRun], excessSum[fastRun], attackKeep[fastRun];
    const uint64_t anyReduction = reductions(law.curve, levels, scratch, n);
    // No light and no target: every component stays 0 and so does the reduction.
    if (light->fast == 0.0 && light->mid == 0.0 && light->slow == 0.0 && anyReduction == 0)
    {
        std::fill(gains, gains + n, linear ? 1.0 : -0.0);
        return 0.0;
    }
    // Every reduction +0 (a release in a quiet passage): every target is expm1(+0) = +0, which
    // the array form would give through its slow path one sample at a time.
    if (anyReduction == 0)
        std::fill(target, target + n, 0.0);
    else
        fastmath::detail::expm1ArrayShortLoops(scratch, target, n);
    fastAttackKeeps(target, law.rate, scratch, attackKeep, n);
    const double largest = followComponents(*light, law.poles, law.weights, target, attackKeep, excessSum, n);
    if (linear)
    {
        linearGainsLoop(excessSum, gains, n);
        return largest;
    }
    gainsInDb(excessSum, gains, n);
    return 0.0;
}
} // namespace

double OptoModel::followLight(const double* levelsDb, double* gains, int count, bool linear) noexcept
{
    // State and coefficients in locals for the runs: gains may alias the members as far as the
    // compiler knows.
    Components light { fast, mid, slow };
    const LightLaw law { targetReduction,
                         { withKeep(fastReleaseCoefficient), withKeep(midAttackCoefficient),
                           withKeep(midReleaseCoefficient), withKeep(slowAttackCoefficient),
                           withKeep(slowReleaseCoefficient) },
                         { fastWeight, midWeight, slowWeight },
                         attackRate };
    double largestSum = 0.0;
    for (int done = 0; done < count; done += fastRun)
    {
        const int n = count - done < fastRun ? count - done : fastRun;
        const double largest = runWidest<followRun>(law, &light, levelsDb + done, gains + done, n, linear);
        largestSum = largest > largestSum ? largest : largestSum;
    }
    fast = light.fast;
    mid = light.mid;
    slow = light.slow;
    return largestSum;
}

double OptoModel::staticGain(double levelDb) const noexcept
{
    return std::max(-maxReductionDb, feedbackCurve(curve, levelDb));
}

ModelState OptoModel::saveState() const noexcept
{
    const double x = weightedExcess();
    const double grDb = dsp::excessToDb(x);
    const double memoryDb = x > 0.0 ? grDb * (slowWeight * slow + midWeight * mid) / x : 0.0;
    return { grDb, memoryDb };
}

void OptoModel::loadState(const ModelState& state) noexcept
{
    // The whole reduction goes into the fast component, so the output continues at grDb.
    fast = dsp::excess(std::max(0.0, state.grDb)) / fastWeight;
    mid = 0.0;
    slow = 0.0;
    controlTick();
}

void OptoModel::flushNegligible() noexcept
{
    fast = fast < negligibleExcess ? 0.0 : fast;
    mid = mid < negligibleExcess ? 0.0 : mid;
    slow = slow < negligibleExcess ? 0.0 : slow;
}

bool OptoModel::atRest() const noexcept
{
    return fast == 0.0 && mid == 0.0 && slow == 0.0;
}

} // namespace vesk
