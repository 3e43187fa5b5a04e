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
    {
        processReference(levelsDb, gainsDb, count);
        return;
    }

    // processReference's law with the release carried in the linear domain: the excess of the
    // reduction lives on from sample to sample instead of going through dB and back, a release
    // that reaches the target is compared in excess terms, and the dB of the released samples
    // are taken afterwards in one vectorised pass. Only attacking samples need the dB form on
    // the spot. State and coefficients in locals, as gainsDb may alias the members as far as
    // the compiler knows.
    ReleaseStage r = release;
    const FastFeedbackStep staticCurve { curve, 0.0 };
    const FastFeedbackStep attack { curve, attackCoefficient };
    double g0 = gain;
    double x0 = excessState;
    constexpr int block = 64;
    for (int done = 0; done < count; done += block)
    {
        const int n = count - done < block ? count - done : block;
        const double* levels = levelsDb + done;
        double* gains = gainsDb + done;
        double target[block], targetExcess[block], nepers[block], excess[block];
        bool pending[block];
        for (int i = 0; i < n; ++i)
            target[i] = staticCurve.step(levels[i], 0.0);
        // 0 - t rather than -t: a target of no reduction gives +0, inside the core's domain
        // (-0 would send the whole block through the scalar repair for its sign).
        for (int i = 0; i < n; ++i)
            nepers[i] = (0.0 - target[i]) * dsp::dbToNeper;
        fastmath::expm1ArrayShort(nepers, targetExcess, n);

        bool g0Pending = false;  // g0 is still to be formed from x0
        for (int i = 0; i < n; ++i)
        {
            double x, g = 0.0;
            bool releasing = false;
            // Where g0 is known in dB the comparison takes it, which keeps the excess of an
            // attacking sample off the path to the next.
            if (g0Pending ? x0 < targetExcess[i] : g0 > target[i])
            {
                if (g0Pending)
                    g0 = -fastmath::excessToDb(x0);
                g = attack.step(levels[i], g0);
                if (g > zeroGainDb)
                    g = 0.0;
                x = fastmath::excess(-g);
                r.trackAttack(x);
            }
            else
            {
                x = r.releaseStep(x0);
                if (x <= targetExcess[i])
                {
                    x = targetExcess[i];
                    g = target[i];
                }
                else if (x < zeroGainExcess)
                {
                    x = 0.0;
                }
                else
                {
                    releasing = true;
                }
            }
            pending[i] = releasing;
            // Only the released samples' dB are taken from the excess; the others give the
            // logarithm a value inside its core's domain (their excess is often 0).
            excess[i] = releasing ? x : 1.0;
            gains[i] = g;
            x0 = x;
            g0 = g;
            g0Pending = releasing;
        }

        fastmath::log1pArray(excess, nepers, n);
        for (int i = 0; i < n; ++i)
            gains[i] = pending[i] ? -(nepers[i] * dsp::neperToDb) : gains[i];
        g0 = gains[n - 1];
    }
    release = r;
    gain = g0;
    excessState = x0;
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
    release.setMemories(std::max(0.0, std::min(dsp::excess(state.memoryDb), dsp::excess(grDb))));
}

} // namespace vesk
