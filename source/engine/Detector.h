#pragma once
// Level detector: sidechain high-pass and low-pass, linked stereo peak, +24 dB ceiling, peak or
// RMS detection with an optional short peak release, output in dB per sample.

#include "engine/ComputeForm.h"
#include "engine/ExchangeRecords.h"

namespace vesk
{

struct Detector
{
    /** Sizes nothing; stores the rate for filter design and release, forgets the last filter
        design (the next configure redesigns) and clears all signal state. Rate in Hz, > 0. */
    void prepare(double sampleRate) noexcept;

    /** Clears filter states, mean square, release state and chunk peak. Settings stay. */
    void reset() noexcept;

    /** Settings entry, run at control rate: sidechain filter enable and redesign
        (hpfHz > 20.5 enables it), RMS in force only for rmsDetector in CLEAN, 3 ms peak
        release in BUS, OPTO and VARI-MU. */
    void configure(Mode mode, bool rmsDetector, float sidechainHpfHz, float sidechainLpfHz = lpfOffHz) noexcept;

    /** The key as the detector hears it, for listening: channel 0 or 1 of samples
        in[0..length) through the sidechain filters in use (the detector's arithmetic, states of
        their own), non-finite samples as 0, into out. */
    void filterKey(int channel, const float* in, int length, double* out) noexcept;

    /** Takes over the state of a detector that heard `channel` of its input among others:
        that channel's filter states, the mean square and the peak release, so a detector of the
        channel alone continues from the linked one. Settings are copied too. */
    void continueFrom(const Detector& linked, int channel) noexcept;

    /** Takes the state back from two detectors of one channel each (continueFrom's), which
        heard channels 0 and 1 while this one did not run: their filter states, and of the peak
        release and the mean square the larger (the peaks' release commutes with the maximum;
        the mean square of the louder channel is an approximation, read only once RMS is in
        force). */
    void takeOverFrom(const Detector (&own)[2]) noexcept;

    /** A low-pass at or above this (Hz) is off: the top of the control. */
    static constexpr float lpfOffHz = 19999.5f;

    /** Writes the level in dB (floor -120 dB, at most about +27 dB with RMS) of samples
        start..start+length of the first one or two channels into out[0..length).
        Non-finite samples read as 0. Raises chunkPeak. */
    void detect(const float* const* channels, int numChannels, int start, int length, double* out,
                ComputeForm form = ComputeForm::fast) noexcept;

    /** detect for two detectors of one channel each (continueFrom's), own[c] hearing
        channels[c] into outc[0..length): the same levels and states as a detect call on each,
        with both channels' steps in shared loops and registers where the settings allow (no
        sidechain filter, no RMS, the product form). */
    static void detectPair(Detector (&own)[2], const float* const* channels, int start, int length, double* out0,
                           double* out1, ComputeForm form = ComputeForm::fast) noexcept;

    /** The largest linear detector peak since the last call (0..15.85), then clears it. */
    double takeChunkPeak() noexcept;

    // Silence: the engine calls these on the product path only.

    /** After silent input, sets the decaying states whose effect on the levels is below their
        resolution to exactly 0: the filters below 1e-30, the mean square below 1e-30 (its root
        1e-15, far under the -120 dB floor), and the peak release below the floor itself (a
        release under the floor never reads above it). */
    void flushNegligible() noexcept;

    /** True when silent input leaves every state as it is and reads the floor, -120 dB. */
    bool atRest() const noexcept;

    /** What detect does on `length` silent samples when atRest: only the group and pair
        positions of the product path move. */
    void skipSilence(int length) noexcept;

    /** The level silent input reads, dB. */
    static constexpr double restLevelDb = -120.0;

    double designRate = 44100.0;
    float designedHz = -1.0f;            // -1 forces a redesign
    bool hpfEnabled = false;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float hpfState[2][2] = { { 0.0f, 0.0f }, { 0.0f, 0.0f } }; // [channel][s1, s2], transposed direct form II
    // The low-pass after the high-pass, in the same form.
    float designedLpfHz = -1.0f;
    bool lpfEnabled = false;
    float lpB0 = 1.0f, lpB1 = 0.0f, lpB2 = 0.0f, lpA1 = 0.0f, lpA2 = 0.0f;
    float lpfState[2][2] = { { 0.0f, 0.0f }, { 0.0f, 0.0f } };
    float monitorState[2][4] = {};  // filterKey's: [channel][high-pass s1, s2, low-pass s1, s2]
    double releaseRate = 44100.0;
    double rmsCoefficient = 0.0;
    double meanSquare = 0.0;
    // The product path advances the mean square four samples at a time, groups counted from the
    // last reset so that any split into chunks gives the same values: meanSquare is then the
    // value at the last group boundary and the squares since are pending.
    static constexpr int meanSquareGroup = 4;
    double pendingSquares[meanSquareGroup - 1] = {};
    int pendingCount = 0;
    double groupDecay = 1.0;                         // (1 - k)^4
    double groupWeights[meanSquareGroup] = {};       // k (1 - k)^(3 - j)
    double peakReleaseMs = 0.0;
    double peakReleaseCoefficient = 0.0;
    double peakReleaseState = 0.0;   // on the product path: at the last boundary of a pair
    double pendingPeak = 0.0;        // the pair's first peak, when the pair is not complete
    bool releasePending = false;
    double chunkPeak = 0.0;
    bool rmsActive = false;

private:
    /** detect's blocks with the sidechain filters, RMS or the reference form: source[c] the
        start of channel c's samples (or null), linked of them in use. */
    void detectBlocks(const float* const (&source)[2], int linked, int length, double* out, ComputeForm form) noexcept;
    void designHighPass(float hz) noexcept;
    void designLowPass(float hz) noexcept;
    /** Linked, clamped peak per sample (0..15.85) of up to two sources; returns the largest. */
    double linkedPeaks(const float* const (&source)[2], int linked, int length, double* peaks) noexcept;
    void updateReleaseCoefficient() noexcept;
    /** The 3 ms peak release over the linked peaks in place: the recursion sample by sample
        (the reference, floored at -120 dB), or two steps at a time in pairs counted from the
        last reset (not floored: the decibels that read it take the floor). */
    void releasePeaksReference(double* level, int n) noexcept;
    void releasePeaksFast(double* level, int n) noexcept;
    /** The mean square over the linked peaks level[0..n): the recursion sample by sample (the
        reference), or four steps at a time in groups counted from the last reset. meanSquares,
        when not null, receives the value after each sample. */
    void advanceMeanSquareReference(const double* level, int n, double* meanSquares) noexcept;
    void advanceMeanSquareFast(const double* level, int n, double* meanSquares) noexcept;
    /** advanceMeanSquareFast with no value wanted: the state alone. */
    void advanceMeanSquareState(const double* level, int n) noexcept;
};

} // namespace vesk
