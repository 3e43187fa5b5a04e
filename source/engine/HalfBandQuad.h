#pragma once
// Both branches of a half-band stage for both channels of a stereo chunk in one 4-lane value,
// lanes (first branch channel 0, channel 1, second branch channel 0, channel 1), so that each
// allpass section is one operation on four lanes. With AVX2 that is one register; the baseline
// splits it in two SSE2 registers with the same operations lane by lane, so both give the bits
// of the two-lane sections. The values never cross a function boundary by value (always
// inlined, references), so the baseline's calling convention does not meet a 32-byte vector.

#include "engine/ChannelFrame.h"
#include "engine/Oversampler.h"

#if defined(__GNUC__)
#define VESK_QUAD_LANES 1

namespace vesk
{

typedef double QuadLanes __attribute__((vector_size(32)));
typedef float QuadSingles __attribute__((vector_size(16)));

/** The sections of one stage's up (up = true) or down memories of both channels. Up, the
    branch in the low lanes is A (it gives sub-sample 2i), down it is B (it takes sub-sample
    2i). fast: each section as (a x + x1) - a y1, as upsampleBlock's fast form. */
template <int sections, bool fast, bool up>
struct QuadSections
{
    QuadLanes a[sections], x1[sections], y1[sections];
    AllpassState* state[4];

    VESK_FRAME_STEP explicit QuadSections(HalfBandStage* const (&stages)[2]) noexcept
    {
        const double* coefficients[4];
        for (int c = 0; c < 2; ++c)
        {
            HalfBandStage& s = *stages[c];
            state[c] = up ? &s.upA : &s.downB;
            state[2 + c] = up ? &s.upB : &s.downA;
            coefficients[c] = up ? s.branchA : s.branchB;
            coefficients[2 + c] = up ? s.branchB : s.branchA;
        }
        for (int k = 0; k < sections; ++k)
            for (int lane = 0; lane < 4; ++lane)
            {
                a[k][lane] = coefficients[lane][k];
                x1[k][lane] = state[lane]->x1[k];
                y1[k][lane] = state[lane]->y1[k];
            }
    }

    VESK_FRAME_STEP void store() const noexcept
    {
        for (int k = 0; k < sections; ++k)
            for (int lane = 0; lane < 4; ++lane)
            {
                state[lane]->x1[k] = x1[k][lane];
                state[lane]->y1[k] = y1[k][lane];
            }
    }

    /** x through every section, in place. */
    VESK_FRAME_STEP void run(QuadLanes& x) noexcept
    {
        for (int k = 0; k < sections; ++k)
        {
            const QuadLanes y = fast ? (a[k] * x + x1[k]) - a[k] * y1[k] : a[k] * (x - y1[k]) + x1[k];
            x1[k] = x;
            y1[k] = y;
            x = y;
        }
    }

    /** Up: one input frame (p[0], p[1]) to both branches; x becomes sub-samples 2i and 2i + 1,
        channel by channel. */
    VESK_FRAME_STEP void upsample(const double* p, QuadLanes& x) noexcept
    {
        x = QuadLanes { p[0], p[1], p[0], p[1] };
        run(x);
    }

    /** Down: sub-samples 2i and 2i + 1 in x (in that order, channel by channel) to one output
        frame, 0.5 (B(2i) + A(2i + 1)) per channel, in the low lanes of sum. */
    VESK_FRAME_STEP void reduce(const QuadLanes& in, QuadLanes& sum) noexcept
    {
        QuadLanes x = in;
        run(x);
        const QuadLanes swapped = __builtin_shufflevector(x, x, 2, 3, 0, 1);
        sum = QuadLanes { 0.5, 0.5, 0.5, 0.5 } * (x + swapped);
    }

    /** reduce, the frame written to p[0], p[1]. */
    VESK_FRAME_STEP void downsample(const QuadLanes& in, double* p) noexcept
    {
        QuadLanes sum;
        reduce(in, sum);
        p[0] = sum[0];
        p[1] = sum[1];
    }
};

} // namespace vesk
#endif
