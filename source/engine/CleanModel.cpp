#include "engine/CleanModel.h"

#include "engine/DspMath.h"
#include "engine/WideLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk
{
namespace
{
constexpr double holdWindowSeconds = 0.0025;
// Knees narrower than this are treated as hard.
constexpr float minimumKneeDb = 0.01f;
} // namespace

CleanModel::CleanModel() noexcept
{
    prepare(defaultSampleRate);
}

void CleanModel::prepare(double newSampleRate) noexcept
{
    windowLength = std::max(1, static_cast<int32_t>(newSampleRate * holdWindowSeconds + 0.5));
    EnvelopeModel::prepare(newSampleRate);
}

void CleanModel::reset() noexcept
{
    envelope = 0.0;
    windowMax = 0.0;
    previousWindowMax = 0.0;
    windowCounter = 0;
    release.fastMemory = 0.0;
    release.slowMemory = 0.0;
}

void CleanModel::setParameters(const ModelParams& newParams) noexcept
{
    params = newParams;
    threshold = static_cast<float>(params.thresholdDb);
    slope = static_cast<float>(1.0 / std::max(1.0, params.ratio) - 1.0);
    knee = static_cast<float>(std::max(0.0, params.kneeDb));
    attackCoefficient = dsp::onePole(std::max(minimumTime, params.attackMs * 0.001), sampleRate);

    // Auto release adds a fast memory, so short bursts release quicker than long reductions.
    const double r = params.releaseMs * 0.001;
    const bool a = params.autoRelease;
    release.configureRelease(sampleRate, r, a ? r * 0.5 : 0.0, a ? r * 2.0 : 0.0, 0.0, 0.0);
}

void CleanModel::setThreshold(double thresholdDb) noexcept
{
    params.thresholdDb = thresholdDb;
    threshold = static_cast<float>(thresholdDb);
}

inline float CleanModel::curveGain(float levelDb) const noexcept
{
    // Both branches are computed and then chosen, so that a loop over this vectorises. The
    // added +0 turns slope * 0 = -0 into +0, the value the linear branch returns below the
    // threshold.
    const float b = levelDb - threshold;
    const float x = b + knee * 0.5f;
    const float inKnee = slope * x * x / (2.0f * knee);
    const float linear = slope * (b > 0.0f ? b : 0.0f) + 0.0f;
    return knee > minimumKneeDb && knee >= 2.0f * std::fabs(b) ? inKnee : linear;
}

double CleanModel::staticGain(double levelDb) const noexcept
{
    return static_cast<double>(curveGain(static_cast<float>(levelDb)));
}

namespace
{
/** The static curve of every level: gainsDb[i] = -curveGain(levelsDb[i]) as reductions, with
    curveGain's arithmetic. Both parts are computed and the choice between them is made on the
    bit patterns, so that nothing is left to sink into an arm of it (GCC keeps the branch for a
    select there) and the loop vectorises whole. */
VESK_SHARED_LOOPS void curveTargets(const double* levelsDb, double* gainsDb, int count, float threshold, float slope,
                                    float knee, bool kneeOn) noexcept
{
    const float halfKnee = knee * 0.5f;
    const float twoKnee = 2.0f * knee;
    for (int i = 0; i < count; ++i)
    {
        const float b = static_cast<float>(levelsDb[i]) - threshold;
        const float x = b + halfKnee;
        const float inKnee = slope * x * x / twoKnee;
        const float linear = slope * (b > 0.0f ? b : 0.0f) + 0.0f;
        const uint32_t inside = -static_cast<uint32_t>(kneeOn & (knee >= 2.0f * std::fabs(b)));
        uint32_t kneeBits, linearBits;
        std::memcpy(&kneeBits, &inKnee, sizeof kneeBits);
        std::memcpy(&linearBits, &linear, sizeof linearBits);
        const uint32_t chosenBits = (kneeBits & inside) | (linearBits & ~inside);
        float chosen;
        std::memcpy(&chosen, &chosenBits, sizeof chosen);
        gainsDb[i] = -static_cast<double>(chosen);
    }
}

/** The envelope's constants without release memories. */
struct CleanLaw
{
    int32_t windowLength;
    double attack;  // attack coefficient
    double decay;   // release factor per sample
};

/** What the envelope carries from sample to sample: the reduction (positive dB) and the peak
    window's state. */
struct CleanCarry
{
    double envelope;
    double windowPeak;
    double previousPeak;
    int32_t counter;
};

/** CleanModel::followReference without release memories:
      e' = held > e ? e (1 - a) + held a : max(e decay, held), then below 1e-9 dB e' = 0.
    The attack arm as e (1 - a) + held a keeps one multiply and one add on the sample-to-sample
    chain, the release arm one multiply and a maximum; the branch between them is well
    predicted on programme material (runs of attack and of release), so each sample waits only
    for the arm it takes. */
VESK_SHARED_LOOPS void followFastLoop(const CleanLaw& law, double* gainsDb, int count, CleanCarry& carry) noexcept
{
    double e = carry.envelope;
    double windowPeak = carry.windowPeak;
    double previousPeak = carry.previousPeak;
    int32_t counter = carry.counter;
    const int32_t length = law.windowLength;
    const double attack = law.attack;
    const double keep = 1.0 - law.attack;
    const double decay = law.decay;
    constexpr double smallestReductionDb = -zeroGainDb;
    // In runs up to the next turn of the window, so the loop itself counts nothing.
    for (int i = 0; i < count;)
    {
        const int run = std::min(count - i, std::max(1, length - counter));
        for (const int end = i + run; i < end; ++i)
        {
            const double target = gainsDb[i];
            windowPeak = windowPeak < target ? target : windowPeak;
            const double held = windowPeak < previousPeak ? previousPeak : windowPeak;

            if (held > e)
            {
                e = e * keep + held * attack;
            }
            else
            {
                const double released = e * decay;
                e = released < held ? held : released;
            }
            e = e < smallestReductionDb ? 0.0 : e;
            gainsDb[i] = -e;
        }
        counter += run;
        if (counter >= length)
        {
            previousPeak = windowPeak;
            windowPeak = 0.0;
            counter = 0;
        }
    }
    carry = { e, windowPeak, previousPeak, counter };
}

/** The product path without release memories: the targets and the envelope through them in
    one function, so that both run in the wide form (the chain in the three-operand encoding). */
VESK_SHARED_LOOPS CleanCarry targetsAndFollow(const double* levelsDb, double* gainsDb, int count, float threshold,
                                              float slope, float knee, bool kneeOn, CleanLaw law, CleanCarry carry) noexcept
{
    curveTargets(levelsDb, gainsDb, count, threshold, slope, knee, kneeOn);
    followFastLoop(law, gainsDb, count, carry);
    return carry;
}
} // namespace

void CleanModel::processReference(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // The targets first; gainsDb holds them until the window and the envelope, sample by
    // sample, replace them.
    curveTargets(levelsDb, gainsDb, count, threshold, slope, knee, knee > minimumKneeDb);
    followReference(gainsDb, count);
}

void CleanModel::processFast(const double* levelsDb, double* gainsDb, int count) noexcept
{
    // The release memories have no shorter chain: with one on, the envelope runs as written.
    if (release.fastOn || release.slowOn)
    {
        runWidest<curveTargets>(levelsDb, gainsDb, count, threshold, slope, knee, knee > minimumKneeDb);
        followReference(gainsDb, count);
        return;
    }
    const CleanCarry carry = runWidest<targetsAndFollow>(
        levelsDb, gainsDb, count, threshold, slope, knee, knee > minimumKneeDb,
        CleanLaw { windowLength, attackCoefficient, release.decay },
        CleanCarry { envelope, windowMax, previousWindowMax, windowCounter });
    envelope = carry.envelope;
    windowMax = carry.windowPeak;
    previousWindowMax = carry.previousPeak;
    windowCounter = carry.counter;
}

void CleanModel::followReference(double* gainsDb, int count) noexcept
{
    // The state lives in locals for the loop: written through gainsDb, which the compiler must
    // assume may alias the members, it would otherwise go back to memory every sample.
    ReleaseStage r = release;
    double e = envelope;
    double windowPeak = windowMax;
    double previousPeak = previousWindowMax;
    int32_t counter = windowCounter;
    const int32_t length = windowLength;
    const double attack = attackCoefficient;
    for (int i = 0; i < count; ++i)
    {
        const double target = gainsDb[i];

        // The target is the largest reduction of the running 2.5 ms window and the one before it,
        // so a single peak is held for 2.5 to 5 ms.
        windowPeak = std::max(windowPeak, target);
        const double current = windowPeak;
        ++counter;
        const double held = std::max(current, previousPeak);
        if (counter >= length)
        {
            previousPeak = current;
            windowPeak = 0.0;
            counter = 0;
        }

        if (held > e)
        {
            e += (held - e) * attack;
            r.trackAttack(e);
        }
        else
        {
            e = std::max(r.releaseStep(e), held);
        }
        if (-e > zeroGainDb)
            e = 0.0;
        gainsDb[i] = -e;
    }
    release = r;
    envelope = e;
    windowMax = windowPeak;
    previousWindowMax = previousPeak;
    windowCounter = counter;
}

ModelState CleanModel::saveState() const noexcept
{
    return { envelope, std::min(release.largestMemory(), envelope) };
}

void CleanModel::loadState(const ModelState& state) noexcept
{
    envelope = std::max(0.0, state.grDb);
    windowMax = 0.0;
    previousWindowMax = 0.0;
    windowCounter = 0;
    release.setMemories(std::max(0.0, std::min(state.memoryDb, envelope)));
}

void CleanModel::flushNegligible() noexcept
{
    if (envelope == 0.0)
        release.flushNegligible(negligibleReduction);
}

bool CleanModel::atRest() const noexcept
{
    return envelope == 0.0 && windowMax == 0.0 && previousWindowMax == 0.0 && release.memoriesEmpty();
}

void CleanModel::skipRest(int count) noexcept
{
    // The peak window turns as it would; what it holds stays 0.
    if (count > 0 && windowLength > 0)
        windowCounter = static_cast<int32_t>((static_cast<int64_t>(windowCounter) + count) % windowLength);
}

} // namespace vesk
