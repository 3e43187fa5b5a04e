#include "engine/SignalPath.h"

#include "engine/ChannelFrame.h"
#include "engine/DspMath.h"
#include "engine/Latency.h"
#include "engine/WideLanes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vesk
{
namespace
{
constexpr double maximumLookaheadSeconds = 0.02;
constexpr int32_t lineGuard = 2;  // the line holds the maximum lookahead plus two samples
} // namespace

void SignalPath::prepare(double sampleRate)
{
    baseRate = sampleRate;
    const size_t length = static_cast<size_t>(std::max(0, dsp::roundSamples(sampleRate * maximumLookaheadSeconds)) + lineGuard);
    for (auto& line : lookaheadLines)
        line.assign(length, 0.0);
    lookaheadWriteIndex = 0;
    for (auto& os : oversamplers)
        os.prepare(sampleRate);
    appliedFactor = 0;
}

double SignalPath::reconfigure(int32_t factor, int32_t lookaheadSamples, ColourChannel (&colour)[2],
                               bool osPathWanted) noexcept
{
    const int32_t f = normaliseFactor(factor);
    appliedFactor = requestedFactor = f;

    const int32_t lineLength = static_cast<int32_t>(lookaheadLines[0].size());
    appliedLookahead = requestedLookahead = std::min(std::max(lineLength - lineGuard, 0), std::max(lookaheadSamples, 0));

    for (int k = 0; k < 2; ++k)
    {
        oversamplers[k].setFactor(f);
        colour[k].prepare(f * baseRate);
    }

    dryDelay = roundedLatency(oversamplers[0]);

    if (f == 1)
    {
        gainDelay = 0;
        gainDelayFraction = 0.0;
    }
    else
    {
        // The gain enters the oversampled path after the up-sampler: delay it by that stage's
        // share of the latency, less the per-sub-sample interpolation's own lead.
        const double s1 = stageLatency(oversamplers[0].stage1);
        const double s2 = stageLatency(oversamplers[0].stage2);
        const double r = std::max(0.0, (s1 + 0.5) * 0.5 + (f == 4 ? (s2 + 0.5) * 0.25 : 0.0)
                                           - static_cast<double>(f - 1) / f);
        gainDelay = static_cast<int32_t>(r);
        gainDelayFraction = r - gainDelay;
    }

    // The ring is refilled with the gain in force, so the new path starts without a gain step.
    const double c = currentGain;
    const double second = secondCurrentGain;
    resetOversamplingState(false, colour);
    for (auto& g : gainRing)
        g = c;
    currentGain = c;
    previousInterpolatedGain = c;
    for (auto& g : secondGainRing)
        g = second;
    secondCurrentGain = second;
    secondPreviousInterpolatedGain = second;

    return (f == 1 || osPathWanted) ? 1.0 : 0.0;
}

void SignalPath::resetOversamplingState(bool clearLookahead, ColourChannel (&colour)[2]) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        oversamplers[k].reset();
        colour[k].reset();
        for (auto& d : dryRings[k])
            d = 0.0;
        if (clearLookahead)
            std::fill(lookaheadLines[k].begin(), lookaheadLines[k].end(), 0.0);
    }
    if (clearLookahead)
        lookaheadWriteIndex = 0;
    for (auto& g : gainRing)
        g = 1.0;
    previousInterpolatedGain = 1.0;
    for (auto& g : secondGainRing)
        g = 1.0;
    secondPreviousInterpolatedGain = 1.0;
    ringIndex = 0;
}

void SignalPath::copyFirstTrack() noexcept
{
    secondCurrentGain = currentGain;
    std::copy(std::begin(gainRing), std::end(gainRing), std::begin(secondGainRing));
    secondPreviousInterpolatedGain = previousInterpolatedGain;
}

namespace
{
constexpr int32_t maxChunk = AlignedGains::maxCount;

/** A run with the drive off everywhere: only the transition to inactive is left to do, as
    saturate does it. */
template <int channels>
void deactivate(ColourChannel* const (&colour)[channels]) noexcept
{
    for (ColourChannel* c : colour)
        SignalPath::plainShaper(*c);
}
} // namespace

namespace
{
/** The gain tracks' alignment for one chunk: track t (the first, or with two the second as
    well) reads its ring and previous interpolated gain and writes out[t]. Each loop runs over
    every track, so the wide registers take both tracks' arithmetic in one pass. With
    fixedCount (a whole chunk) the loops have a known length: no remainders, and the copies
    inline. */
template <int tracks, int32_t fixedCount>
VESK_SHARED_LOOPS void alignTracksOf(SignalPath& path, const double* const (&gains)[tracks], int32_t anyCount,
                                     AlignedGains* const (&out)[tracks], bool withDirect) noexcept
{
    static_assert(tracks == 1 || tracks == 2, "a path holds two gain tracks");
    const int32_t count = fixedCount > 0 ? fixedCount : anyCount;
    double* const rings[2] = { path.gainRing, path.secondGainRing };
    const double previous[2] = { path.previousInterpolatedGain, path.secondPreviousInterpolatedGain };
    const int32_t ringIndex = path.ringIndex;
    const int32_t gainDelay = path.gainDelay;
    const int32_t dryDelay = path.dryDelay;
    const double fraction = path.gainDelayFraction;
    constexpr int32_t ringSize = SignalPath::ringSize;
    constexpr int32_t ringMask = SignalPath::ringMask;
    // Each track's ring unrolled into time order, followed by the chunk: history[ringSize + i]
    // is the gain stored at sample i, history[ringSize + i - d] the one d samples earlier.
    double history[tracks][ringSize + maxChunk];
    // Whole chunks keep the ring's start at index 0 (a chunk is a multiple of the ring long):
    // then the unrolling and the refill below are plain copies.
    const bool ringAtStart = (ringIndex & ringMask) == 0;
    if (ringAtStart)
        for (int t = 0; t < tracks; ++t)
            std::memcpy(history[t], rings[t], sizeof(double) * ringSize);
    else
        for (int32_t m = 1; m <= ringSize; ++m)
            for (int t = 0; t < tracks; ++t)
                history[t][ringSize - m] = rings[t][(ringIndex - m) & ringMask];
    for (int32_t i = 0; i < count; ++i)
        for (int t = 0; t < tracks; ++t)
            history[t][ringSize + i] = gains[t][i];

    // Each output as a loop of its own over contiguous history, so each vectorises; previous[i]
    // is aligned[i - 1], and before the chunk the last one of the previous chunk.
    for (int32_t i = 0; i < count; ++i)
        for (int t = 0; t < tracks; ++t)
        {
            const double* g0 = history[t] + ringSize - gainDelay;
            out[t]->aligned[i] = g0[i] + (g0[i - 1] - g0[i]) * fraction;
        }
    for (int t = 0; t < tracks; ++t)
        out[t]->previous[0] = previous[t];
    for (int32_t i = 1; i < count; ++i)
        for (int t = 0; t < tracks; ++t)
            out[t]->previous[i] = out[t]->aligned[i - 1];
    if (withDirect)
        for (int32_t i = 0; i < count; ++i)
            for (int t = 0; t < tracks; ++t)
                out[t]->direct[i] = history[t][ringSize - dryDelay + i];

    // Only the chunk's last ringSize gains stay in the ring.
    const int32_t kept = std::max(0, count - ringSize);
    if (count >= ringSize && ((ringIndex + kept) & ringMask) == 0)
        for (int t = 0; t < tracks; ++t)
            std::memcpy(rings[t], gains[t] + kept, sizeof(double) * ringSize);
    else
        for (int32_t i = kept; i < count; ++i)
            for (int t = 0; t < tracks; ++t)
                rings[t][(ringIndex + i) & ringMask] = gains[t][i];
}

template <int tracks>
VESK_SHARED_LOOPS void alignTracks(SignalPath& path, const double* const (&gains)[tracks], int32_t count,
                                   AlignedGains* const (&out)[tracks], bool withDirect) noexcept
{
    if (count == maxChunk)
        alignTracksOf<tracks, maxChunk>(path, gains, count, out, withDirect);
    else
        alignTracksOf<tracks, 0>(path, gains, count, out, withDirect);
}
} // namespace

void SignalPath::alignChunk(const double* gains, int32_t count, AlignedGains& out, bool withDirect) noexcept
{
    if (count < 1)
        return;
    // The gain in force, which a reconfiguration refills the ring with.
    currentGain = gains[count - 1];
    // At factor 1 nothing reads the ring, and a change of factor refills it before anything does.
    if (! oversampling())
        return;
    const double* const tracks[1] = { gains };
    AlignedGains* const outs[1] = { &out };
    runWidest<alignTracks<1>>(*this, tracks, count, outs, withDirect);
}

void SignalPath::alignChunkPair(const double* gains, const double* secondGains, int32_t count, AlignedGains& out,
                                AlignedGains& secondOut, bool withDirect) noexcept
{
    if (count < 1)
        return;
    currentGain = gains[count - 1];
    secondCurrentGain = secondGains[count - 1];
    if (! oversampling())
        return;
    const double* const tracks[2] = { gains, secondGains };
    AlignedGains* const outs[2] = { &out, &secondOut };
    runWidest<alignTracks<2>>(*this, tracks, count, outs, withDirect);
}

void SignalPath::lookaheadChunk(int32_t channel, double* x, int32_t stride, int32_t count) noexcept
{
    std::vector<double>& line = lookaheadLines[channel];
    if (line.empty())
        return;
    double* data = line.data();
    const int32_t length = static_cast<int32_t>(line.size());
    int32_t write = lookaheadWriteIndex;
    if (appliedLookahead < 1)
    {
        // Nothing is delayed, but the line keeps the input for a later change of lookahead:
        // a copy in up to two pieces around the end of the line.
        for (int32_t done = 0; done < count;)
        {
            const int32_t piece = std::min(count - done, length - write);
            // The engine's two layouts with the stride known to the compiler, so the copy vectorises.
            if (stride == 1)
                std::copy(x + done, x + done + piece, data + write);
            else if (stride == 2)
                for (int32_t i = 0; i < piece; ++i)
                    data[write + i] = x[(done + i) * 2];
            else
                for (int32_t i = 0; i < piece; ++i)
                    data[write + i] = x[(done + i) * stride];
            done += piece;
            write += piece;
            if (write == length)
                write = 0;
        }
        return;
    }
    int32_t read = write - appliedLookahead;
    if (read < 0)
        read += length;
    // Write before read, sample by sample: at the longest lookahead the read position runs only
    // two samples behind the write position of the chunk's later samples.
    for (int32_t i = 0; i < count; ++i)
    {
        data[write] = x[i * stride];
        x[i * stride] = data[read];
        if (++write == length)
            write = 0;
        if (++read == length)
            read = 0;
    }
}

namespace
{
/** line[i] = in[i] as a double, non-finite as 0. */
VESK_SHARED_LOOPS void widenFinite(const float* in, double* line, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        const double v = in[i];
        line[i] = (v - v) == 0.0 ? v : 0.0;
    }
}

} // namespace

double* SignalPath::keptInput(int32_t channel, int32_t count) noexcept
{
    std::vector<double>& line = lookaheadLines[channel];
    if (appliedLookahead >= 1 || line.empty() || lookaheadWriteIndex + count > static_cast<int32_t>(line.size()))
        return nullptr;
    return line.data() + lookaheadWriteIndex;
}

void SignalPath::keepInput(int32_t channel, const float* in, int32_t count) noexcept
{
    std::vector<double>& line = lookaheadLines[channel];
    if (line.empty())
        return;
    double* data = line.data();
    const int32_t length = static_cast<int32_t>(line.size());
    int32_t write = lookaheadWriteIndex;
    for (int32_t done = 0; done < count;)
    {
        const int32_t piece = std::min(count - done, length - write);
        runWidest<widenFinite>(in + done, data + write, piece);
        done += piece;
        write += piece;
        if (write == length)
            write = 0;
    }
}

namespace
{
/** The factor-1 wet path's loops on interleaved frames: v = x gain, then x + (v makeup - x) mix. */
template <int channels>
VESK_SHARED_LOOPS void gainFrames(const double* frames, const double* gain, double* v, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * channels + c] = frames[i * channels + c] * gain[i];
}

template <int channels>
VESK_SHARED_LOOPS void mixFrames(double* frames, const double* v, const double* makeup, const double* mix,
                                 int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double x = frames[i * channels + c];
            frames[i * channels + c] = x + (v[i * channels + c] * makeup[i] - x) * mix[i];
        }
}

} // namespace

template <int channels>
void SignalPath::wetChunk(double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                          ColourChannel* const (&colour)[channels]) noexcept
{
    if (appliedFactor == 2)
    {
        oversampledChunk<2, channels>(frames, count, wet, gains, colour);
        return;
    }
    if (appliedFactor == 4)
    {
        oversampledChunk<4, channels>(frames, count, wet, gains, colour);
        return;
    }

    if (wet.colourActive)
    {
        // x + (colour(x g) makeup - x) mix, the gain folded into the emphasis pass and the
        // makeup and mix into the de-emphasis pass.
        saturateMixBlock<channels, 1>(colour, frames, wet.gain, wet.makeup, wet.mix, wet.drive, wet.bias, count,
                                      wet.form, wet.targets);
        return;
    }
    deactivate(colour);
    double v[maxChunk * channels];
    runWidest<gainFrames<channels>>(frames, wet.gain, v, count);
    runWidest<mixFrames<channels>>(frames, v, wet.makeup, wet.mix, count);
}

void SignalPath::wetChunkSplit(double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                               const AlignedGains& second, ColourChannel* const (&colour)[2]) noexcept
{
    if (appliedFactor == 2)
    {
        oversampledChunk<2, 2>(frames, count, wet, gains, colour, &second);
        return;
    }
    if (appliedFactor == 4)
    {
        oversampledChunk<4, 2>(frames, count, wet, gains, colour, &second);
        return;
    }
    if (wet.colourActive)
    {
        saturateMixFramesBlock<2, 1>(colour, frames, wet.gainFrames, wet.makeup, wet.mix, wet.drive, wet.bias, count,
                                     wet.form, wet.targets);
        return;
    }
    deactivate(colour);
    double v[maxChunk * 2];
    for (int32_t j = 0; j < count * 2; ++j)
        v[j] = frames[j] * wet.gainFrames[j];
    runWidest<mixFrames<2>>(frames, v, wet.makeup, wet.mix, count);
}

namespace
{
/** x[i] = x[i] + (x[i] gain[i] makeup[i] - x[i]) mix[i], the factor-1 wet mix without the shaper. */
VESK_SHARED_LOOPS void plainMix(double* x, int32_t count, const double* gain, const double* makeup,
                                const double* mix) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        const double v = x[i] * gain[i];
        x[i] = x[i] + (v * makeup[i] - x[i]) * mix[i];
    }
}

} // namespace

void SignalPath::plainShaper(ColourChannel& colour) noexcept
{
    if (colour.active)
    {
        colour.reset();
        colour.active = false;
    }
}

void SignalPath::plainChunk(double* x, int32_t count, const ChunkWet& wet, ColourChannel& colour) noexcept
{
    plainShaper(colour);
    runWidest<plainMix>(x, count, wet.gain, wet.makeup, wet.mix);
}

namespace
{
/** The chunk through the half-band stages of the factor (2 or 4): up from the base rate
    (frames to sub-samples) or down; at 4x through both, stage 1 nearest the base rate. */
template <int factor, int channels, bool up>
void resampleChunk(HalfBandStage* const (&stage1)[channels], HalfBandStage* const (&stage2)[channels],
                   const double* in, double* out, int32_t count, bool fast) noexcept
{
    constexpr auto pass = up ? upsampleBlock<channels> : downsampleBlock<channels>;
    if constexpr (factor == 2)
    {
        pass(stage1, in, out, count, fast);
    }
    else
    {
        // A pass counts samples at the lower of its stage's two rates.
        double half[maxChunk * 2 * channels];
        pass(up ? stage1 : stage2, in, half, up ? count : 2 * count, fast);
        pass(up ? stage2 : stage1, half, out, up ? 2 * count : count, fast);
    }
}

/** True when some blend[i] is not exactly 1 (NaN included): on the bit patterns, as 1 has only
    one, so that the loop vectorises. */
VESK_SHARED_LOOPS bool anyPartialBlend(const double* blend, int32_t count) noexcept
{
    constexpr uint64_t oneBits = 0x3FF0000000000000ull;
    uint64_t differ = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        uint64_t bits;
        std::memcpy(&bits, &blend[i], sizeof bits);
        differ |= bits ^ oneBits;
    }
    return differ != 0;
}

/** Sub-sample l of base sample i gets (l + 1) / factor of the step from the previous gI. Four
    base samples at a time where the compiler offers vector shuffles, their sub-samples
    interleaved in registers. */
template <int factor, int32_t fixedCount>
VESK_SHARED_LOOPS void subSampleGainsOf(const AlignedGains& gains, int32_t anyCount, double* subGains) noexcept
{
    static_assert(factor == 2 || factor == 4, "a factor of the oversampler");
    const int32_t count = fixedCount > 0 ? fixedCount : anyCount;
    int32_t i = 0;
#if defined(VESK_DOUBLE_QUADS)
    for (; i + 4 <= count; i += 4)
    {
        DoubleQuad p, s;
        std::memcpy(&p, gains.previous + i, sizeof p);
        std::memcpy(&s, gains.aligned + i, sizeof s);
        s -= p;
        const DoubleQuad a = p + s * (1.0 / factor), b = p + s * (2.0 / factor);
        // In-lane interleaves first: abEven = a0 b0 a2 b2, abOdd = a1 b1 a3 b3.
        const DoubleQuad abEven = __builtin_shufflevector(a, b, 0, 4, 2, 6);
        const DoubleQuad abOdd = __builtin_shufflevector(a, b, 1, 5, 3, 7);
        if constexpr (factor == 2)
        {
            // Base samples i, i + 1 take a0 b0 a1 b1; i + 2, i + 3 take a2 b2 a3 b3.
            const DoubleQuad first = __builtin_shufflevector(abEven, abOdd, 0, 1, 4, 5);
            const DoubleQuad second = __builtin_shufflevector(abEven, abOdd, 2, 3, 6, 7);
            std::memcpy(subGains + i * 2, &first, sizeof first);
            std::memcpy(subGains + i * 2 + 4, &second, sizeof second);
        }
        else
        {
            // Base sample i + k takes a[k] b[k] c[k] d[k]: a 4 x 4 transpose.
            const DoubleQuad c = p + s * (3.0 / factor), d = p + s * (4.0 / factor);
            const DoubleQuad values[4] = { a, b, c, d };
            DoubleQuad rows[4];
            transposeQuads(values, rows);
            for (int k = 0; k < 4; ++k)
                std::memcpy(subGains + (i + k) * 4, &rows[k], sizeof rows[k]);
        }
    }
    // A whole chunk is whole runs of four: no remainder.
    if constexpr (fixedCount > 0 && fixedCount % 4 == 0)
        return;
#endif
    for (; i < count; ++i)
    {
        const double previous = gains.previous[i];
        const double step = gains.aligned[i] - previous;
        for (int32_t l = 0; l < factor; ++l)
            subGains[i * factor + l] = previous + step * (static_cast<double>(l + 1) / factor);
    }
}

/** subSampleGainsOf, a whole chunk with its length known to the compiler. */
template <int factor>
VESK_SHARED_LOOPS void subSampleGains(const AlignedGains& gains, int32_t count, double* subGains) noexcept
{
    if (count == maxChunk)
        subSampleGainsOf<factor, maxChunk>(gains, count, subGains);
    else
        subSampleGainsOf<factor, 0>(gains, count, subGains);
}

/** subSampleGains of two gain tracks straight into frames: subGainFrames[k * 2 + c] for sub-sample
    k of track c (first, second). Four base samples at a time where the compiler offers vector
    shuffles: both tracks' values for two sub-samples, then transposed into the frames. */
template <int factor>
VESK_SHARED_LOOPS void subSampleGainFrames(const AlignedGains& first, const AlignedGains& second, int32_t count,
                                           double* subGainFrames) noexcept
{
    static_assert(factor % 2 == 0, "sub-samples are formed two at a time");
    int32_t i = 0;
#if defined(VESK_DOUBLE_QUADS)
    for (; i + 4 <= count; i += 4)
    {
        DoubleQuad p0, p1, s0, s1;
        std::memcpy(&p0, first.previous + i, sizeof p0);
        std::memcpy(&p1, second.previous + i, sizeof p1);
        std::memcpy(&s0, first.aligned + i, sizeof s0);
        std::memcpy(&s1, second.aligned + i, sizeof s1);
        s0 -= p0;
        s1 -= p1;
        for (int32_t l = 0; l < factor; l += 2)
        {
            const double wa = static_cast<double>(l + 1) / factor, wb = static_cast<double>(l + 2) / factor;
            const DoubleQuad a0 = p0 + s0 * wa, a1 = p1 + s1 * wa, b0 = p0 + s0 * wb, b1 = p1 + s1 * wb;
            // Base sample i + k takes a0[k] a1[k] b0[k] b1[k].
            const DoubleQuad values[4] = { a0, a1, b0, b1 };
            DoubleQuad rows[4];
            transposeQuads(values, rows);
            for (int k = 0; k < 4; ++k)
                std::memcpy(subGainFrames + ((i + k) * factor + l) * 2, &rows[k], sizeof rows[k]);
        }
    }
#endif
    for (; i < count; ++i)
    {
        const double p0 = first.previous[i], p1 = second.previous[i];
        const double s0 = first.aligned[i] - p0, s1 = second.aligned[i] - p1;
        for (int32_t l = 0; l < factor; ++l)
        {
            const double w = static_cast<double>(l + 1) / factor;
            subGainFrames[(i * factor + l) * 2] = p0 + s0 * w;
            subGainFrames[(i * factor + l) * 2 + 1] = p1 + s1 * w;
        }
    }
}

/** sub = sub + (sub g makeup - sub) mix without the shaper, on whole frames (both channels in
    one register): written per value, GCC vectorises it across base samples with strided loads
    instead. */
template <int factor, int channels>
void mixSubSamples(double* sub, const double* subGains, const ChunkWet& wet, int32_t count) noexcept
{
    using Frame = ChannelFrame<channels>;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto makeup = Frame::broadcast(wet.makeup[i]);
        const auto mix = Frame::broadcast(wet.mix[i]);
        for (int32_t l = 0; l < factor; ++l)
        {
            const int32_t j = (i * factor + l) * channels;
            const auto s = Frame::load(sub + j);
            Frame::store(sub + j, s + ((s * Frame::broadcast(subGains[i * factor + l])) * makeup - s) * mix);
        }
    }
}

/** mixSubSamples with a gain per channel: subGainFrames[k * 2 + c] for sub-sample k. */
template <int factor>
void mixSubSampleFrames(double* sub, const double* subGainFrames, const ChunkWet& wet, int32_t count) noexcept
{
    using Frame = ChannelFrame<2>;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto makeup = Frame::broadcast(wet.makeup[i]);
        const auto mix = Frame::broadcast(wet.mix[i]);
        for (int32_t l = 0; l < factor; ++l)
        {
            const int32_t j = (i * factor + l) * 2;
            const auto s = Frame::load(sub + j);
            Frame::store(sub + j, s + ((s * Frame::load(subGainFrames + j)) * makeup - s) * mix);
        }
    }
}

/** frames = the direct path dr blended into the oversampled one M by the blend, dr + (M - dr)
    blend. In the fast form a sample whose blend is 1 takes M itself (not dr + (M - dr) 1, which
    can lose M's low digits), so that it comes out the same whichever chunk a block edge puts it
    in. */
template <int channels>
void blendPaths(double* frames, const double* direct, const double* m, const ChunkWet& wet, int32_t count,
                bool fast) noexcept
{
    using Frame = ChannelFrame<channels>;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto dr = Frame::load(direct + i * channels);
        const auto wetSample = Frame::load(m + i * channels);
        if (fast && wet.blend[i] == 1.0)
            Frame::store(frames + i * channels, wetSample);
        else
            Frame::store(frames + i * channels, dr + (wetSample - dr) * Frame::broadcast(wet.blend[i]));
    }
}
} // namespace

template <int channels>
void SignalPath::directChunk(const double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                             double* direct, const AlignedGains* second) noexcept
{
    using Frame = ChannelFrame<channels>;
    const int32_t fromRings = std::min(dryDelay, count);
    for (int32_t i = 0; i < fromRings; ++i)
        for (int c = 0; c < channels; ++c)
            direct[i * channels + c] = dryRings[c][(ringIndex + i - dryDelay) & ringMask];
    for (int32_t i = fromRings; i < count; ++i)
        Frame::store(direct + i * channels, Frame::load(frames + (i - dryDelay) * channels));
    const auto mix = [&](auto gainAt) {
        for (int32_t i = 0; i < count; ++i)
        {
            const auto d = Frame::load(direct + i * channels);
            Frame::store(direct + i * channels,
                         d + (gainAt(i) * d * Frame::broadcast(wet.makeup[i]) - d) * Frame::broadcast(wet.mix[i]));
        }
    };
    if constexpr (channels == 2)
    {
        if (second != nullptr)
        {
            mix([&](int32_t i) { return Frame::of({ gains.direct[i], second->direct[i] }); });
            return;
        }
    }
    mix([&](int32_t i) { return Frame::broadcast(gains.direct[i]); });
}

template <int factor, int channels>
void SignalPath::oversampledChunk(double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                                  ColourChannel* const (&colour)[channels], const AlignedGains* second) noexcept
{
    constexpr int32_t maxSub = maxChunk * factor;
    const bool fast = wet.form == ComputeForm::fast;

    // In the fast form a chunk with the oversampled path in full everywhere leaves the direct
    // path out, its rings still taking the input.
    const bool fullBlend = fast && (wet.blendWhole || ! runWidest<anyPartialBlend>(wet.blend, count));
    double direct[maxChunk * channels];
    if (! fullBlend)
        directChunk<channels>(frames, count, wet, gains, direct, second);
    // Only the last ringSize inputs stay in the rings: where they start the ring, in order.
    const int32_t kept = std::max(0, count - ringSize);
    if (count >= ringSize && ((ringIndex + kept) & ringMask) == 0)
        for (int32_t k = 0; k < ringSize; ++k)
            for (int c = 0; c < channels; ++c)
                dryRings[c][k] = frames[(kept + k) * channels + c];
    else
        for (int32_t i = kept; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                dryRings[c][(ringIndex + i) & ringMask] = frames[i * channels + c];

    HalfBandStage* stage1[channels];
    HalfBandStage* stage2[channels];
    for (int c = 0; c < channels; ++c)
    {
        stage1[c] = &oversamplers[c].stage1;
        stage2[c] = &oversamplers[c].stage2;
    }
    double sub[maxSub * channels];
    resampleChunk<factor, channels, true>(stage1, stage2, frames, sub, count, fast);

    // Dry and wet mix inside the oversampled domain, so both share the filters' phase response:
    // sub = sub + (colour(sub * g) * makeup - sub) * mix.
    if constexpr (channels == 2)
    {
        if (second != nullptr)
        {
            // Each channel its own gains, interleaved as the sub-samples are.
            double subGainFrames[maxSub * 2];
            runWidest<subSampleGainFrames<factor>>(gains, *second, count, subGainFrames);
            if (wet.colourActive)
            {
                saturateMixFramesBlock<2, factor>(colour, sub, subGainFrames, wet.makeup, wet.mix, wet.drive, wet.bias,
                                                  count, wet.form, wet.targets);
            }
            else
            {
                deactivate(colour);
                mixSubSampleFrames<factor>(sub, subGainFrames, wet, count);
            }
        }
    }
    if (channels == 1 || second == nullptr)
    {
        double subGains[maxSub];
        runWidest<subSampleGains<factor>>(gains, count, subGains);
        if (wet.colourActive)
        {
            saturateMixBlock<channels, factor>(colour, sub, subGains, wet.makeup, wet.mix, wet.drive, wet.bias, count,
                                               wet.form, wet.targets);
        }
        else
        {
            deactivate(colour);
            mixSubSamples<factor, channels>(sub, subGains, wet, count);
        }
    }

    if (fullBlend)
    {
        // The frames are no longer read: the stages write the output in place.
        resampleChunk<factor, channels, false>(stage1, stage2, sub, frames, count, fast);
        return;
    }
    double m[maxChunk * channels];
    resampleChunk<factor, channels, false>(stage1, stage2, sub, m, count, fast);
    blendPaths<channels>(frames, direct, m, wet, count, fast);
}

template void SignalPath::wetChunk<1>(double*, int32_t, const ChunkWet&, const AlignedGains&, ColourChannel* const (&)[1]) noexcept;
template void SignalPath::wetChunk<2>(double*, int32_t, const ChunkWet&, const AlignedGains&, ColourChannel* const (&)[2]) noexcept;

void SignalPath::advanceChunk(int32_t count, const AlignedGains& gains) noexcept
{
    if (count < 1)
        return;
    if (oversampling())
    {
        previousInterpolatedGain = gains.aligned[count - 1];
        ringIndex = (ringIndex + count) & ringMask;
    }
    const int32_t length = static_cast<int32_t>(lookaheadLines[0].size());
    if (length > 0)
        lookaheadWriteIndex = (lookaheadWriteIndex + count) % length;
}

void SignalPath::flushNegligible(ColourChannel (&colour)[2]) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        oversamplers[k].stage1.flushNegligible(negligibleSignal);
        oversamplers[k].stage2.flushNegligible(negligibleSignal);
        colour[k].flushNegligible();
    }
}

bool SignalPath::signalAtRest(const ColourChannel (&colour)[2]) const noexcept
{
    bool rest = true;
    for (int k = 0; k < 2; ++k)
    {
        rest = rest && oversamplers[k].stage1.atRest() && oversamplers[k].stage2.atRest() && colour[k].atRest();
        for (double d : dryRings[k])
            rest = rest && d == 0.0;
    }
    return rest;
}

bool SignalPath::atRest(const ColourChannel (&colour)[2], bool secondTrack) const noexcept
{
    bool rest = signalAtRest(colour);
    if (oversampling())
    {
        rest = rest && previousInterpolatedGain == currentGain;
        for (double g : gainRing)
            rest = rest && g == currentGain;
        if (secondTrack)
        {
            rest = rest && secondPreviousInterpolatedGain == secondCurrentGain;
            for (double g : secondGainRing)
                rest = rest && g == secondCurrentGain;
        }
    }
    return rest;
}

void SignalPath::skipSilence(int32_t count) noexcept
{
    if (count < 1)
        return;
    if (oversampling())
        ringIndex = (ringIndex + count) & ringMask;
    const int32_t length = static_cast<int32_t>(lookaheadLines[0].size());
    if (length > 0)
        lookaheadWriteIndex = (lookaheadWriteIndex + count) % length;
}

void SignalPath::advanceSecondChunk(int32_t count, const AlignedGains& gains) noexcept
{
    if (count >= 1 && oversampling())
        secondPreviousInterpolatedGain = gains.aligned[count - 1];
}

int32_t SignalPath::latencySamples() const noexcept
{
    return latencySamplesFor(oversamplers[0], appliedLookahead);
}

} // namespace vesk
