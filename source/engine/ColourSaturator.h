#pragma once
// Colour saturator: an asymmetric tanh waveshaper with unity small-signal gain and no DC shift,
// optionally wrapped in a 90 Hz low-shelf emphasis / de-emphasis pair, followed by a 5 Hz DC
// blocker. One ColourChannel per audio channel; drive and bias are shared and smoothed by the
// caller.

#include "engine/ComputeForm.h"
#include "engine/ExchangeRecords.h"

#include <cstdint>

namespace vesk
{

/** Per-channel filters and state of the saturator. */
struct ColourChannel
{
    double processingRate = 44100.0;  // Hz: oversampling factor x base rate
    double emphasisDb = 0.0;          // low-shelf amount, 0..6 dB
    bool emphasisEnabled = false;     // set once emphasisDb exceeds 0.05; never cleared
    bool active = false;              // the shaper ran on the previous sample
    double preB0 = 1.0, preB1 = 0.0, preA1 = 0.0;     // emphasis
    double postB0 = 1.0, postB1 = 0.0, postA1 = 0.0;  // de-emphasis
    double preIn = 0.0, preOut = 0.0;
    double postIn = 0.0, postOut = 0.0;
    double dcIn = 0.0, dcOut = 0.0;
    double dcCoefficient = 0.999;     // exp(-10 pi / processingRate): pole of a 5 Hz DC blocker

    /** Takes the processing rate in Hz (the oversampling factor times the base rate): the
        DC-blocker pole and the emphasis redesigned, the filter states cleared. `active` keeps
        its value. */
    void prepare(double rate) noexcept;

    /** Zeroes the six filter states (emphasis, de-emphasis, DC blocker). */
    void reset() noexcept;

    /** Takes a new emphasis amount in dB (0, 4 or 6); redesigns only when it moved by 1e-9 or
        more. */
    void setEmphasis(double amountDb) noexcept;

    /** Sets filter states below negligibleSignal in magnitude to 0 (after silent input). */
    void flushNegligible() noexcept;

    /** True when the six filter states are 0: silence passes as silence and leaves them so. */
    bool atRest() const noexcept;
};

/** Signal states (filters, oversampler) smaller than this are flushed to 0 after silent input:
    whatever they still add to the output lies below the smallest normal float, which the
    float output flushes to 0 in any case. */
constexpr double negligibleSignal = 1.0e-40;

/** Drive and bias the smoothed saturator parameters glide toward. */
struct ColourTargets
{
    double drive = 0.0;
    double bias = 0.0;
};

/** Below this drive the shaper is bypassed and its filters are cleared. */
constexpr double colourMinimumDrive = 0.001;

/** Per-sample targets for a mode, colour 0..1, the present gain reduction in positive dB and
    the threshold-dependent colour scale (0.25..8). */
ColourTargets colourTargets(Mode mode, double colour, double grDb, double colourScale) noexcept;

/** atanh(bias) for one base sample, shared by both channels; 0 while the drive is below the
    bypass threshold, so the shaper costs nothing there. Expects |bias| < 1. */
double colourAtanhBias(double drive, double bias) noexcept;

/** One sample through emphasis, shaper, de-emphasis and DC blocker. drive >= 0, |bias| < 1,
    atanhBias = atanh(bias). Below a drive of 0.001 the sample passes unchanged. */
double saturate(ColourChannel& channel, double v, double drive, double bias, double atanhBias) noexcept;

/** Most samples one saturateBlock call takes: a 32-sample chunk at 4x oversampling. */
constexpr int32_t maxShaperBlock = 128;

/** True when the targets move with the gain reduction (FET, OPTO, VARI-MU with the colour on);
    otherwise they are the same for every sample and colourTargets(mode, colour, 0, scale)
    gives them. */
bool colourTargetsFollowReduction(Mode mode, double colour) noexcept;

/** colourTargets for a run of samples of a mode whose targets follow the reduction:
    drive[i], bias[i] from the model gain gainsDb[i] (dB, <= 0) and its linear value
    gainsLinear[i]. count <= maxShaperBlock. */
void colourTargetsBlock(Mode mode, double colour, double colourScale, const double* gainsDb,
                        const double* gainsLinear, double* drive, double* bias, int count) noexcept;

/** The shaper for a run of samples of one or two channels, in place. The run holds `count`
    groups of `repeat` consecutive samples per channel (the sub-samples of one base sample),
    interleaved by channel: sample j of channel c is values[j * channels + c], and group i
    (samples i * repeat .. i * repeat + repeat - 1) is shaped with drive[i] and bias[i]
    (count * repeat <= maxShaperBlock). The same filters, bypass below a drive of 0.001 and
    fade-in as saturate, run as separate loops over the run (emphasis, shaping, de-emphasis
    with the DC blocker), so that the shaping loop vectorises and the channels' filters share
    a register. The shape is written as tanh(D u) / (D (1 + B tanh(D u))), which equals
    saturate's (tanh(atanh B + D u) - B) / (D (1 - B^2)) by the addition formula but needs no
    atanh and does not cancel for small u, in single precision with FastMath.h's
    expm1CoreFloat (beyond |D u| = 20, where tanh is 1 in single precision, the argument is
    clamped); with repeat > 1 each filter carries its state from group to group on a chain of
    one multiplication and one addition (a group never straddles a chunk, so block splits do
    not move a bit). In the reference form the block computes saturate's own formula
    with std::tanh and std::atanh and its filters sample by sample, so that it matches
    saturate sample for sample. */
template <int channels, int repeat = 1>
void saturateBlock(ColourChannel* const (&channel)[channels], double* values, const double* drive,
                   const double* bias, int count, ComputeForm form = ComputeForm::fast) noexcept;

/** What the caller of the shaper knows about a run's drive and bias. */
enum class KnownTargets : uint8_t
{
    nothing,
    held,       // every drive[i] and bias[i] has the bits of drive[0] and bias[0]
    following,  // they follow the gain reduction and seldom hold still
};

/** The wet path of a run in one call (oversampled, or at the base rate with repeat 1): values hold the dry sub-samples s (laid out
    as in saturateBlock) and become s + (shaped(s g) makeup[i] - s) mix[i], with g = gains[k]
    for sub-sample k = i * repeat + l of base sample i (all channels). The same, bit for bit, as
    forming s g, saturateBlock and the mix one after another; in the fast form with every
    drive past the fade-in, the gain rides in the emphasis pass and the mix in the de-emphasis
    pass. known: a run known to be held is not searched for it, and a following one not
    searched for uniform targets (the general shape gives the same bits for them in any case). */
template <int channels, int repeat>
void saturateMixBlock(ColourChannel* const (&channel)[channels], double* values, const double* gains,
                      const double* makeup, const double* mix, const double* drive, const double* bias, int count,
                      ComputeForm form = ComputeForm::fast, KnownTargets known = KnownTargets::nothing) noexcept;

/** saturateMixBlock with a gain per channel: gainFrames[k * channels + c] for sub-sample k of
    channel c, in the same forms. */
template <int channels, int repeat>
void saturateMixFramesBlock(ColourChannel* const (&channel)[channels], double* values, const double* gainFrames,
                            const double* makeup, const double* mix, const double* drive, const double* bias, int count,
                            ComputeForm form = ComputeForm::fast, KnownTargets known = KnownTargets::nothing) noexcept;

/** Emphasis in dB that a mode asks for: 4 in FET, 6 in VARI-MU, 0 otherwise. */
double emphasisForMode(Mode mode) noexcept;

} // namespace vesk
