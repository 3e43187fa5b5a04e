#include "engine/Oversampler.h"

#include "engine/ChannelFrame.h"
#include "engine/DspMath.h"
#include "engine/WideLanes.h"

#include <cmath>
#include <cstring>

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
    stage.reset();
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

/** One branch of `sections` sections for `channels` channels, with coefficients and state
    held in locals for a whole block so that they stay in registers, both channels of a section
    in one frame; the arithmetic is runBranch's, channel by channel. */
template <int sections, int channels>
struct LocalBranch
{
    using Frame = ChannelFrame<channels>;
    using Value = typename Frame::Type;
    Value a[sections], x1[sections], y1[sections];

    LocalBranch(HalfBandStage* const (&stages)[channels], bool branchA, bool up) noexcept
    {
        for (int k = 0; k < sections; ++k)
        {
            double coefficient[channels], input[channels], output[channels];
            for (int c = 0; c < channels; ++c)
            {
                const AllpassState& s = state(*stages[c], branchA, up);
                coefficient[c] = (branchA ? stages[c]->branchA : stages[c]->branchB)[k];
                input[c] = s.x1[k];
                output[c] = s.y1[k];
            }
            a[k] = Frame::of(coefficient);
            x1[k] = Frame::of(input);
            y1[k] = Frame::of(output);
        }
    }

    static AllpassState& state(HalfBandStage& stage, bool branchA, bool up) noexcept
    {
        return up ? (branchA ? stage.upA : stage.upB) : (branchA ? stage.downA : stage.downB);
    }

    void store(HalfBandStage* const (&stages)[channels], bool branchA, bool up) const noexcept
    {
        for (int c = 0; c < channels; ++c)
        {
            AllpassState& s = state(*stages[c], branchA, up);
            for (int k = 0; k < sections; ++k)
            {
                s.x1[k] = Frame::lane(x1[k], c);
                s.y1[k] = Frame::lane(y1[k], c);
            }
        }
    }

    template <bool fast>
    Value run(Value x) noexcept
    {
        for (int k = 0; k < sections; ++k)
        {
            const Value y = fast ? (a[k] * x + x1[k]) - a[k] * y1[k] : a[k] * (x - y1[k]) + x1[k];
            x1[k] = x;
            y1[k] = y;
            x = y;
        }
        return x;
    }
};

template <int sections, int channels, bool fast>
void upsampleSections(HalfBandStage* const (&stages)[channels], const double* in, double* out, int count) noexcept
{
    using Frame = ChannelFrame<channels>;
    LocalBranch<sections, channels> a(stages, true, true);
    LocalBranch<sections, channels> b(stages, false, true);
    for (int i = 0; i < count; ++i)
    {
        const typename Frame::Type x = Frame::load(in + i * channels);
        Frame::store(out + (2 * i) * channels, a.template run<fast>(x));
        Frame::store(out + (2 * i + 1) * channels, b.template run<fast>(x));
    }
    a.store(stages, true, true);
    b.store(stages, false, true);
}

template <int sections, int channels, bool fast>
void downsampleSections(HalfBandStage* const (&stages)[channels], const double* in, double* out, int count) noexcept
{
    using Frame = ChannelFrame<channels>;
    LocalBranch<sections, channels> a(stages, true, false);
    LocalBranch<sections, channels> b(stages, false, false);
    const typename Frame::Type half = Frame::broadcast(0.5);
    for (int i = 0; i < count; ++i)
    {
        const typename Frame::Type first = b.template run<fast>(Frame::load(in + (2 * i) * channels));
        const typename Frame::Type second = a.template run<fast>(Frame::load(in + (2 * i + 1) * channels));
        Frame::store(out + i * channels, half * (first + second));
    }
    a.store(stages, true, false);
    b.store(stages, false, false);
}

#if defined(VESK_WIDE_LANES)
// Stereo with AVX2: both branches of both channels in one 4-lane register, lanes (first branch
// channel 0, channel 1, second branch channel 0, channel 1), so each section is one operation
// where two-channel frames need two.
using SectionQuad = DoubleQuad;
typedef double SectionPair __attribute__((vector_size(16)));

/** One quad from four doubles at p, which need not be aligned. */
VESK_WIDE_TARGET inline SectionQuad loadQuad(const double* p) noexcept
{
    SectionQuad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

/** The four lanes' arrays of maxAllpassSections values as one quad per section. */
VESK_WIDE_TARGET inline void loadLanes(const double* lane0, const double* lane1, const double* lane2,
                                       const double* lane3, SectionQuad (&perSection)[4]) noexcept
{
    static_assert(maxAllpassSections == 4, "one row of a lane is one quad");
    const SectionQuad rows[4] = { loadQuad(lane0), loadQuad(lane1), loadQuad(lane2), loadQuad(lane3) };
    transposeQuads(rows, perSection);
}

/** loadLanes' inverse. Sections a branch does not use come back as they were read. */
VESK_WIDE_TARGET inline void storeLanes(const SectionQuad (&perSection)[4], double* lane0, double* lane1,
                                        double* lane2, double* lane3) noexcept
{
    SectionQuad rows[4];
    transposeQuads(perSection, rows);
    std::memcpy(lane0, &rows[0], sizeof rows[0]);
    std::memcpy(lane1, &rows[1], sizeof rows[1]);
    std::memcpy(lane2, &rows[2], sizeof rows[2]);
    std::memcpy(lane3, &rows[3], sizeof rows[3]);
}

/** Up: input frame i to both branches, whose outputs are sub-samples 2i and 2i + 1, adjacent
    in out. Down: sub-samples 2i and 2i + 1, adjacent in in, one to each branch. */
template <bool up>
VESK_WIDE_TARGET inline SectionQuad sectionInput(const double* in, int i) noexcept
{
    if constexpr (up)
    {
        SectionPair frame;
        std::memcpy(&frame, in + 2 * i, sizeof frame);
        return __builtin_shufflevector(frame, frame, 0, 1, 0, 1);
    }
    else
        return loadQuad(in + 4 * i);
}

template <bool up>
VESK_WIDE_TARGET inline void sectionOutput(double* out, int i, SectionQuad x) noexcept
{
    if constexpr (up)
        std::memcpy(out + 4 * i, &x, sizeof x);
    else
    {
        // Lanes 2, 3 onto 0, 1: the same sums, x[c] + x[2 + c], two at a time.
        const SectionQuad swapped = __builtin_shufflevector(x, x, 2, 3, 0, 1);
        const SectionQuad sum = SectionQuad { 0.5, 0.5, 0.5, 0.5 } * (x + swapped);
        const SectionPair low = __builtin_shufflevector(sum, sum, 0, 1);
        std::memcpy(out + 2 * i, &low, sizeof low);
    }
}

/** One sample through the sections. A section's input is the previous section's output, so
    its x1 is always that section's y1: only section 0's x1 is carried (x1[0]), the others'
    are read from y1 and written back by syncInputs. */
template <int sections, bool fast>
VESK_WIDE_TARGET inline SectionQuad wideStep(const SectionQuad (&a)[4], SectionQuad& firstInput, SectionQuad (&y1)[4],
                                            SectionQuad x) noexcept
{
    SectionQuad previousInput = firstInput;
    firstInput = x;
    for (int k = 0; k < sections; ++k)
    {
        const SectionQuad previousOutput = y1[k];
        const SectionQuad y = fast ? (a[k] * x + previousInput) - a[k] * previousOutput
                                   : a[k] * (x - previousOutput) + previousInput;
        y1[k] = y;
        previousInput = previousOutput;
        x = y;
    }
    return x;
}

/** Sections of the up (up = true) or down memories of both channels: `first` is the branch in
    the low lanes (A up, where it gives sub-sample 2i; B down, where it takes sub-sample 2i).
    The memories are read and written as one 4 x 4 transpose each, and the input of an up
    step is one broadcast pair. */
template <int sections, bool fast, bool up>
VESK_WIDE_TARGET void wideSections(HalfBandStage* const (&stages)[2], const double* in, double* out,
                                                 int count) noexcept
{
    static_assert(sections <= maxAllpassSections, "more sections than a branch holds");
    AllpassState* state[4];
    const double* coefficients[4];
    for (int c = 0; c < 2; ++c)
    {
        HalfBandStage& s = *stages[c];
        state[c] = up ? &s.upA : &s.downB;
        state[2 + c] = up ? &s.upB : &s.downA;
        coefficients[c] = up ? s.branchA : s.branchB;
        coefficients[2 + c] = up ? s.branchB : s.branchA;
    }
    SectionQuad a[4], x1[4], y1[4];
    loadLanes(coefficients[0], coefficients[1], coefficients[2], coefficients[3], a);
    loadLanes(state[0]->x1, state[1]->x1, state[2]->x1, state[3]->x1, x1);
    loadLanes(state[0]->y1, state[1]->y1, state[2]->y1, state[3]->y1, y1);
    // Two samples a turn, so that the memories trade places without register moves.
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        sectionOutput<up>(out, i, wideStep<sections, fast>(a, x1[0], y1, sectionInput<up>(in, i)));
        sectionOutput<up>(out, i + 1, wideStep<sections, fast>(a, x1[0], y1, sectionInput<up>(in, i + 1)));
    }
    if (i < count)
        sectionOutput<up>(out, i, wideStep<sections, fast>(a, x1[0], y1, sectionInput<up>(in, i)));
    for (int k = 1; k < sections; ++k)
        x1[k] = y1[k - 1];
    storeLanes(x1, state[0]->x1, state[1]->x1, state[2]->x1, state[3]->x1);
    storeLanes(y1, state[0]->y1, state[1]->y1, state[2]->y1, state[3]->y1);
}
#endif

/** True when the stereo block forms take wideSections. */
template <int channels>
bool useWideSections() noexcept
{
#if defined(VESK_WIDE_LANES)
    return channels == 2 && wideLanesInUse();
#else
    return false;
#endif
}

/** The section count both branches of every stage share (0 when they differ). */
template <int channels>
int commonSections(HalfBandStage* const (&stages)[channels]) noexcept
{
    const int sections = stages[0]->countA;
    for (int c = 0; c < channels; ++c)
        if (stages[c]->countA != sections || stages[c]->countB != sections)
            return 0;
    return sections;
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

void HalfBandStage::reset() noexcept
{
    clearBranch(upA);
    clearBranch(upB);
    clearBranch(downA);
    clearBranch(downB);
}

void HalfBandStage::flushNegligible(double level) noexcept
{
    for (AllpassState* s : { &upA, &upB, &downA, &downB })
        for (int i = 0; i < maxAllpassSections; ++i)
        {
            s->x1[i] = dsp::flushBelow(s->x1[i], level);
            s->y1[i] = dsp::flushBelow(s->y1[i], level);
        }
}

bool HalfBandStage::atRest() const noexcept
{
    bool rest = true;
    for (const AllpassState* s : { &upA, &upB, &downA, &downB })
        for (int i = 0; i < maxAllpassSections; ++i)
            rest = rest && s->x1[i] == 0.0 && s->y1[i] == 0.0;
    return rest;
}

void Oversampler::prepare(double baseRate) noexcept
{
    if (baseRate < steepSetMaximumRate)
        load(stage1, steepSet);
    else
        load(stage1, lightSet);
    load(stage2, lightSet);
}

void Oversampler::reset() noexcept
{
    stage1.reset();
    stage2.reset();
}

void Oversampler::setFactor(int32_t newFactor) noexcept
{
    const int32_t f = normaliseFactor(newFactor);
    if (f == factor)
        return;
    factor = f;
    reset();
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

template <int channels>
void upsampleBlock(HalfBandStage* const (&stages)[channels], const double* in, double* out, int count,
                   bool fast) noexcept
{
    // Both coefficient sets give the branches equal section counts; anything else takes the
    // per-sample form.
#if defined(VESK_WIDE_LANES)
    if constexpr (channels == 2)
        if (useWideSections<channels>())
            switch (commonSections(stages))
            {
                case 4: (fast ? wideSections<4, true, true> : wideSections<4, false, true>)(stages, in, out, count); return;
                case 2: (fast ? wideSections<2, true, true> : wideSections<2, false, true>)(stages, in, out, count); return;
                default: break;
            }
#endif
    switch (commonSections(stages))
    {
        case 4: (fast ? upsampleSections<4, channels, true> : upsampleSections<4, channels, false>)(stages, in, out, count); return;
        case 2: (fast ? upsampleSections<2, channels, true> : upsampleSections<2, channels, false>)(stages, in, out, count); return;
        default: break;
    }
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
        {
            const SubSamples u = upsample(*stages[c], in[i * channels + c]);
            out[(2 * i) * channels + c] = u.first;
            out[(2 * i + 1) * channels + c] = u.second;
        }
}

template <int channels>
void downsampleBlock(HalfBandStage* const (&stages)[channels], const double* in, double* out, int count,
                     bool fast) noexcept
{
#if defined(VESK_WIDE_LANES)
    if constexpr (channels == 2)
        if (useWideSections<channels>())
            switch (commonSections(stages))
            {
                case 4: (fast ? wideSections<4, true, false> : wideSections<4, false, false>)(stages, in, out, count); return;
                case 2: (fast ? wideSections<2, true, false> : wideSections<2, false, false>)(stages, in, out, count); return;
                default: break;
            }
#endif
    switch (commonSections(stages))
    {
        case 4: (fast ? downsampleSections<4, channels, true> : downsampleSections<4, channels, false>)(stages, in, out, count); return;
        case 2: (fast ? downsampleSections<2, channels, true> : downsampleSections<2, channels, false>)(stages, in, out, count); return;
        default: break;
    }
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
            out[i * channels + c] = downsample(*stages[c], in[(2 * i) * channels + c], in[(2 * i + 1) * channels + c]);
}

template void upsampleBlock<1>(HalfBandStage* const (&)[1], const double*, double*, int, bool) noexcept;
template void upsampleBlock<2>(HalfBandStage* const (&)[2], const double*, double*, int, bool) noexcept;
template void downsampleBlock<1>(HalfBandStage* const (&)[1], const double*, double*, int, bool) noexcept;
template void downsampleBlock<2>(HalfBandStage* const (&)[2], const double*, double*, int, bool) noexcept;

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

} // namespace vesk
