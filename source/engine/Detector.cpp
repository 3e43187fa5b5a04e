#include "engine/Detector.h"

#include "engine/BlockExtremes.h"
#include "engine/ChannelFrame.h"
#include "engine/DspMath.h"
#include "engine/EnvelopeModel.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk
{
namespace
{
constexpr float hpfOffBelowHz = 20.5f;       // the control's lowest value, 20 Hz, means off
constexpr double redesignStepHz = 0.001;
constexpr double twoQ = 1.41421356;          // 2Q for Q = 1/sqrt(2), Butterworth
constexpr double maxDesignFraction = 0.49;   // keeps w below pi, where the design turns unstable
constexpr float inputLimit = 64.0f;          // keeps the float filter far from overflow
constexpr double levelCeiling = 15.848931925; // +24 dBFS
constexpr double levelFloor = 1.0e-6;        // -120 dB
constexpr float negligibleFilterState = 1.0e-30f;
constexpr double negligibleMeanSquare = 1.0e-30;
constexpr double rmsSeconds = 0.01;
constexpr double sineRmsToPeak = 1.4142135623730951; // a sine's RMS times this reads at its peak
constexpr double releaseModesMs = 3.0;
constexpr int detectBlock = 64;              // samples per pass of detect's sequential part

bool modeHasPeakRelease(Mode mode) noexcept { return mode == Mode::bus || mode == Mode::opto || mode == Mode::variMu; }

/** One step of a biquad in transposed direct form II, in float: the output, with s1 and s2 moved on. */
inline float biquadStep(float v, float b0, float b1, float b2, float a1, float a2, float& s1, float& s2) noexcept
{
    const float y = b0 * v + s1;
    s1 = b1 * v - a1 * y + s2;
    s2 = b2 * v - a2 * y;
    return y;
}
} // namespace

void Detector::prepare(double sampleRate) noexcept
{
    designRate = sampleRate;
    releaseRate = sampleRate;
    designedHz = -1.0f;
    designedLpfHz = -1.0f;
    rmsCoefficient = dsp::onePole(rmsSeconds, sampleRate);
    const double keep = 1.0 - rmsCoefficient;
    groupDecay = keep * keep * keep * keep;
    double weight = rmsCoefficient;
    for (int j = meanSquareGroup - 1; j >= 0; --j)
    {
        groupWeights[j] = weight;
        weight *= keep;
    }
    updateReleaseCoefficient();
    reset();
}

void Detector::reset() noexcept
{
    for (auto& channelState : hpfState)
        channelState[0] = channelState[1] = 0.0f;
    for (auto& channelState : lpfState)
        channelState[0] = channelState[1] = 0.0f;
    for (auto& channelState : monitorState)
        for (float& v : channelState)
            v = 0.0f;
    meanSquare = 0.0;
    pendingCount = 0;
    peakReleaseState = 0.0;
    releasePending = false;
    chunkPeak = 0.0;
}

void Detector::configure(Mode mode, bool rmsDetector, float sidechainHpfHz, float sidechainLpfHz) noexcept
{
    // Off at the top of the control, and where the design would reach past its stable range.
    const bool enableLowPass = sidechainLpfHz < lpfOffHz && std::isfinite(sidechainLpfHz)
        && static_cast<double>(sidechainLpfHz) < maxDesignFraction * designRate;
    if (enableLowPass && ! lpfEnabled)
        for (auto& channelState : lpfState)
            channelState[0] = channelState[1] = 0.0f;
    lpfEnabled = enableLowPass;
    if (enableLowPass && std::fabs(static_cast<double>(sidechainLpfHz) - static_cast<double>(designedLpfHz)) >= redesignStepHz)
        designLowPass(sidechainLpfHz);

    // An infinite frequency would design NaN coefficients; it counts as off like NaN does.
    const bool enable = sidechainHpfHz > hpfOffBelowHz && std::isfinite(sidechainHpfHz);
    if (enable && ! hpfEnabled)
        for (auto& channelState : hpfState)
            channelState[0] = channelState[1] = 0.0f;
    hpfEnabled = enable;
    if (enable && std::fabs(static_cast<double>(sidechainHpfHz) - static_cast<double>(designedHz)) >= redesignStepHz)
        designHighPass(sidechainHpfHz);

    rmsActive = rmsDetector && mode == Mode::clean;

    const double releaseMs = modeHasPeakRelease(mode) ? releaseModesMs : 0.0;
    if (releaseMs > 0.0 && ! (peakReleaseMs > 0.0))
    {
        peakReleaseState = 0.0;
        releasePending = false;
    }
    peakReleaseMs = releaseMs;
    updateReleaseCoefficient();
}

namespace
{
/** A second-order Butterworth high-pass or low-pass at hz, as float coefficients (b2 = b0). */
void designButterworth(float hz, double rate, bool highPass, float& b0, float& b1, float& b2, float& a1,
                       float& a2) noexcept
{
    const double designHz = dsp::clamp(static_cast<double>(hz), 0.0, maxDesignFraction * rate);
    const double w = 2.0 * dsp::pi * designHz / rate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double n = 1.0 + alpha;
    const double edge = highPass ? 1.0 + cosW : 1.0 - cosW;
    b0 = static_cast<float>(edge / 2.0 / n);
    b1 = static_cast<float>((highPass ? -edge : edge) / n);
    b2 = b0;
    a1 = static_cast<float>(-2.0 * cosW / n);
    a2 = static_cast<float>((1.0 - alpha) / n);
}
} // namespace

void Detector::designHighPass(float hz) noexcept
{
    designButterworth(hz, designRate, true, b0, b1, b2, a1, a2);
    designedHz = hz;
}

void Detector::designLowPass(float hz) noexcept
{
    designButterworth(hz, designRate, false, lpB0, lpB1, lpB2, lpA1, lpA2);
    designedLpfHz = hz;
}

void Detector::continueFrom(const Detector& linked, int channel) noexcept
{
    *this = linked;
    const int c = channel == 1 ? 1 : 0;
    for (int k = 0; k < 2; ++k)
    {
        hpfState[0][k] = linked.hpfState[c][k];
        lpfState[0][k] = linked.lpfState[c][k];
    }
    for (int k = 0; k < 4; ++k)
        monitorState[0][k] = linked.monitorState[c][k];
    chunkPeak = 0.0;
}

void Detector::takeOverFrom(const Detector (&own)[2]) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 2; ++k)
        {
            hpfState[c][k] = own[c].hpfState[0][k];
            lpfState[c][k] = own[c].lpfState[0][k];
        }
    meanSquare = std::max(own[0].meanSquare, own[1].meanSquare);
    pendingCount = own[0].pendingCount;
    for (int j = 0; j < meanSquareGroup - 1; ++j)
        pendingSquares[j] = std::max(own[0].pendingSquares[j], own[1].pendingSquares[j]);
    peakReleaseState = std::max(own[0].peakReleaseState, own[1].peakReleaseState);
    releasePending = own[0].releasePending;
    pendingPeak = std::max(own[0].pendingPeak, own[1].pendingPeak);
}

void Detector::filterKey(int channel, const float* in, int length, double* out) noexcept
{
    const int c = channel == 1 ? 1 : 0;
    float* state = monitorState[c];
    for (int i = 0; i < length; ++i)
    {
        float v = in[i];
        if (! std::isfinite(v))
            v = 0.0f;
        if (hpfEnabled || lpfEnabled)
            v = v < -inputLimit ? -inputLimit : (v > inputLimit ? inputLimit : v);
        if (hpfEnabled)
            v = biquadStep(v, b0, b1, b2, a1, a2, state[0], state[1]);
        if (lpfEnabled)
            v = biquadStep(v, lpB0, lpB1, lpB2, lpA1, lpA2, state[2], state[3]);
        out[i] = v;
    }
}

void Detector::updateReleaseCoefficient() noexcept
{
    peakReleaseCoefficient = peakReleaseMs > 0.0 ? std::exp(-1.0 / (releaseRate * peakReleaseMs / 1000.0)) : 0.0;
}

namespace
{
/** The common stereo case in one pass: peaks[i] = the louder of |x0[i]| and |x1[i]|,
    non-finite read as 0, at most the ceiling; returns the largest of them. On the bit
    patterns: for a non-negative float the pattern grows with the value, the test for a finite
    value is one integer comparison, and an integer maximum vectorises where a floating-point
    one does not. The louder one's float widens exactly, so its double is the louder double. */
VESK_SHARED_LOOPS double stereoPeaks(const float* x0, const float* x1, int length, double* peaks) noexcept
{
    constexpr int32_t magnitudeMask = 0x7FFFFFFF;
    constexpr int32_t infinityBits = 0x7F800000;
    int32_t largest = 0;
    for (int i = 0; i < length; ++i)
    {
        int32_t b0, b1;
        std::memcpy(&b0, &x0[i], sizeof b0);
        std::memcpy(&b1, &x1[i], sizeof b1);
        // Non-finite to 0 as a mask: a select here would become a branch.
        b0 &= magnitudeMask;
        b1 &= magnitudeMask;
        b0 &= 0 - static_cast<int32_t>(b0 < infinityBits);
        b1 &= 0 - static_cast<int32_t>(b1 < infinityBits);
        const int32_t b = b1 > b0 ? b1 : b0;
        largest = b > largest ? b : largest;
        float m;
        std::memcpy(&m, &b, sizeof m);
        const double p = m;
        peaks[i] = p > levelCeiling ? levelCeiling : p;
    }
    float magnitude;
    std::memcpy(&magnitude, &largest, sizeof magnitude);
    const double peak = magnitude;
    return peak > levelCeiling ? levelCeiling : peak;
}

/** stereoPeaks for one channel, a detector of its own: peaks[i] = |x[i]|, non-finite read as 0,
    at most the ceiling. */
VESK_SHARED_LOOPS double monoPeaks(const float* x, int length, double* peaks) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        const double v = x[i];
        const double m = (v - v) == 0.0 ? std::fabs(v) : 0.0;
        peaks[i] = m > levelCeiling ? levelCeiling : m;
    }
    const int32_t largest = largestFiniteMagnitudeBits(x, length);
    float magnitude;
    std::memcpy(&magnitude, &largest, sizeof magnitude);
    const double peak = magnitude;
    return peak > levelCeiling ? levelCeiling : peak;
}

} // namespace

double Detector::linkedPeaks(const float* const (&source)[2], int linked, int length, double* peaks) noexcept
{
    if (! hpfEnabled && ! lpfEnabled && linked == 2 && source[0] != nullptr && source[1] != nullptr)
        return runWidest<stereoPeaks>(source[0], source[1], length, peaks);
    if (! hpfEnabled && ! lpfEnabled && linked == 1 && source[0] != nullptr)
        return runWidest<monoPeaks>(source[0], length, peaks);
    for (int i = 0; i < length; ++i)
        peaks[i] = 0.0;
    for (int c = 0; c < linked; ++c)
    {
        const float* x = source[c];
        if (x == nullptr)
            continue;
        if (lpfEnabled)
        {
            // The high-pass when in use, then the low-pass.
            float s1 = hpfState[c][0], s2 = hpfState[c][1];
            float l1 = lpfState[c][0], l2 = lpfState[c][1];
            const bool highPass = hpfEnabled;
            for (int i = 0; i < length; ++i)
            {
                float v = x[i];
                if (! std::isfinite(v))
                    v = 0.0f;
                v = v < -inputLimit ? -inputLimit : (v > inputLimit ? inputLimit : v);
                if (highPass)
                    v = biquadStep(v, b0, b1, b2, a1, a2, s1, s2);
                const float y = biquadStep(v, lpB0, lpB1, lpB2, lpA1, lpA2, l1, l2);
                const double magnitude = std::fabs(static_cast<double>(y));
                peaks[i] = magnitude > peaks[i] ? magnitude : peaks[i];
            }
            hpfState[c][0] = s1;
            hpfState[c][1] = s2;
            lpfState[c][0] = l1;
            lpfState[c][1] = l2;
        }
        else if (hpfEnabled)
        {
            float s1 = hpfState[c][0], s2 = hpfState[c][1];
            for (int i = 0; i < length; ++i)
            {
                float v = x[i];
                if (! std::isfinite(v))
                    v = 0.0f;
                v = v < -inputLimit ? -inputLimit : (v > inputLimit ? inputLimit : v);
                const float y = biquadStep(v, b0, b1, b2, a1, a2, s1, s2);
                const double magnitude = std::fabs(static_cast<double>(y));
                peaks[i] = magnitude > peaks[i] ? magnitude : peaks[i];
            }
            hpfState[c][0] = s1;
            hpfState[c][1] = s2;
        }
        else
        {
            // Without the filter the +-64 clamp is covered by the +24 dB ceiling below.
            for (int i = 0; i < length; ++i)
            {
                const double v = x[i];
                const double magnitude = (v - v) == 0.0 ? std::fabs(v) : 0.0; // non-finite reads as 0
                peaks[i] = magnitude > peaks[i] ? magnitude : peaks[i];
            }
        }
    }
    for (int i = 0; i < length; ++i)
        peaks[i] = peaks[i] > levelCeiling ? levelCeiling : peaks[i];
    return largestOf(peaks, length, 0.0);
}

namespace
{
/** dB[i] = 20 log10(level[i]) with the short logarithm's core, for levels inside its domain;
    the floor (levels at or below it) reads exactly -120 dB (restLevelDb), the short
    logarithm's value of the floor itself. The levels are floored in place first, in a loop of their own: in the
    logarithms' loop GCC would branch around the logarithm of the constant floor rather than
    vectorise. */
VESK_SHARED_LOOPS void decibels(double* level, double* dB, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        level[i] = level[i] > levelFloor ? level[i] : levelFloor;
    for (int i = 0; i < n; ++i)
        dB[i] = fastmath::detail::logCoreShort(level[i]) * dsp::neperToDb;
}

/** The mean square ms after whole groups level[0..4 groups): ms' = ms (1 - k)^4 + sum, the
    group's sum of q_j k (1 - k)^(3 - j) in the scalar form's order, (q0 w0 + q1 w1) + (q2 w2 +
    q3 w3). The sums do not depend on the recursion: four groups' sums are formed lane by lane,
    a group to a quad with one interleave for its pairs (where GCC's own vectorisation would
    first transpose the four groups), and the recursion takes them in the same loop. */
VESK_SHARED_LOOPS double meanSquareAfterGroups(const double* level, int groups, double w0, double w1, double w2,
                                               double w3, double decay, double ms) noexcept
{
    static_assert(Detector::meanSquareGroup == 4, "a group is one quad");
    int g = 0;
#if defined(__GNUC__)
    typedef double Quad __attribute__((vector_size(32)));
    const Quad w = { w0, w1, w2, w3 };
    for (; g + 4 <= groups; g += 4)
    {
        const double* l = level + Detector::meanSquareGroup * g;
        Quad q0, q1, q2, q3;
        std::memcpy(&q0, l, sizeof q0);
        std::memcpy(&q1, l + 4, sizeof q1);
        std::memcpy(&q2, l + 8, sizeof q2);
        std::memcpy(&q3, l + 12, sizeof q3);
        q0 = (q0 * q0) * w;
        q1 = (q1 * q1) * w;
        q2 = (q2 * q2) * w;
        q3 = (q3 * q3) * w;
        // [a0 a1 b0 b1] and [a2 a3 b2 b3], a the first pair's sum of each group, b the second's.
        const Quad low = __builtin_shufflevector(q0, q1, 0, 4, 2, 6) + __builtin_shufflevector(q0, q1, 1, 5, 3, 7);
        const Quad high = __builtin_shufflevector(q2, q3, 0, 4, 2, 6) + __builtin_shufflevector(q2, q3, 1, 5, 3, 7);
        const Quad sums = __builtin_shufflevector(low, high, 0, 1, 4, 5) + __builtin_shufflevector(low, high, 2, 3, 6, 7);
        ms = ms * decay + sums[0];
        ms = ms * decay + sums[1];
        ms = ms * decay + sums[2];
        ms = ms * decay + sums[3];
    }
#endif
    for (; g < groups; ++g)
    {
        const double* l = level + Detector::meanSquareGroup * g;
        const double q0 = l[0] * l[0], q1 = l[1] * l[1], q2 = l[2] * l[2], q3 = l[3] * l[3];
        ms = ms * decay + ((q0 * w0 + q1 * w1) + (q2 * w2 + q3 * w3));
    }
    return ms;
}

/** Detector::advanceMeanSquareFast with no value wanted, on the detector's state: a group left
    incomplete by an earlier call is completed first, then the whole groups' sums come from
    meanSquareAfterGroups, one multiply and one add per group on the recursion. */
VESK_SHARED_LOOPS void advanceMeanSquareGroups(Detector* d, const double* level, int n) noexcept
{
    constexpr int group = Detector::meanSquareGroup;
    const double decay = d->groupDecay;
    const double w0 = d->groupWeights[0], w1 = d->groupWeights[1], w2 = d->groupWeights[2], w3 = d->groupWeights[3];
    double ms = d->meanSquare;
    int pending = d->pendingCount;
    int i = 0;
    if (pending > 0)
    {
        double q[group];
        for (int j = 0; j < pending; ++j)
            q[j] = d->pendingSquares[j];
        for (; pending < group && i < n; ++i)
            q[pending++] = level[i] * level[i];
        if (pending == group)
        {
            ms = ms * decay + ((q[0] * w0 + q[1] * w1) + (q[2] * w2 + q[3] * w3));
            pending = 0;
        }
        for (int j = 0; j < pending; ++j)
            d->pendingSquares[j] = q[j];
    }
    const int groups = (n - i) / group;
    ms = meanSquareAfterGroups(level + i, groups, w0, w1, w2, w3, decay, ms);
    for (int j = i + group * groups; j < n; ++j)
        d->pendingSquares[pending++] = level[j] * level[j];
    d->pendingCount = pending;
    d->meanSquare = ms;
}

/** Detector::releasePeaksFast on the detector's state, level[0..n) (n at most detectBlock) in
    place, without the floor: every reader of these levels takes the floor itself (decibels).
    The pairs' terms off the recursion stay in its loop: as a vectorised pass of their own
    they would cost more in the interleaving of the pairs than they save. */
VESK_SHARED_LOOPS void releasePeakPairs(Detector* d, double* level, int n) noexcept
{
    const double c = d->peakReleaseCoefficient;
    const double c2 = c * c;
    double released = d->peakReleaseState;
    int i = 0;
    if (d->releasePending && n > 0)
    {
        const double p1 = d->pendingPeak, p2 = level[0];
        const double fromPeak = p1 * c;
        const double near = p2 > fromPeak ? p2 : fromPeak;
        const double decayed = released * c2;
        released = near > decayed ? near : decayed;
        level[0] = released;
        d->releasePending = false;
        i = 1;
    }
    const int pairs = (n - i) / 2;
    double* pair = level + i;
    const auto step = [&](int j) {
        const double p1 = pair[2 * j], p2 = pair[2 * j + 1];
        const double decayedOnce = released * c;
        pair[2 * j] = p1 > decayedOnce ? p1 : decayedOnce;
        const double fromPeak = p1 * c;
        const double near = p2 > fromPeak ? p2 : fromPeak;
        const double decayed = released * c2;
        released = near > decayed ? near : decayed;
        pair[2 * j + 1] = released;
    };
    // Two pairs a turn: the loop's own count and branch are a good part of so short a body.
    int j = 0;
    for (; j + 2 <= pairs; j += 2)
    {
        step(j);
        step(j + 1);
    }
    if (j < pairs)
        step(j);
    i += 2 * pairs;
    if (i < n)
    {
        const double p1 = level[i];
        const double decayedOnce = released * c;
        level[i] = p1 > decayedOnce ? p1 : decayedOnce;
        d->pendingPeak = p1;
        d->releasePending = true;
    }
    d->peakReleaseState = released;
}

/** detect's product form for peaks without sidechain filters, the common case in one wide
    call: block by block the louder of x0 and x1 (the same pointer for one channel), the mean
    square, the release where in use and the decibels into out; raises the chunk peak. */
template <int fixedLength>
VESK_SHARED_LOOPS void detectPeaksOf(Detector* d, const float* x0, const float* x1, int anyLength, double* out) noexcept
{
    const int length = fixedLength > 0 ? fixedLength : anyLength;
    for (int done = 0; done < length; done += detectBlock)
    {
        const int n = length - done < detectBlock ? length - done : detectBlock;
        double level[detectBlock];
        const double blockPeak = stereoPeaks(x0 + done, x1 + done, n, level);
        d->chunkPeak = blockPeak > d->chunkPeak ? blockPeak : d->chunkPeak;
        advanceMeanSquareGroups(d, level, n);
        if (d->peakReleaseCoefficient > 0.0)
            releasePeakPairs(d, level, n);
        decibels(level, out + done, n);
    }
}

/** detectPeaksOf, the engine's whole chunk with its length known to the compiler. */
VESK_SHARED_LOOPS void detectPeaks(Detector* d, const float* x0, const float* x1, int length, double* out) noexcept
{
    static_assert(controlInterval <= detectBlock, "a chunk is one block");
    if (length == controlInterval)
        detectPeaksOf<controlInterval>(d, x0, x1, length, out);
    else
        detectPeaksOf<0>(d, x0, x1, length, out);
}

/** dB[i] = 20 log10(level[i]), levels at or below the floor read as the floor: the standard
    logarithm (the reference), or decibels, where only RMS levels can leave the core's domain
    (a non-finite mean square, say: peaks are finite and clamped to the ceiling) and those take
    the scalar form. */
void toDecibels(double* level, double* dB, int n, ComputeForm form, bool rms) noexcept
{
    if (form == ComputeForm::reference)
    {
        for (int i = 0; i < n; ++i)
        {
            level[i] = level[i] > levelFloor ? level[i] : levelFloor;
            dB[i] = 20.0 * std::log10(level[i]);
        }
        return;
    }
    runWidest<decibels>(level, dB, n);
    if (rms && ! fastmath::allInLogDomain(level, n))
        for (int i = 0; i < n; ++i)
            if (level[i] > levelFloor && ! fastmath::detail::inLogDomain(level[i]))
                dB[i] = fastmath::log(level[i]) * dsp::neperToDb;
}

} // namespace

void Detector::detect(const float* const* channels, int numChannels, int start, int length, double* out,
                      ComputeForm form) noexcept
{
    const int linked = channels == nullptr ? 0 : (numChannels < 2 ? numChannels : 2);
    if (form == ComputeForm::fast && ! hpfEnabled && ! lpfEnabled && ! rmsActive && linked > 0 && channels[0] != nullptr
        && (linked == 1 || channels[1] != nullptr))
    {
        // One channel is the louder of itself twice.
        const float* first = channels[0] + start;
        const float* second = (linked == 2 ? channels[1] : channels[0]) + start;
        runWidest<detectPeaks>(this, first, second, length, out);
        return;
    }
    const float* source[2] = { nullptr, nullptr };
    for (int c = 0; c < linked; ++c)
        source[c] = channels[c] == nullptr ? nullptr : channels[c] + start;
    detectBlocks(source, linked, length, out, form);
}

void Detector::detectBlocks(const float* const (&source)[2], int linked, int length, double* out, ComputeForm form) noexcept
{
    // Blocks of a fixed size: the sequential part (filter, mean square, release) first, then
    // the logarithms as one loop the compiler vectorises.
    constexpr int block = detectBlock;
    for (int done = 0; done < length; done += block)
    {
        const int n = length - done < block ? length - done : block;
        const float* blockSource[2] = { source[0] == nullptr ? nullptr : source[0] + done,
                                        source[1] == nullptr ? nullptr : source[1] + done };
        double level[block];
        const double blockPeak = linkedPeaks(blockSource, linked, n, level);
        chunkPeak = blockPeak > chunkPeak ? blockPeak : chunkPeak;

        // The mean square is always updated, so switching RMS on starts from the programme's
        // history.
        double meanSquares[block];
        double* wanted = rmsActive ? meanSquares : nullptr;
        if (form == ComputeForm::reference)
            advanceMeanSquareReference(level, n, wanted);
        else
            advanceMeanSquareFast(level, n, wanted);

        // Each form with the floor of -120 dB (the decibels take it for the plain peaks).
        if (rmsActive)
        {
            for (int i = 0; i < n; ++i)
            {
                const double v = std::sqrt(meanSquares[i]) * sineRmsToPeak;
                level[i] = v > levelFloor ? v : levelFloor;
            }
        }
        else if (peakReleaseCoefficient > 0.0)
        {
            if (form == ComputeForm::reference)
                releasePeaksReference(level, n);
            else
                releasePeaksFast(level, n);
        }
        toDecibels(level, out + done, n, form, rmsActive);
    }
}

namespace
{
/** monoPeaks of two channels into frames: frames[2 i + c] = |xc[i]|, non-finite read as 0, at
    most the ceiling; largest[c] the largest of channel c's. The magnitudes come from the bit
    patterns, where the test for a finite value is one integer comparison. */
VESK_SHARED_LOOPS void pairPeaks(const float* x0, const float* x1, int length, double* frames, double* largest) noexcept
{
    constexpr int32_t magnitudeMask = 0x7FFFFFFF;
    constexpr int32_t infinityBits = 0x7F800000;
    int32_t bits[2][detectBlock];
    int32_t most[2] = { 0, 0 };
    for (int i = 0; i < length; ++i)
    {
        int32_t b0, b1;
        std::memcpy(&b0, &x0[i], sizeof b0);
        std::memcpy(&b1, &x1[i], sizeof b1);
        b0 &= magnitudeMask;
        b1 &= magnitudeMask;
        b0 = b0 < infinityBits ? b0 : 0;
        b1 = b1 < infinityBits ? b1 : 0;
        bits[0][i] = b0;
        bits[1][i] = b1;
        most[0] = b0 > most[0] ? b0 : most[0];
        most[1] = b1 > most[1] ? b1 : most[1];
    }
    for (int i = 0; i < length; ++i)
    {
        float m0, m1;
        std::memcpy(&m0, &bits[0][i], sizeof m0);
        std::memcpy(&m1, &bits[1][i], sizeof m1);
        const double v0 = m0, v1 = m1;
        frames[2 * i] = v0 > levelCeiling ? levelCeiling : v0;
        frames[2 * i + 1] = v1 > levelCeiling ? levelCeiling : v1;
    }
    for (int c = 0; c < 2; ++c)
    {
        float m;
        std::memcpy(&m, &most[c], sizeof m);
        const double peak = m;
        largest[c] = peak > levelCeiling ? levelCeiling : peak;
    }
}

/** decibels of frames[0..2 n) into the two channels' runs: out0[i] from frames[2 i], out1[i]
    from frames[2 i + 1]. */
VESK_SHARED_LOOPS void decibelsPair(double* frames, double* out0, double* out1, int n) noexcept
{
    double dB[2 * detectBlock];
    decibels(frames, dB, 2 * n);
    for (int i = 0; i < n; ++i)
    {
        out0[i] = dB[2 * i];
        out1[i] = dB[2 * i + 1];
    }
}

/** advanceMeanSquareGroups on two detectors' levels at once, as frames frames[2 i + c] (the
    same coefficients and pending count). */
VESK_SHARED_LOOPS void advanceMeanSquarePair(Detector& a, Detector& b, const double* frames, int n) noexcept
{
    if (a.pendingCount != 0)
    {
        // Squares left pending by an earlier chunk: each channel on its own.
        double level[2][detectBlock];
        for (int i = 0; i < n; ++i)
        {
            level[0][i] = frames[2 * i];
            level[1][i] = frames[2 * i + 1];
        }
        advanceMeanSquareGroups(&a, level[0], n);
        advanceMeanSquareGroups(&b, level[1], n);
        return;
    }
    // advanceMeanSquareState on both channels, lane by lane.
    using Frame = ChannelFrame<2>;
    const ChannelPair decay = Frame::broadcast(a.groupDecay);
    const ChannelPair w0 = Frame::broadcast(a.groupWeights[0]), w1 = Frame::broadcast(a.groupWeights[1]);
    const ChannelPair w2 = Frame::broadcast(a.groupWeights[2]), w3 = Frame::broadcast(a.groupWeights[3]);
    ChannelPair ms = makePair(a.meanSquare, b.meanSquare);
    int i = 0;
    for (; i + Detector::meanSquareGroup <= n; i += Detector::meanSquareGroup)
    {
        const ChannelPair l0 = Frame::load(frames + 2 * i), l1 = Frame::load(frames + 2 * i + 2);
        const ChannelPair l2 = Frame::load(frames + 2 * i + 4), l3 = Frame::load(frames + 2 * i + 6);
        const ChannelPair q0 = l0 * l0, q1 = l1 * l1, q2 = l2 * l2, q3 = l3 * l3;
        ms = ms * decay + ((q0 * w0 + q1 * w1) + (q2 * w2 + q3 * w3));
    }
    for (; i < n; ++i)
    {
        a.pendingSquares[a.pendingCount++] = frames[2 * i] * frames[2 * i];
        b.pendingSquares[b.pendingCount++] = frames[2 * i + 1] * frames[2 * i + 1];
    }
    a.meanSquare = pairLane(ms, 0);
    b.meanSquare = pairLane(ms, 1);
}

/** releasePeakPairs on two detectors' levels at once, as frames frames[2 i + c] (the same
    coefficient and pair phase). */
VESK_SHARED_LOOPS void releasePeaksPair(Detector& a, Detector& b, double* frames, int n) noexcept
{
    // releasePeaksFast on both channels' frames, lane by lane, as it without the floor: the
    // decibels take it.
    using Frame = ChannelFrame<2>;
    const ChannelPair c = Frame::broadcast(a.peakReleaseCoefficient);
    const ChannelPair c2 = c * c;
    ChannelPair released = makePair(a.peakReleaseState, b.peakReleaseState);
    int i = 0;
    if (a.releasePending && n > 0)
    {
        const ChannelPair p1 = makePair(a.pendingPeak, b.pendingPeak), p2 = Frame::load(frames);
        const ChannelPair near = pairMax(p2, p1 * c);
        released = pairMax(near, released * c2);
        Frame::store(frames, released);
        a.releasePending = b.releasePending = false;
        i = 1;
    }
    for (; i + 2 <= n; i += 2)
    {
        const ChannelPair p1 = Frame::load(frames + 2 * i), p2 = Frame::load(frames + 2 * i + 2);
        const ChannelPair first = pairMax(p1, released * c);
        const ChannelPair near = pairMax(p2, p1 * c);
        released = pairMax(near, released * c2);
        Frame::store(frames + 2 * i, first);
        Frame::store(frames + 2 * i + 2, released);
    }
    if (i < n)
    {
        const ChannelPair p1 = Frame::load(frames + 2 * i);
        Frame::store(frames + 2 * i, pairMax(p1, released * c));
        a.pendingPeak = pairLane(p1, 0);
        b.pendingPeak = pairLane(p1, 1);
        a.releasePending = b.releasePending = true;
    }
    a.peakReleaseState = pairLane(released, 0);
    b.peakReleaseState = pairLane(released, 1);
}

/** detectPair's shared form in one wide call. The two channels' levels as frames (frames[2 i
    + c]), so that each sequential step runs both channels in one register and the logarithms
    are one loop. */
VESK_SHARED_LOOPS void detectPairBlocks(Detector* a, Detector* b, const float* x0, const float* x1, int length,
                                        double* out0, double* out1) noexcept
{
    constexpr int block = detectBlock;
    for (int done = 0; done < length; done += block)
    {
        const int n = length - done < block ? length - done : block;
        double frames[2 * block];
        double largest[2];
        pairPeaks(x0 + done, x1 + done, n, frames, largest);
        a->chunkPeak = largest[0] > a->chunkPeak ? largest[0] : a->chunkPeak;
        b->chunkPeak = largest[1] > b->chunkPeak ? largest[1] : b->chunkPeak;
        advanceMeanSquarePair(*a, *b, frames, n);
        if (a->peakReleaseCoefficient > 0.0)
            releasePeaksPair(*a, *b, frames, n);
        decibelsPair(frames, out0 + done, out1 + done, n);
    }
}
} // namespace

void Detector::detectPair(Detector (&own)[2], const float* const* channels, int start, int length, double* out0,
                          double* out1, ComputeForm form) noexcept
{
    Detector& a = own[0];
    Detector& b = own[1];
    const bool shared = form == ComputeForm::fast && channels != nullptr && channels[0] != nullptr
        && channels[1] != nullptr && ! a.hpfEnabled && ! a.lpfEnabled && ! a.rmsActive && ! b.hpfEnabled
        && ! b.lpfEnabled && ! b.rmsActive && a.peakReleaseCoefficient == b.peakReleaseCoefficient
        && a.releasePending == b.releasePending && a.pendingCount == b.pendingCount
        && a.groupDecay == b.groupDecay && a.rmsCoefficient == b.rmsCoefficient;
    if (! shared)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* channel[1] = { channels == nullptr ? nullptr : channels[c] };
            own[c].detect(channel, 1, start, length, c == 0 ? out0 : out1, form);
        }
        return;
    }
    runWidest<detectPairBlocks>(&a, &b, channels[0] + start, channels[1] + start, length, out0, out1);
}



void Detector::advanceMeanSquareReference(const double* level, int n, double* meanSquares) noexcept
{
    // ms += (p^2 - ms) k per sample, after any squares the grouped form left pending.
    const double k = rmsCoefficient;
    double ms = meanSquare;
    for (int j = 0; j < pendingCount; ++j)
        ms += (pendingSquares[j] - ms) * k;
    pendingCount = 0;
    for (int i = 0; i < n; ++i)
    {
        const double p = level[i];
        ms += (p * p - ms) * k;
        if (meanSquares != nullptr)
            meanSquares[i] = ms;
    }
    meanSquare = ms;
}

void Detector::advanceMeanSquareState(const double* level, int n) noexcept
{
    runWidest<advanceMeanSquareGroups>(this, level, n);
}

void Detector::advanceMeanSquareFast(const double* level, int n, double* meanSquares) noexcept
{
    // The recursion four steps at a time, ms' = ms (1 - k)^4 + sum q_j k (1 - k)^(3 - j): one
    // multiply and one add on the chain per group. Inside a group the values come from the
    // group's start, ms_j = ms_(j-1) (1 - k) + q_j k.
    if (meanSquares == nullptr)
    {
        advanceMeanSquareState(level, n);
        return;
    }
    const double k = rmsCoefficient;
    constexpr int group = meanSquareGroup;
    double squares[detectBlock + group];
    const int pending = pendingCount;
    for (int j = 0; j < pending; ++j)
        squares[j] = pendingSquares[j];
    for (int i = 0; i < n; ++i)
        squares[pending + i] = level[i] * level[i];
    const int total = pending + n;
    const int whole = total - total % group;
    const double keep = 1.0 - k;
    const double decay = groupDecay;
    const double w0 = groupWeights[0], w1 = groupWeights[1], w2 = groupWeights[2], w3 = groupWeights[3];
    double ms = meanSquare;
    for (int g = 0; g < whole; g += group)
    {
        const double* q = squares + g;
        if (meanSquares != nullptr)
        {
            double within = ms;
            for (int j = 0; j < group - 1; ++j)
            {
                within = within * keep + q[j] * k;
                if (g + j >= pending)
                    meanSquares[g + j - pending] = within;
            }
        }
        ms = ms * decay + ((q[0] * w0 + q[1] * w1) + (q[2] * w2 + q[3] * w3));
        if (meanSquares != nullptr && g + group - 1 >= pending)
            meanSquares[g + group - 1 - pending] = ms;
    }
    double within = ms;
    for (int j = whole; j < total; ++j)
    {
        within = within * keep + squares[j] * k;
        if (meanSquares != nullptr && j >= pending)
            meanSquares[j - pending] = within;
        pendingSquares[j - whole] = squares[j];
    }
    pendingCount = total - whole;
    meanSquare = ms;
}

void Detector::releasePeaksReference(double* level, int n) noexcept
{
    // r = max(p, r c) per sample, after any peak the paired form left pending.
    const double c = peakReleaseCoefficient;
    double released = peakReleaseState;
    if (releasePending)
    {
        const double decayed = released * c;
        released = pendingPeak > decayed ? pendingPeak : decayed;
        releasePending = false;
    }
    for (int i = 0; i < n; ++i)
    {
        const double p = level[i];
        const double decayed = released * c;
        released = p > decayed ? p : decayed;
        level[i] = released > levelFloor ? released : levelFloor;
    }
    peakReleaseState = released;
}

void Detector::releasePeaksFast(double* level, int n) noexcept
{
    // The recursion two steps at a time, in pairs counted from the last reset (so any split
    // gives the same values): r'' = max(max(p2, p1 c), r c^2) has one multiply and one maximum
    // on the chain per pair, and the pair's first value max(p1, r c) comes off it.
    runWidest<releasePeakPairs>(this, level, n);
}

double Detector::takeChunkPeak() noexcept
{
    const double peak = chunkPeak;
    chunkPeak = 0.0;
    return peak;
}

void Detector::flushNegligible() noexcept
{
    for (auto* states : { &hpfState, &lpfState })
        for (auto& channelState : *states)
            for (float& v : channelState)
                v = dsp::flushBelow(v, negligibleFilterState);
    meanSquare = meanSquare < negligibleMeanSquare ? 0.0 : meanSquare;
    for (double& q : pendingSquares)
        q = q < negligibleMeanSquare ? 0.0 : q;
    peakReleaseState = peakReleaseState < levelFloor ? 0.0 : peakReleaseState;
    pendingPeak = pendingPeak < levelFloor ? 0.0 : pendingPeak;
}

bool Detector::atRest() const noexcept
{
    bool rest = meanSquare == 0.0 && peakReleaseState == 0.0 && (! releasePending || pendingPeak == 0.0);
    for (int j = 0; j < pendingCount; ++j)
        rest = rest && pendingSquares[j] == 0.0;
    if (hpfEnabled)
        for (const auto& channelState : hpfState)
            rest = rest && channelState[0] == 0.0f && channelState[1] == 0.0f;
    if (lpfEnabled)
        for (const auto& channelState : lpfState)
            rest = rest && channelState[0] == 0.0f && channelState[1] == 0.0f;
    return rest;
}

void Detector::skipSilence(int length) noexcept
{
    if (length < 1)
        return;
    // The squares of silence are 0, so the groups' pending entries stay 0.
    pendingCount = (pendingCount + length) % meanSquareGroup;
    for (int j = 0; j < pendingCount; ++j)
        pendingSquares[j] = 0.0;
    if (! rmsActive && peakReleaseCoefficient > 0.0)
    {
        releasePending = ((releasePending ? 1 : 0) + length) % 2 == 1;
        pendingPeak = releasePending ? 0.0 : pendingPeak;
    }
}

} // namespace vesk
