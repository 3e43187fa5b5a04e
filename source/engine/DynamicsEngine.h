#pragma once
// The whole signal path of the compressor, free of framework types: detector, hold window,
// the five envelope models, colour saturator, oversampled wet path with lookahead, and the
// tempo-synced duck, run on a 32-sample control grid counted across blocks.

#include "engine/CleanModel.h"
#include "engine/ColourSaturator.h"
#include "engine/Detector.h"
#include "engine/DuckGenerator.h"
#include "engine/ExchangeRecords.h"
#include "engine/FetModel.h"
#include "engine/HoldWindow.h"
#include "engine/LoopModel.h"
#include "engine/MonitorDelay.h"
#include "engine/OptoModel.h"
#include "engine/SignalPath.h"
#include "engine/Smoothing.h"

#include <cstdint>

namespace vesk
{

/** How the engine computes its chunks. */
enum class ComputePath
{
    fast,           // the product path (the default): block loops, fast functions, state in its own forms
    blockReference, // the block loops with the units' reference forms (ComputeForm::reference)
    perSample       // the straightforward per-sample reference (ReferencePath.cpp)
};

/** One of each envelope model, by mode index. */
struct ModelSet
{
    CleanModel clean;
    LoopModel bus { Mode::bus };
    FetModel fet;
    OptoModel opto;
    LoopModel variMu { Mode::variMu };
    EnvelopeModel* const byMode[numModes] { &clean, &bus, &fet, &opto, &variMu };

    ModelSet() = default;
    ModelSet(const ModelSet&) = delete;
    ModelSet& operator=(const ModelSet&) = delete;
};

class DynamicsEngine
{
public:
    static constexpr int32_t controlInterval = vesk::controlInterval;
    static constexpr int32_t maxChannels = 2;

    DynamicsEngine() noexcept;
    DynamicsEngine(const DynamicsEngine&) = delete;
    DynamicsEngine& operator=(const DynamicsEngine&) = delete;

    /** Takes a copy of the settings when they differ from the last ones; they apply at the next
        32-sample control point. Float fields compare with ordered equality, so NaN always counts
        as a change. */
    void setSettings(const EngineSettings& settings) noexcept;

    /** Allocates every buffer and initialises all state for a sample rate in Hz. */
    void prepare(double sampleRate);

    /** Clears all signal state; settings stay. */
    void reset() noexcept;

    /** Latency in samples for the applied oversampling factor and lookahead. */
    int32_t latencySamples() const noexcept;

    /** Processes up to two main channels in place. Key channels are used only when non-null,
        numKeyChannels >= 1 and external keying is set. */
    BlockMeters processBlock(float* const* mainChannels, int32_t numMainChannels, int32_t numSamples,
                             const float* const* keyChannels, int32_t numKeyChannels) noexcept;

    /** Chooses how chunks are computed, for tests and tools that compare the paths: the block
        loops with the reference forms give the per-sample path's output sample for sample, and
        the product path stays within its tolerance of it (-120 dB error energy, 1e-5 per
        sample, 0.01 dB of gain reduction). Takes effect at the next chunk. */
    void setComputePath(ComputePath path) noexcept;

    /** With `on` (the default) a chunk of silent input after the state has settled skips the
        signal path: it writes silence and moves only the counters, with the output and state
        the full path would give bit for bit. Off runs every chunk through the full path, for
        tests that compare the two. */
    void setSettledSilence(bool on) noexcept;

    /** Set by the processor before prepare; the engine pushes one detector-level point per 10 ms. */
    HistoryRing* historyRing = nullptr;

    /** Written by the processor before a block when the host gives a position. */
    TransportSnapshot transport;

    // Read-only views for tests and tools.
    const EngineSettings& activeSettingsForTest() const noexcept { return activeSettings; }
    int32_t currentModeIndex() const noexcept { return modeIndex(currentMode); }
    double rangeLevel() const noexcept { return rangeLevelDb; }
    double makeupGainTargetLinear() const noexcept { return makeupGainTarget; }
    int64_t controlTickCount() const noexcept { return controlTicks; }
    int64_t settledSampleCount() const noexcept { return settledSamples; }
    int64_t quietSampleCount() const noexcept { return quietSamples; }
    double staticGainDb(double levelDb) const noexcept { return currentModel().staticGain(levelDb); }

private:
    /** Output samples are clamped to this before the float conversion, so none overflows. */
    static constexpr double outputLimit = 3.0e38;

    /** What a chunk does beyond the fully linked left/right path: each channel's own gains,
        the mid/side encoding around the wet path, the monitor output. All off at the defaults,
        where the chunk takes the plain path. */
    struct ChunkRoute
    {
        bool split = false;     // two channels, each with its own envelope and gain
        bool midSide = false;   // two channels, encoded as mid and side around detector and wet path
        Monitor monitor = Monitor::normal;
        bool plain() const noexcept { return ! split && ! midSide && monitor == Monitor::normal; }
    };

    /** The route a chunk of these channels takes with the active settings. */
    ChunkRoute routeFor(int32_t numMain, int32_t numDetectorChannels) const noexcept;
    /** The silent forms start over: nothing is known to have settled. */
    void forgetSilence() noexcept;

    EnvelopeModel& currentModel() const noexcept { return *models.byMode[modeIndex(currentMode)]; }
    EnvelopeModel& secondModel() const noexcept { return *secondModels.byMode[modeIndex(currentMode)]; }
    ModelParams modelParams() const noexcept;
    /** The second channel's envelope, detectors and gain track take over the linked ones' state. */
    void startChannelEnvelopes() noexcept;
    /** The levels of the chunk's own-channel detection, mixed with the linked levels by the link
        (with linkedFromOwn, the linked levels are first made the louder own ones; with
        quietSignal, the detectors read the floor and only their positions move). Returns the
        own detectors' largest peak. */
    double detectOwnLevels(const float* const* detectorChannels, int32_t start, int32_t length,
                           bool linkedFromOwn, bool quietSignal) noexcept;
    /** Runs a model over levels into either linear gains (returns true, smallest dB in
        smallestDb) or dB gains. */
    bool runModel(EnvelopeModel& model, const double* levels, double* dB, double* linear, int32_t length,
                  double& smallestDb) noexcept;
    void applySettings(bool initial) noexcept;
    /** Returns true when the tick changed nothing but the model's own control work: no
        settings, no reconfiguration, no threshold glide. */
    bool controlTick() noexcept;
    /** Hands the model its parameters and derives what follows from the curve. With
        thresholdOnly nothing but the smoothed threshold changed since the last call (a glide). */
    void updateCurve(bool thresholdOnly = false) noexcept;
    void processChunk(float* const* main, int32_t numMain, const float* const* detectorChannels,
                      int32_t numDetectorChannels, int32_t start, int32_t length,
                      double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels],
                      double& keyPeak, double& smallestGainDb, bool quietSignal = false) noexcept;
    /** The part of a chunk after the model, as loops over the chunk: gain, smoothing, colour,
        alignment, duck and the channels' paths. Returns false when an output sample was not
        finite. linearGains are the model's gains as linear factors, or null when the model gave
        them in dB only (gainsDb; then also the smallest gain is taken here). */
    bool renderChunk(float* const* main, int32_t numMain, int32_t start, int32_t length,
                     const double* linearGains, const double* secondLinearGains,
                     double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels],
                     double& smallestGainDb, bool quietSignal = false) noexcept;
    /** renderChunk's audio part for silent input with the signal side at rest (quietSignal in
        processChunk and renderChunk: detectors, hold windows, lookahead lines, oversampler,
        colour filters and monitor line, while the models may still release): writes silence
        and leaves the shaper as the full path would. Returns false when a gain was not finite. */
    bool quietChannels(float* const* main, int32_t numMain, int32_t start, int32_t length,
                       const ChunkWet& wet, const ChunkWet& secondWet) noexcept;
    /** renderChunk's audio part for `channels` (1 or 2) interleaved channels. fade and
        duckGains are null where they would multiply by 1. */
    template <int channels>
    bool renderChannels(float* const* main, int32_t start, int32_t length, const ChunkWet& wet,
                        const AlignedGains& aligned, const ChunkWet& secondWet, const AlignedGains& secondAligned,
                        const double* fade, const double* duckGains, double (&inputPeaks)[maxChannels],
                        double (&outputPeaks)[maxChannels]) noexcept;
    /** renderChannels' wet part off the plain route: mid/side around the wet path, each
        channel's own gains (secondWet and secondAligned for the second), the monitor. frames
        are the lookahead-delayed input and become the output before fade and duck. */
    template <int channels>
    void routedWet(double* frames, int32_t length, const ChunkWet& wet, const AlignedGains& aligned,
                   const ChunkWet& secondWet, const AlignedGains& secondAligned) noexcept;
    /** The monitor's output in place of frames[i * channels + c] (the wet path's output), or
        with inputAligned the delta against it. */
    template <int channels>
    void monitorFrames(double* frames, const double* inputAligned, int32_t length) noexcept;
    /** renderChannels for the factor-1 path when no drive of the chunk reaches the shaper, one
        channel at a time on its own samples instead of interleaved frames; the second channel
        with secondWet (wet again unless each channel has its own gains). */
    bool renderPlainChannels(float* const* main, int32_t numMain, int32_t start, int32_t length, const ChunkWet& wet,
                             const ChunkWet& secondWet, const double* fade, const double* duckGains,
                             double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels]) noexcept;
    /** The same, sample by sample through the per-sample functions of the units: the
        straightforward form the block loops are tested against (ReferencePath.cpp). */
    bool renderChunkReference(float* const* main, int32_t numMain, int32_t start, int32_t length,
                              double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels],
                              double& smallestGainDb) noexcept;
    /** Fills colourDriveRun and colourBiasRun for the chunk; true when some drive reaches the
        shaper's bypass threshold. */
    bool colourRun(const double* gainsDbRun, const double* gainsLinear, int32_t length) noexcept;
    /** The block's chunks on the control grid, each by the full path or a silent form. */
    void runChunks(float* const* mainChannels, int32_t numMain, int32_t numSamples, const float* const* keyChannels,
                   int32_t numKeyChannels, double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels],
                   double& keyPeak, double& smallestGainDb) noexcept;
    /** controlTick, after which the silent forms hold only when it was quiet. */
    void silentTick() noexcept;
    /** True when a chunk of these channels keeps the route of the last (a monitor never does),
        so that the silent forms may take it. */
    bool silentRouteHolds(int32_t numMain, int32_t numDetectorChannels) const noexcept;
    /** The level the hold windows and models see for silent input on the present route. */
    double restLevelDb() const noexcept;
    /** True when the chunk's main channels and, when keyed, key channels are +0 throughout. */
    bool silentInput(float* const* main, int32_t numMain, const float* const* detectorChannels,
                     int32_t numDetectorChannels, int32_t start, int32_t length) const noexcept;
    /** After a control interval of silent input on the product path: flushes what decays only
        asymptotically and finds whether every state has settled (`silenceSettled`). lastLength is the
        length of the interval's last chunk, whose smoothing runs are still in the scratch. */
    void settleAfterSilence(int32_t lastLength) noexcept;
    /** processChunk for silent chunks once settled, from `start` for up to `available`
        samples (the chunk loop's first tick already run): counters, meters, history and duck
        move as the full path moves them, and the output is silence. Stops at a control tick
        that is not quiet, with tickRan set (the caller goes on from there without ticking
        again). Returns the samples done. */
    int32_t skipSettledRun(float* const* main, int32_t numMain, int32_t start, int32_t available,
                           double& keyPeak, bool& tickRan) noexcept;
    /** A chunk's key peak into the key peak and the 10 ms history. */
    void recordKeyPeak(int32_t length, double chunkPeak, double& keyPeak) noexcept;
    void resetSignalState() noexcept;
    void recoverFromNonFinite() noexcept;
    bool osPathWanted() const noexcept;

    EngineSettings pendingSettings;
    EngineSettings activeSettings;
    bool settingsDirty = false;
    double sampleRate = 44100.0;
    Mode currentMode = Mode::clean;
    double smoothedThresholdDb = -18.0;
    double colourScale = 1.0;
    int32_t controlCountdown = controlInterval;

    Detector detector;
    double historyPeak = 0.0;
    int32_t historyFill = 0;
    int32_t historyPeriod = 480;

    ModelSet models;

    SignalPath path;
    ColourChannel colourChannels[maxChannels];

    int32_t holdSamples = 0;
    double rangeLevelDb = 24.0;
    HoldWindow holdWindow;

    SmoothingCoefficients smoothing;

    double reconfigureFade = 1.0, reconfigureFadeTarget = 1.0;
    double makeupGain = 1.0, makeupGainTarget = 1.0;
    double mixAmount = 1.0, mixTarget = 1.0;
    double osPathBlend = 1.0, osPathBlendTarget = 1.0;
    double colourDrive = 0.0, colourBias = 0.0;

    DuckGenerator duck;
    bool duckActive = false;

    int64_t controlTicks = 0;

    // Below full link each channel runs its own detector, hold window and envelope: the first
    // channel the engine's own window and models, the second these.
    Detector ownDetectors[maxChannels];
    HoldWindow secondHoldWindow;
    ModelSet secondModels;
    bool channelsUnlinked = false;   // the last chunk ran the channels' own envelopes
    bool linkedSkipped = false;      // the last chunk took the linked level from the own detectors
    double linkAmount = 1.0;         // 0..1
    Monitor activeMonitor = Monitor::normal;  // normal while bypassed
    ChunkRoute route;
    MonitorDelay monitorDelay;

    // Settled silence (product path only).
    bool settledSilence = true;   // the skip is allowed (setSettledSilence)
    bool silenceSettled = false;  // every state has settled under silent input
    bool signalQuiet = false;     // the signal side has (detector, hold, lines, filters): the model may not
    bool intervalSilent = false;  // every chunk of the control interval so far had silent input
    int64_t silentRun = 0;        // consecutive silent input samples
    int64_t settledSamples = 0;
    int64_t quietSamples = 0;

    ComputePath computePath = ComputePath::fast;
    ComputeForm form = ComputeForm::fast;

    // Per-chunk scratch: a chunk never crosses the control grid, so 32 entries suffice.
    double levelsDb[controlInterval] = {};
    double gainsDb[controlInterval] = {};
    double modelGainsLinear[controlInterval] = {};  // from a model's processLinear
    double secondLevelsDb[controlInterval] = {};
    double secondGainsDb[controlInterval] = {};
    double secondGainsLinear[controlInterval] = {};
    float midSideKey[maxChannels][controlInterval] = {};  // the detector's channels as mid and side
    double keyListening[maxChannels][controlInterval] = {}; // the filtered key for the key monitor
    double colourDriveRun[controlInterval] = {};
    double colourBiasRun[controlInterval] = {};
    // Set while both runs hold these values in every entry (from a settled chunk), compared bit
    // for bit: the next settled chunk with the same values need not write them.
    bool colourRunsHeld = false;
    double colourRunsHeldDrive = 0.0, colourRunsHeldBias = 0.0;
    // The targets of a mode whose targets do not follow the reduction, for the mode, colour and
    // scale they were formed from (BUS's take an exponential): formed again when one moves.
    struct StillColourTargets
    {
        bool valid = false;
        Mode mode = Mode::clean;
        double colour = 0.0, scale = 0.0;
        ColourTargets targets;
    } stillColourTargets;
    SmoothedRun makeupRun, mixRun, blendRun, fadeRun;
};

} // namespace vesk
