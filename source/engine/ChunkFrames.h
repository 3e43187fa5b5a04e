#pragma once
// The engine chunk's passes into and out of its interleaved double frames: the float input
// read with non-finite samples as 0, the output written back clamped, the check for samples
// that are not finite, and the factor-1 path's whole pass for one channel; and the model's
// gains of a chunk as linear factors. The loops are shared by the baseline and the wide forms
// (run them through runWidest).

#include "engine/BlockExtremes.h"
#include "engine/ComputeForm.h"
#include "engine/DspMath.h"
#include "engine/EnvelopeModel.h"
#include "engine/FastMath.h"
#include "engine/SignalPath.h"
#include "engine/WideLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk
{

/** A value whose sign bit is set when x is infinite or NaN: the exponent field of such a double
    is all ones, and adding one unit to it carries into the sign bit. ORed over a block, the sign
    bit says whether any sample was. */
inline uint64_t nonFiniteCarry(double x) noexcept
{
    constexpr uint64_t exponentField = 0x7FF0000000000000ull;
    constexpr uint64_t exponentUnit = 0x0010000000000000ull;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & exponentField) + exponentUnit;
}

/** True when any sample is infinite or NaN. */
VESK_SHARED_LOOPS bool anyNonFinite(const double* x, int32_t count) noexcept
{
    uint64_t carries = 0;
    for (int32_t i = 0; i < count; ++i)
        carries |= nonFiniteCarry(x[i]);
    return (carries >> 63) != 0;
}

/** The chunk's input as interleaved doubles, frames[i * channels + c] = in[c][i] with
    non-finite samples read as 0; peaks[c] = the largest finite magnitude of in[c]. With keep,
    each channel's values also go, uninterleaved, to kept[c][0..length) (the lookahead lines'
    SignalPath::keptInput). fixedLength > 0: a whole chunk with its length known to the
    compiler. One loop over all channels, so the interleaving happens in registers. */
template <int channels, int32_t fixedLength, bool keep>
VESK_SHARED_LOOPS void readFramesOf(const float* const* in, int32_t anyLength, double* frames, double* peaks,
                                    double* const* kept) noexcept
{
    const int32_t length = fixedLength > 0 ? fixedLength : anyLength;
    for (int c = 0; c < channels; ++c)
        peaks[c] = static_cast<double>(largestFiniteMagnitude(in[c], length));
    for (int32_t i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double v = in[c][i];
            const double finite = (v - v) == 0.0 ? v : 0.0;
            frames[i * channels + c] = finite;
            if constexpr (keep)
                kept[c][i] = finite;
        }
}

/** readFramesOf without the lines. */
template <int channels>
VESK_SHARED_LOOPS void readFrames(const float* const* in, int32_t length, double* frames, double* peaks) noexcept
{
    readFramesOf<channels, 0, false>(in, length, frames, peaks, nullptr);
}

/** readFramesOf into the lines as well, a whole chunk with its length known to the compiler. */
template <int channels>
VESK_SHARED_LOOPS void readFramesKeeping(const float* const* in, int32_t length, double* frames, double* peaks,
                                         double* const* kept) noexcept
{
    if (length == controlInterval)
        readFramesOf<channels, controlInterval, true>(in, length, frames, peaks, kept);
    else
        readFramesOf<channels, 0, true>(in, length, frames, peaks, kept);
}

/** out[c][i] = frames[i * channels + c] as floats clamped to +-limit; peaks[c] = the
    largest finite magnitude written to out[c]. Returns false when some frame value was not
    finite (it is written as the conversion leaves it). */
template <int channels, int32_t fixedLength>
VESK_SHARED_LOOPS bool writeFramesOf(const double* frames, int32_t anyLength, float* const* out, float limit,
                                     double* peaks) noexcept
{
    const int32_t length = fixedLength > 0 ? fixedLength : anyLength;
    // Clamping after the conversion gives the same floats as clamping before it (rounding
    // is monotonic, and the limit converts to the same float either way).
    uint64_t carries = 0;
    for (int32_t i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double v = frames[i * channels + c];
            carries |= nonFiniteCarry(v);
            float y = static_cast<float>(v);
            y = y < -limit ? -limit : y;
            out[c][i] = y > limit ? limit : y;
        }
    for (int c = 0; c < channels; ++c)
        peaks[c] = static_cast<double>(largestFiniteMagnitude(out[c], length));
    return (carries >> 63) == 0;
}

/** writeFramesOf, a whole chunk with its length known to the compiler. */
template <int channels>
VESK_SHARED_LOOPS bool writeFrames(const double* frames, int32_t length, float* const* out, float limit,
                                   double* peaks) noexcept
{
    if (length == controlInterval)
        return writeFramesOf<channels, controlInterval>(frames, length, out, limit, peaks);
    return writeFramesOf<channels, 0>(frames, length, out, limit, peaks);
}

/** What one channel's samples go through at factor 1 without colour, lookahead, fade or duck,
    in one loop: readFrames, SignalPath::plainChunk's mix, the non-finite repair and
    writeFrames, with the same arithmetic. io[i] is read and overwritten in place; dry[i]
    receives the input as read (non-finite as 0) for the lookahead line. Returns false when an
    output sample was not finite; peaks[0] and peaks[1] are the largest finite input and output
    magnitudes. */
template <int32_t fixedLength>
VESK_SHARED_LOOPS bool plainThroughOf(float* io, int32_t anyLength, const ChunkWet& run, double* dry, float limit,
                                      double* peaks) noexcept
{
    const int32_t length = fixedLength > 0 ? fixedLength : anyLength;
    constexpr uint32_t magnitudeMask = 0x7FFFFFFFu;
    peaks[0] = static_cast<double>(largestFiniteMagnitude(io, length));
    uint32_t largestOut = 0;
    uint64_t carries = 0;
    for (int32_t i = 0; i < length; ++i)
    {
        double x = io[i];
        x = (x - x) == 0.0 ? x : 0.0;
        dry[i] = x;
        const double w = x * run.gain[i];
        const double y = x + (w * run.makeup[i] - x) * run.mix[i];
        carries |= nonFiniteCarry(y);

        float out = static_cast<float>(y);
        out = out < -limit ? -limit : out;
        out = out > limit ? limit : out;
        io[i] = out;
        uint32_t outBits;
        std::memcpy(&outBits, &out, sizeof outBits);
        outBits &= magnitudeMask;
        largestOut = outBits > largestOut ? outBits : largestOut;
    }
    float out;
    std::memcpy(&out, &largestOut, sizeof out);
    peaks[1] = static_cast<double>(out);
    if ((carries >> 63) == 0)
        return true;

    // Rare: the samples that were not finite are written as 0 instead, found again by the same
    // arithmetic.
    for (int32_t i = 0; i < length; ++i)
    {
        const double x = dry[i];
        const double y = x + (x * run.gain[i] * run.makeup[i] - x) * run.mix[i];
        if (! std::isfinite(y))
            io[i] = 0.0f;
    }
    peaks[1] = static_cast<double>(largestFiniteMagnitude(io, length));
    return false;
}

/** plainThroughOf with a whole chunk's length known to the compiler (no remainder loops). */
VESK_SHARED_LOOPS bool plainThrough(float* io, int32_t length, const ChunkWet& run, double* dry, float limit,
                                    double* peaks) noexcept
{
    if (length == controlInterval)
        return plainThroughOf<controlInterval>(io, length, run, dry, limit, peaks);
    return plainThroughOf<0>(io, length, run, dry, limit, peaks);
}

/** gainsToLinear's fast form for the gains of one chunk (count <= controlInterval). */
VESK_SHARED_LOOPS void gainsToLinearLoop(const double* gainsDb, double* out, int32_t count) noexcept
{
    // A whole chunk with its length known to the compiler: no remainder loops.
    if (count == controlInterval)
        fastmath::detail::expNonPositiveScaled(gainsDb, dsp::dbToNeper, out, controlInterval);
    else
        fastmath::detail::expNonPositiveScaled(gainsDb, dsp::dbToNeper, out, count);
}

/** gainsToLinearLoop over two channels' gains in one wide call: out[0..count) from first,
    out[count..2 count) from second. */
VESK_SHARED_LOOPS void gainsToLinearPairLoop(const double* first, const double* second, double* out,
                                             int32_t count) noexcept
{
    gainsToLinearLoop(first, out, count);
    gainsToLinearLoop(second, out + count, count);
}

/** out[i] = 10^(gainsDb[i] / 20) for a chunk's model gains (dB, <= 0): the fast form by the
    short exponential, gains below about -6080 dB (-700 Np, where its domain ends) taken as
    that (a NaN stays NaN and sets off the recovery). */
inline void gainsToLinear(const double* gainsDb, double* out, int32_t count, ComputeForm form) noexcept
{
    if (form == ComputeForm::fast)
    {
        runWidest<gainsToLinearLoop>(gainsDb, out, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = std::exp(gainsDb[i] * dsp::dbToNeper);
}

} // namespace vesk
