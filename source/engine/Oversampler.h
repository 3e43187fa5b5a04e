#pragma once
// Polyphase IIR half-band oversampler: each 2x stage is a pair of allpass branches, A and B,
// of first-order sections in z^-2. Up-sampling runs x through both branches (two sub-samples);
// down-sampling adds B on the first and A on the second sub-sample and halves the sum. One
// stage gives 2x, two cascaded stages 4x.

#include <cstdint>

namespace vesk
{

/** Most allpass sections one branch can hold. */
constexpr int32_t maxAllpassSections = 4;

/** Memory of one branch: previous input and output of each section. A section's input is the
    previous section's output, so x1[k] equals y1[k - 1] for k >= 1 whatever the branch has run
    through (resets and flushes treat both alike); the stereo block form relies on it. */
struct AllpassState
{
    double x1[maxAllpassSections] = {};
    double y1[maxAllpassSections] = {};
};

/** One 2x stage: coefficients of both branches and separate memories for up and down. */
struct HalfBandStage
{
    double branchA[maxAllpassSections] = {};
    double branchB[maxAllpassSections] = {};
    int32_t countA = 0;
    int32_t countB = 0;
    AllpassState upA, upB, downA, downB;

    /** Zeroes the four branch memories. */
    void reset() noexcept;

    /** Sets memories below `level` in magnitude to 0. */
    void flushNegligible(double level) noexcept;

    /** True when every memory is 0. */
    bool atRest() const noexcept;
};

/** One channel's oversampler: stage 1 between base and 2x rate, stage 2 between 2x and 4x. */
struct Oversampler
{
    HalfBandStage stage1;
    HalfBandStage stage2;
    int32_t factor = 1;  // 1, 2 or 4

    /** Stage 1 gets the steep 8-coefficient set below 80 kHz, else the light 4-coefficient
        set; stage 2 always the light set. Clears all states; the factor stays. baseRate in Hz. */
    void prepare(double baseRate) noexcept;

    /** Zeroes the branch memories of both stages. */
    void reset() noexcept;

    /** Stores the normalised factor; a change clears the states of both stages. */
    void setFactor(int32_t newFactor) noexcept;
};

/** The two sub-samples one base sample becomes in a 2x stage, in time order. */
struct SubSamples
{
    double first = 0.0;
    double second = 0.0;
};

/** Maps any requested factor onto 1, 2 or 4 (< 2 -> 1, < 4 -> 2, else 4). */
int32_t normaliseFactor(int32_t factor) noexcept;

/** One input sample at the stage's lower rate to two output sub-samples. */
SubSamples upsample(HalfBandStage& stage, double x) noexcept;

/** Two sub-samples at the stage's higher rate to one output sample. */
double downsample(HalfBandStage& stage, double s0, double s1) noexcept;

/** Block forms of upsample and downsample for one or two channels at once, with the same
    results sample for sample. The samples are interleaved by channel: sample i of channel c is
    at [i * channels + c], and stages[c] is channel c's stage. upsampleBlock writes the two
    sub-samples of input sample i to sub-samples 2i and 2i + 1, for i in 0..count;
    downsampleBlock reduces sub-samples 2i and 2i + 1 to output sample i. in and out must not
    overlap. Interleaving lets the compiler run both channels' filters in one register.
    With fast set, each section computes a (x - y1) + x1 as (a x + x1) - a y1, which leaves one
    multiplication and one subtraction between a section's output and the next (a shorter
    chain than three operations) and may differ in the last bit. Stereo runs in one 4-lane
    register where the wide forms are in use (WideLanes.h), with the same results. */
template <int channels>
void upsampleBlock(HalfBandStage* const (&stages)[channels], const double* in, double* out, int count,
                   bool fast = false) noexcept;
template <int channels>
void downsampleBlock(HalfBandStage* const (&stages)[channels], const double* in, double* out, int count,
                     bool fast = false) noexcept;

/** Low-frequency delay of an up + down round trip through the stage, in samples of its lower
    rate: the sum of (1 - a) / (1 + a) over every coefficient of both branches. */
double stageLatency(const HalfBandStage& stage) noexcept;

/** Round-trip latency at the stored factor in base samples: 0, S1 or S1 + S2 / 2. */
double oversamplerLatency(const Oversampler& os) noexcept;

} // namespace vesk
