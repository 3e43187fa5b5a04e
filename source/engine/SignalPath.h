#pragma once
// The audio side of the engine after gain computation: lookahead delay, alignment of the
// base-rate gain with the oversampled audio, and the wet path (gain, colour, makeup, mix) at
// 1x, 2x or 4x, with a latency-matched direct path that takes over when oversampling brings
// nothing. Two forms of the same path: per base sample (alignGain, then for each channel
// lookahead and processChannel, then advance), which the engine's straightforward reference
// path uses, and per chunk (alignChunk, lookaheadChunk, wetChunk, advanceChunk), which it runs
// normally.

#include "engine/ColourSaturator.h"
#include "engine/Oversampler.h"

#include <cstdint>
#include <vector>

namespace vesk
{

/** Smoothed engine values the wet path reads; one record per base sample, both channels. */
struct WetParams
{
    double drive = 0.0;        // colourDrive
    double bias = 0.0;         // colourBias
    double atanhBias = 0.0;    // colourAtanhBias(drive, bias)
    double makeupGain = 1.0;   // linear
    double mixAmount = 1.0;    // wet share 0..1
    double osPathBlend = 1.0;  // share of the oversampled path 0..1
};

/** Per-chunk values the block wet path reads: one entry per base sample of the chunk. */
struct ChunkWet
{
    const double* gain = nullptr;    // currentGain, the linear model gain
    const double* gainFrames = nullptr; // two channels with gains of their own: gainFrames[i * 2 + c], else null
    const double* makeup = nullptr;  // makeupGain
    const double* mix = nullptr;     // mixAmount
    const double* blend = nullptr;   // osPathBlend
    bool blendWhole = false;         // every blend entry is exactly 1 (known without a search)
    const double* drive = nullptr;   // colourDrive
    const double* bias = nullptr;    // colourBias
    bool colourActive = false;       // some drive of the chunk reaches colourMinimumDrive
    KnownTargets targets = KnownTargets::nothing;  // what is known about drive and bias
    ComputeForm form = ComputeForm::fast;  // the shaper's and the half-band sections' form
};

/** The gains of one chunk as the oversampled and direct paths read them (alignChunk). */
struct AlignedGains
{
    static constexpr int32_t maxCount = 32;
    double aligned[maxCount];   // gI: the gain delayed into alignment with the oversampled audio
    double previous[maxCount];  // the previous sample's gI
    double direct[maxCount];    // the gain the direct path applies, delayed by dryDelay
};

struct SignalPath
{
    static constexpr int32_t ringSize = 8;  // holds dryDelay (<= 4) and gainDelay + 1 (<= 2)
    static constexpr int32_t ringMask = ringSize - 1;

    Oversampler oversamplers[2];
    int32_t appliedFactor = 1;      // 0 after prepare: nothing applied yet
    int32_t requestedFactor = 1;
    int32_t dryDelay = 0;           // integer oversampler latency, base samples
    int32_t gainDelay = 0;          // integer part of the gain's delay into the oversampled path
    double gainDelayFraction = 0.0; // its fractional part
    double currentGain = 1.0;       // linear model gain of the current sample
    double dryRings[2][ringSize] = {};
    double gainRing[ringSize] = { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    double previousInterpolatedGain = 1.0;
    // The second channel's gain track, used while each channel has a gain of its own (an
    // unlinked detector); it shares ringIndex and is kept as the first track otherwise.
    double secondCurrentGain = 1.0;
    double secondGainRing[ringSize] = { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    double secondPreviousInterpolatedGain = 1.0;
    int32_t ringIndex = 0;
    std::vector<double> lookaheadLines[2];
    int32_t appliedLookahead = 0;   // samples
    int32_t requestedLookahead = 0;
    int32_t lookaheadWriteIndex = 0;
    double baseRate = 44100.0;

    /** Sizes the lookahead lines for 20 ms at sampleRate (Hz) and zeroes them, loads the
        oversampler coefficients, and marks the factor as not yet applied. Allocates. */
    void prepare(double sampleRate);

    /** True once a factor has been applied since prepare. */
    bool factorApplied() const noexcept { return appliedFactor != 0; }

    /** True when the request differs from what is applied. */
    bool requestPending() const noexcept
    {
        return requestedFactor != appliedFactor || requestedLookahead != appliedLookahead;
    }

    /** Applies an oversampling factor (normalised to 1, 2 or 4) and a lookahead in samples (cut
        to the prepared line), retunes both colour channels to the new processing rate and
        clears the filter states while keeping the current gain in the gain ring. osPathWanted
        is mode != CLEAN and not bypassed. Returns the value osPathBlend and its target snap to. */
    double reconfigure(int32_t factor, int32_t lookaheadSamples, ColourChannel (&colour)[2],
                       bool osPathWanted) noexcept;

    /** Clears oversampler, colour-filter and dry-ring states, and with clearLookahead the lines
        and their write index; the gain ring and previous interpolated gain go to 1. */
    void resetOversamplingState(bool clearLookahead, ColourChannel (&colour)[2]) noexcept;

    // Per-sample forms, the straightforward reference the block forms are tested against
    // (defined in ReferencePath.cpp).

    /** Once per base sample before the channels: stores currentGain and returns the gain
        delayed and interpolated into alignment with the oversampled audio. */
    double alignGain() noexcept;

    /** alignGain for the second gain track (secondCurrentGain), before advance. */
    double alignSecondGain() noexcept;

    /** Delays one channel's input sample by the applied lookahead. channel 0 or 1. */
    double lookahead(int32_t channel, double x) noexcept;

    /** The output sample of one channel from its (lookahead-delayed) input x, by the applied
        factor's path. gI is this sample's alignGain result (alignSecondGain's with
        secondTrack, which reads the second gain track). */
    double processChannel(int32_t channel, double x, double gI, const WetParams& wet,
                          ColourChannel& colour, bool secondTrack = false) noexcept;

    /** After both channels: remembers gI and advances the ring and lookahead positions. */
    void advance(double gI) noexcept;

    /** Before advance, when the second track was used: remembers its gI. */
    void advanceSecond(double gI) noexcept { secondPreviousInterpolatedGain = gI; }

    /** Makes the second gain track a copy of the first, so a channel that takes its own gains
        continues from the shared one without a step. */
    void copyFirstTrack() noexcept;

    // Block forms of the per-sample functions above for one chunk of at most 32 base samples,
    // with the same results when ChunkWet::form is the reference (within the product path's
    // tolerance when fast). The channels' samples are interleaved, sample i of channel c at
    // frames[i * channels + c]. The engine calls alignChunk, lookaheadChunk for each channel,
    // wetChunk, then advanceChunk.

    /** Takes the chunk's gains (linear, count <= 32) as currentGain, stores them in the ring and
        derives the gains the oversampled and direct paths read. Moves no position. At factor 1
        only currentGain changes: nothing reads the ring there, and a change of factor refills
        it before anything does. withDirect false leaves out.direct unwritten, for a chunk whose
        wet path leaves the direct path out (a blend known to rest at 1, in the fast form). */
    void alignChunk(const double* gains, int32_t count, AlignedGains& out, bool withDirect = true) noexcept;

    /** alignChunk on both gain tracks, the second with secondGains, before advanceChunk: both
        in one pass. */
    void alignChunkPair(const double* gains, const double* secondGains, int32_t count, AlignedGains& out,
                        AlignedGains& secondOut, bool withDirect = true) noexcept;

    /** Delays one channel's input samples x[i * stride] by the applied lookahead, in place. */
    void lookaheadChunk(int32_t channel, double* x, int32_t stride, int32_t count) noexcept;

    /** lookaheadChunk without a lookahead applied (appliedLookahead < 1), from the channel's
        float input: the line keeps in[i] as a double, non-finite samples as 0, the values
        readFrames gives. */
    void keepInput(int32_t channel, const float* in, int32_t count) noexcept;

    /** Where the channel's line keeps the chunk's input when no lookahead is applied and the
        chunk does not reach past the end of the line: the caller writes the count values there
        itself (what lookaheadChunk or keepInput would copy). Null otherwise, or without a line. */
    double* keptInput(int32_t channel, int32_t count) noexcept;

    /** Replaces the lookahead-delayed input frames of the first `channels` channels (1 or 2) by
        their output, by the applied factor's path. colour[c] is channel c's saturator. */
    template <int channels>
    void wetChunk(double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                  ColourChannel* const (&colour)[channels]) noexcept;

    /** wetChunk for two channels with gains of their own: wet.gainFrames and `gains` for the
        first, `second` (alignChunkPair's second track) for the second channel. */
    void wetChunkSplit(double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                       const AlignedGains& second, ColourChannel* const (&colour)[2]) noexcept;

    /** wetChunk's factor-1 path for one channel's samples x[0..count) (lookahead-delayed, not
        interleaved) when no drive of the chunk reaches the shaper (wet.colourActive false):
        x = x + (x gain makeup - x) mix in place, and the channel's shaper left inactive as the
        shaper would leave it. */
    void plainChunk(double* x, int32_t count, const ChunkWet& wet, ColourChannel& colour) noexcept;

    /** plainChunk's part for the shaper alone, for callers that mix the samples themselves. */
    static void plainShaper(ColourChannel& colour) noexcept;

    /** After both channels: remembers the last gI and advances the ring and lookahead positions. */
    void advanceChunk(int32_t count, const AlignedGains& gains) noexcept;

    /** After silent input: oversampler and colour-filter states below negligibleSignal to 0. */
    void flushNegligible(ColourChannel (&colour)[2]) noexcept;

    /** True when silent input gives silence whatever the gains and leaves the filters as they
        are: oversampler and colour filters and dry rings at 0. The lookahead lines are the
        caller's to know: they hold the last line length of inputs. */
    bool signalAtRest(const ColourChannel (&colour)[2]) const noexcept;

    /** signalAtRest, and the gain ring holding currentGain throughout (and the second track
        its own, with secondTrack): silent input leaves every state but the positions as it is. */
    bool atRest(const ColourChannel (&colour)[2], bool secondTrack) const noexcept;

    /** A chunk of `count` silent samples when atRest: the positions move as the chunk forms move them. */
    void skipSilence(int32_t count) noexcept;

    /** Before advanceChunk, when the second track was used: remembers its last gI. */
    void advanceSecondChunk(int32_t count, const AlignedGains& gains) noexcept;

    /** Latency in base samples of the applied factor and lookahead. */
    int32_t latencySamples() const noexcept;

private:
    bool oversampling() const noexcept { return appliedFactor == 2 || appliedFactor == 4; }
    double wetSubSample(double s, double g, const WetParams& wet, ColourChannel& colour) noexcept;
    template <int factor, int channels>
    void oversampledChunk(double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                          ColourChannel* const (&colour)[channels], const AlignedGains* second = nullptr) noexcept;
    /** oversampledChunk's direct path, compressed and uncoloured: direct takes the input
        dryDelay samples back (from the dry rings, then from the chunk) through gain, makeup
        and mix. */
    template <int channels>
    void directChunk(const double* frames, int32_t count, const ChunkWet& wet, const AlignedGains& gains,
                     double* direct, const AlignedGains* second) noexcept;
};

} // namespace vesk
