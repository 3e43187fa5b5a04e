#include "engine/Oversampler.h"

namespace vesk
{
namespace
{
// Half-band allpass coefficients, alternately for branch A and branch B (A first).
constexpr double steepSet[] = { 0.037358376062309746, 0.13933870119659977, 0.28130536543865164,
                                0.43620995090558884,  0.584407547588238,   0.7170190883784872,
                                0.8345501081768916,   0.9442921184231069 };
constexpr double lightSet[] = { 0.04189399199765617, 0.168903482439952, 0.39056077292116603,
                                0.7438957482684793 };

// Above this base rate the audio band sits low enough for the light set in stage 1.
constexpr double steepSetMaximumRate = 80000.0;

template <int N>
void load(HalfBandStage& stage, const double (&set)[N]) noexcept
{
    static_assert(N % 2 == 0 && N / 2 <= maxAllpassSections, "coefficient set does not fit a stage");
    for (int i = 0; i < maxAllpassSections; ++i)
        stage.branchA[i] = stage.branchB[i] = 0.0;
    for (int i = 0; i < N / 2; ++i)
    {
        stage.branchA[i] = set[2 * i];
        stage.branchB[i] = set[2 * i + 1];
    }
    stage.countA = N / 2;
    stage.countB = N / 2;
    clearState(stage);
}

/** Cascade of first-order allpass sections y = a (x - y1) + x1. */
inline double runBranch(const double* coefficients, int32_t count, AllpassState& s, double x) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        const double y = coefficients[i] * (x - s.y1[i]) + s.x1[i];
        s.x1[i] = x;
        s.y1[i] = y;
        x = y;
    }
    return x;
}

void clearBranch(AllpassState& s) noexcept
{
    for (int i = 0; i < maxAllpassSections; ++i)
        s.x1[i] = s.y1[i] = 0.0;
}
} // namespace

int32_t normaliseFactor(int32_t factor) noexcept
{
    return factor < 2 ? 1 : (factor < 4 ? 2 : 4);
}

void loadCoefficients(Oversampler& os, double baseRate) noexcept
{
    if (baseRate < steepSetMaximumRate)
        load(os.stage1, steepSet);
    else
        load(os.stage1, lightSet);
    load(os.stage2, lightSet);
}

void setFactor(Oversampler& os, int32_t factor) noexcept
{
    const int32_t f = normaliseFactor(factor);
    if (f == os.factor)
        return;
    os.factor = f;
    clearState(os);
}

SubSamples upsample(HalfBandStage& stage, double x) noexcept
{
    return { runBranch(stage.branchA, stage.countA, stage.upA, x),
             runBranch(stage.branchB, stage.countB, stage.upB, x) };
}

double downsample(HalfBandStage& stage, double s0, double s1) noexcept
{
    return 0.5 * (runBranch(stage.branchB, stage.countB, stage.downB, s0)
                  + runBranch(stage.branchA, stage.countA, stage.downA, s1));
}

double stageLatency(const HalfBandStage& stage) noexcept
{
    // A first-order allpass in z^-2 delays low frequencies by (1 - a) / (1 + a) lower-rate samples.
    double sum = 0.0;
    for (int32_t i = 0; i < stage.countA; ++i)
        sum += (1.0 - stage.branchA[i]) / (1.0 + stage.branchA[i]);
    for (int32_t i = 0; i < stage.countB; ++i)
        sum += (1.0 - stage.branchB[i]) / (1.0 + stage.branchB[i]);
    return sum;
}

double oversamplerLatency(const Oversampler& os) noexcept
{
    if (os.factor == 2)
        return stageLatency(os.stage1);
    if (os.factor == 4)
        return stageLatency(os.stage1) + 0.5 * stageLatency(os.stage2);
    return 0.0;
}

void clearState(HalfBandStage& stage) noexcept
{
    clearBranch(stage.upA);
    clearBranch(stage.upB);
    clearBranch(stage.downA);
    clearBranch(stage.downB);
}

void clearState(Oversampler& os) noexcept
{
    clearState(os.stage1);
    clearState(os.stage2);
}

} // namespace vesk
