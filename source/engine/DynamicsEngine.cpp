#include "engine/DynamicsEngine.h"

#include "engine/BlockExtremes.h"
#include "engine/ChannelFrame.h"
#include "engine/ChunkFrames.h"
#include "engine/Curves.h"
#include "engine/DenormalGuard.h"
#include "engine/DspMath.h"
#include "engine/FastMath.h"
#include "engine/Latency.h"
#include "engine/SettingsIntake.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstring>

namespace vesk
{
namespace
{
constexpr double meterFloor = 1.0e-5;       // -100 dB
constexpr double thresholdSnapDb = 0.001;
constexpr double reconfigureFadeFloor = 0.001;
constexpr double rangeOffDb = 59.95;        // the top of the range control reads "Off"
constexpr double detectorCeilingDb = 24.0;
constexpr int rangeBisectionSteps = 44;
constexpr double colourReferenceGain = 0.1259; // -18 dBFS: the colour scale is 1 at the default threshold
constexpr double maxHoldMs = 500.0;

// The floor's reading, formed at load time (a function's own static would be formed on the
// audio thread behind a guard).
const float meterFloorDb = 20.0f * std::log10(static_cast<float>(meterFloor));

float meterDb(double magnitude) noexcept
{
    // Silent meters, the common case in a silent block, without a logarithm: the same bits.
    return magnitude <= meterFloor ? meterFloorDb : 20.0f * std::log10(static_cast<float>(magnitude));
}

Monitor monitorFromIndex(int32_t index) noexcept
{
    return index == 1 ? Monitor::key : (index == 2 ? Monitor::delta : Monitor::normal);
}

/** Two channels' runs as frames: frames[2 i] = first[i], frames[2 i + 1] = second[i]. */
VESK_SHARED_LOOPS void interleavePair(const double* first, const double* second, int32_t count, double* frames) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        frames[2 * i] = first[i];
        frames[2 * i + 1] = second[i];
    }
}

/** Each channel's level in dB between its own and the linked one, (1 - k) own + k linked: the
    linked level the louder own one (louderLinked) or first's on entry (the linked detector's). */
VESK_SHARED_LOOPS void linkLevels(const double* own0, const double* own1, bool louderLinked, double k, double* first,
                                  double* second, int32_t count) noexcept
{
    const double keep = 1.0 - k;
    if (louderLinked)
        for (int32_t i = 0; i < count; ++i)
        {
            const double linked = own0[i] > own1[i] ? own0[i] : own1[i];
            second[i] = keep * own1[i] + k * linked;
            first[i] = keep * own0[i] + k * linked;
        }
    else
        for (int32_t i = 0; i < count; ++i)
        {
            const double linked = first[i];
            second[i] = keep * own1[i] + k * linked;
            first[i] = keep * own0[i] + k * linked;
        }
}

/** Levels limited to the ceiling in place, as std::min(level, ceiling): ceiling < level ?
    ceiling : level, the pair minimum's comparison, four levels a turn. */
VESK_SHARED_LOOPS void capLevels(double* levels, int32_t count, double ceiling) noexcept
{
    using Frame = ChannelFrame<2>;
    const ChannelPair limit = Frame::broadcast(ceiling);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Frame::store(levels + i, pairMin(limit, Frame::load(levels + i)));
        Frame::store(levels + i + 2, pairMin(limit, Frame::load(levels + i + 2)));
    }
    for (; i < count; ++i)
        levels[i] = ceiling < levels[i] ? ceiling : levels[i];
}

/** capLevels on both channels' levels in one call. */
VESK_SHARED_LOOPS void capLevelsPair(double* first, double* second, int32_t count, double ceiling) noexcept
{
    capLevels(first, count, ceiling);
    capLevels(second, count, ceiling);
}

/** The chunk's frames out to the channels, clamped to +-limit (writeFrames), with the
    values that are not finite written as 0: found in the same pass, and in the rare case that
    there were some, zeroed in frames and written again. False when there were. */
template <int channels>
bool writeOutput(double* frames, int32_t length, float* const* out, float limit, double* peaks) noexcept
{
    if (runWidest<writeFrames<channels>>(frames, length, out, limit, peaks))
        return true;
    for (int32_t j = 0; j < length * channels; ++j)
        if (! std::isfinite(frames[j]))
            frames[j] = 0.0;
    runWidest<writeFrames<channels>>(frames, length, out, limit, peaks);
    return false;
}

/** smallestOf(second, count, smallestOf(first, count, from)): the smallest is the same in any
    order (a NaN is passed over, and a -0 never replaces the +0 the block starts from), so both
    runs go two values to a register. */
double smallestOfPair(const double* first, const double* second, int32_t count, double from) noexcept
{
    using Frame = ChannelFrame<2>;
    ChannelPair s0 = Frame::broadcast(from), s1 = s0;
    int32_t i = 0;
    for (; i + 2 <= count; i += 2)
    {
        s0 = pairMin(Frame::load(first + i), s0);
        s1 = pairMin(Frame::load(second + i), s1);
    }
    const ChannelPair s = pairMin(s1, s0);
    double smallest = pairLane(s, 1) < pairLane(s, 0) ? pairLane(s, 1) : pairLane(s, 0);
    for (; i < count; ++i)
    {
        smallest = first[i] < smallest ? first[i] : smallest;
        smallest = second[i] < smallest ? second[i] : smallest;
    }
    return smallest;
}

/** Left and right frames to mid (l + r) / 2 and side (l - r) / 2 in place. */
VESK_SHARED_LOOPS void encodeMidSide(double* frames, int32_t length) noexcept
{
    for (int32_t i = 0; i < length; ++i)
    {
        const double l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = (l + r) * 0.5;
        frames[2 * i + 1] = (l - r) * 0.5;
    }
}

/** Mid and side frames back to left m + s and right m - s in place. */
VESK_SHARED_LOOPS void decodeMidSide(double* frames, int32_t length) noexcept
{
    for (int32_t i = 0; i < length; ++i)
    {
        const double m = frames[2 * i], side = frames[2 * i + 1];
        frames[2 * i] = m + side;
        frames[2 * i + 1] = m - side;
    }
}
} // namespace

DynamicsEngine::DynamicsEngine() noexcept = default;

void DynamicsEngine::setSettings(const EngineSettings& settings) noexcept
{
    if (sameSettings(settings, pendingSettings))
        return;
    pendingSettings = settings;
    settingsDirty = true;
}

void DynamicsEngine::prepare(double newSampleRate)
{
    sampleRate = (std::isfinite(newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;

    path.prepare(sampleRate);
    holdWindow.prepare(sampleRate);
    secondHoldWindow.prepare(sampleRate);
    detector.prepare(sampleRate);
    for (Detector& own : ownDetectors)
        own.prepare(sampleRate);
    // The key waits for the whole latency: the lookahead and the oversamplers' share.
    monitorDelay.prepare(static_cast<int32_t>(path.lookaheadLines[0].size()) + SignalPath::ringSize);
    historyPeriod = std::max(1, dsp::roundSamples(sampleRate * 0.01));
    duck.prepare(sampleRate);
    for (ModelSet* set : { &models, &secondModels })
        for (EnvelopeModel* model : set->byMode)
            model->prepare(sampleRate);

    smoothing = SmoothingCoefficients::forRate(sampleRate);

    applySettings(true);
    reset();
}

void DynamicsEngine::setSettledSilence(bool on) noexcept
{
    settledSilence = on;
}

void DynamicsEngine::setComputePath(ComputePath newPath) noexcept
{
    forgetSilence();
    computePath = newPath;
    form = newPath == ComputePath::fast ? ComputeForm::fast : ComputeForm::reference;
    for (ModelSet* set : { &models, &secondModels })
        for (EnvelopeModel* model : set->byMode)
            model->setComputeForm(form);
}

int32_t DynamicsEngine::latencySamples() const noexcept { return path.latencySamples(); }

bool DynamicsEngine::osPathWanted() const noexcept
{
    return currentMode != Mode::clean && ! activeSettings.bypass;
}

void DynamicsEngine::applySettings(bool initial) noexcept
{
    activeSettings = pendingSettings;
    settingsDirty = false;
    sanitise(activeSettings);
    const Mode mode = modeFromIndex(activeSettings.mode);
    activeSettings.mode = modeIndex(mode);
    const EngineSettings& s = activeSettings;

    if (initial)
        smoothedThresholdDb = s.thresholdDb;

    linkAmount = dsp::clamp<double>(s.stereoLink, 0.0, 1.0);
    // Bypass wins over the monitor. A changed monitor starts from a silent line.
    const Monitor monitor = s.bypass ? Monitor::normal : monitorFromIndex(s.monitor);
    if (monitor != activeMonitor)
        monitorDelay.reset();
    activeMonitor = monitor;

    if (mode != currentMode)
    {
        const ModelState handOver = currentModel().saveState();
        const ModelState secondHandOver = secondModel().saveState();
        currentMode = mode;
        updateCurve();
        if (! initial)
        {
            currentModel().loadState(handOver);
            if (channelsUnlinked)
                secondModel().loadState(secondHandOver);
        }
    }

    const int32_t factor = normaliseFactor(s.oversamplingFactor);
    // Cut to the prepared line here too, so a request can always be met.
    const int32_t lineLimit = std::max<int32_t>(0, static_cast<int32_t>(path.lookaheadLines[0].size()) - 2);
    const int32_t lookahead = std::min(lineLimit, lookaheadSamplesFor(s.lookaheadMs, sampleRate));
    if (! initial && path.factorApplied())
    {
        path.requestedFactor = factor;
        path.requestedLookahead = lookahead;
        reconfigureFadeTarget = path.requestPending() ? 0.0 : 1.0;
    }
    else
    {
        osPathBlend = osPathBlendTarget = path.reconfigure(factor, lookahead, colourChannels, osPathWanted());
        reconfigureFade = reconfigureFadeTarget = 1.0;
    }

    detector.configure(mode, s.rmsDetector, s.sidechainHpfHz, s.sidechainLpfHz);
    for (Detector& own : ownDetectors)
        own.configure(mode, s.rmsDetector, s.sidechainHpfHz, s.sidechainLpfHz);

    for (ColourChannel& channel : colourChannels)
        channel.setEmphasis(emphasisForMode(mode));

    // The delta is measured against the fully wet output without makeup.
    mixTarget = s.bypass ? 0.0 : (activeMonitor == Monitor::delta ? 1.0 : dsp::clamp<double>(s.mix, 0.0, 1.0));
    osPathBlendTarget = (path.appliedFactor == 1 || osPathWanted()) ? 1.0 : 0.0;

    const int32_t rateIndex = dsp::clamp<int32_t>(s.duckRate, 0, 3);
    const int32_t shape = (s.duckShape >= 0 && s.duckShape <= 4) ? s.duckShape : 0;
    duck.applyDuckSettings(s.duckDepth, s.duckLength, rateIndex, shape, s.duck && ! s.bypass, initial);

    updateCurve();

    if (initial)
    {
        makeupGain = makeupGainTarget;
        mixAmount = mixTarget;
        osPathBlend = osPathBlendTarget;
    }
}

ModelParams DynamicsEngine::modelParams() const noexcept
{
    const EngineSettings& s = activeSettings;
    ModelParams params;
    params.thresholdDb = smoothedThresholdDb;
    params.ratio = s.ratio;
    params.kneeDb = s.kneeDb;
    params.attackMs = s.attackMs;
    params.releaseMs = s.releaseMs;
    params.autoRelease = s.autoRelease;
    return params;
}

void DynamicsEngine::updateCurve(bool thresholdOnly) noexcept
{
    const EngineSettings& s = activeSettings;
    EnvelopeModel& model = currentModel();

    if (thresholdOnly)
    {
        model.setThreshold(smoothedThresholdDb);
        if (channelsUnlinked)
            secondModel().setThreshold(smoothedThresholdDb);
    }
    else
    {
        const ModelParams params = modelParams();
        model.setParameters(params);
        if (channelsUnlinked)
            secondModel().setParameters(params);
    }

    const double correctedThresholdDb = effectiveCurve(currentMode, smoothedThresholdDb, s.ratio, s.kneeDb).thresholdDb;
    colourScale = dsp::clamp(colourReferenceGain / dsp::dbToGain(correctedThresholdDb), 0.25, 8.0);

    holdSamples = dsp::roundSamples(dsp::clamp<double>(s.holdMs, 0.0, maxHoldMs) * 0.001 * sampleRate);

    // Range: find the detector level at which the static reduction reaches the range, and clamp
    // the detector there, which caps the static gain reduction.
    rangeLevelDb = detectorCeilingDb;
    if (s.rangeDb < rangeOffDb && -model.staticGain(detectorCeilingDb) > s.rangeDb)
    {
        double lo = -120.0, hi = detectorCeilingDb;
        for (int i = 0; i < rangeBisectionSteps; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            if (-model.staticGain(mid) > s.rangeDb)
                hi = mid;
            else
                lo = mid;
        }
        rangeLevelDb = lo;
    }

    double makeupDb = s.makeupDb;
    if (s.autoMakeup && ! s.externalKey)
        makeupDb -= 0.5 * model.staticGain(std::min(rangeLevelDb, 0.0));
    makeupGainTarget = activeMonitor == Monitor::delta ? 1.0 : dsp::dbToGain(makeupDb);
}

void DynamicsEngine::startChannelEnvelopes() noexcept
{
    EnvelopeModel& second = secondModel();
    second.setParameters(modelParams());
    second.loadState(currentModel().saveState());
    secondHoldWindow.reset();
    for (int32_t c = 0; c < maxChannels; ++c)
        ownDetectors[c].continueFrom(detector, c);
    path.copyFirstTrack();
}

bool DynamicsEngine::controlTick() noexcept
{
    ++controlTicks;
    bool quiet = ! settingsDirty;
    if (settingsDirty)
        applySettings(false);

    duckActive = duck.active();

    if (path.requestPending() && reconfigureFade <= reconfigureFadeFloor)
    {
        osPathBlend = osPathBlendTarget = path.reconfigure(path.requestedFactor, path.requestedLookahead,
                                                           colourChannels, osPathWanted());
        reconfigureFadeTarget = 1.0;
        quiet = false;
    }

    if (smoothedThresholdDb != activeSettings.thresholdDb)
    {
        quiet = false;
        smoothedThresholdDb += (activeSettings.thresholdDb - smoothedThresholdDb) * smoothing.threshold;
        if (std::abs(activeSettings.thresholdDb - smoothedThresholdDb) < thresholdSnapDb)
            smoothedThresholdDb = activeSettings.thresholdDb;
        constexpr bool thresholdOnly = true;
        updateCurve(thresholdOnly);
    }

    currentModel().controlTick();
    if (channelsUnlinked)
        secondModel().controlTick();
    return quiet;
}

void DynamicsEngine::silentTick() noexcept
{
    const bool quiet = controlTick();
    silenceSettled = quiet && silenceSettled;
    signalQuiet = quiet && signalQuiet;
    intervalSilent = true;
}

void DynamicsEngine::runChunks(float* const* mainChannels, int32_t numMain, int32_t numSamples,
                               const float* const* keyChannels, int32_t numKeyChannels,
                               double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels], double& keyPeak,
                               double& smallestGainDb) noexcept
{
    // A block silent throughout (main and any key) needs no check per chunk.
    const bool blockSilent = computePath == ComputePath::fast
        && silentInput(mainChannels, numMain, keyChannels, keyChannels != nullptr ? std::min<int32_t>(numKeyChannels, maxChannels) : 0,
                       0, numSamples);
    bool tickRan = false;
    for (int32_t position = 0; position < numSamples;)
    {
        if (controlCountdown == controlInterval && ! tickRan)
            silentTick();
        tickRan = false;

        // The key is chosen per chunk, after the tick that may have changed the settings.
        const bool useKey = keyChannels != nullptr && numKeyChannels >= 1 && activeSettings.externalKey;
        const float* const* detectorChannels = useKey ? keyChannels : mainChannels;
        const int32_t numDetectorChannels = useKey ? std::min<int32_t>(numKeyChannels, maxChannels) : numMain;

        // The silent forms keep the route the chunks ran on.
        const bool routeHolds = silentRouteHolds(numMain, numDetectorChannels);
        silenceSettled = silenceSettled && routeHolds;
        signalQuiet = signalQuiet && routeHolds;
        if (blockSilent && silenceSettled && settledSilence)
        {
            position += skipSettledRun(mainChannels, numMain, position, numSamples - position, keyPeak, tickRan);
            continue;
        }

        const int32_t length = std::min(controlCountdown, numSamples - position);
        const bool silent = blockSilent
            || (computePath == ComputePath::fast
                && silentInput(mainChannels, numMain, detectorChannels, numDetectorChannels, position, length));
        silenceSettled = silenceSettled && silent;
        signalQuiet = signalQuiet && silent;
        if (silenceSettled && settledSilence)
        {
            position += skipSettledRun(mainChannels, numMain, position, length, keyPeak, tickRan);
            continue;
        }
        processChunk(mainChannels, numMain, detectorChannels, numDetectorChannels, position, length, inputPeaks,
                     outputPeaks, keyPeak, smallestGainDb, signalQuiet && settledSilence);
        silentRun = silent ? silentRun + length : 0;
        intervalSilent = intervalSilent && silent;

        controlCountdown -= length;
        if (controlCountdown == 0)
        {
            controlCountdown = controlInterval;
            // Flushing only at grid points after a whole silent interval keeps it independent
            // of how the blocks split the interval.
            if (intervalSilent)
                settleAfterSilence(length);
        }
        position += length;
    }
}

BlockMeters DynamicsEngine::processBlock(float* const* mainChannels, int32_t numMainChannels, int32_t numSamples,
                                         const float* const* keyChannels, int32_t numKeyChannels) noexcept
{
    ScopedFlushDenormals noDenormals;

    const int32_t numMain = mainChannels != nullptr ? dsp::clamp<int32_t>(numMainChannels, 0, maxChannels) : 0;
    numSamples = std::max<int32_t>(0, numSamples);

    BlockMeters meters;
    double inputPeaks[maxChannels] = { 0.0, 0.0 };
    double outputPeaks[maxChannels] = { 0.0, 0.0 };
    double keyPeak = 0.0;
    double smallestGainDb = 0.0;

    if (numSamples >= 1)
    {
        duck.syncToHost(transport.valid ? &transport : nullptr, latencySamples());
        transport.valid = 0;
    }

    runChunks(mainChannels, numMain, numSamples, keyChannels, numKeyChannels, inputPeaks, outputPeaks, keyPeak,
              smallestGainDb);

    const int32_t right = numMain >= 2 ? 1 : 0;
    meters.inputLeftDb = meterDb(inputPeaks[0]);
    meters.inputRightDb = meterDb(inputPeaks[right]);
    meters.outputLeftDb = meterDb(outputPeaks[0]);
    meters.outputRightDb = meterDb(outputPeaks[right]);
    meters.inputPeakDb = meterDb(std::max(inputPeaks[0], inputPeaks[1]));
    meters.outputPeakDb = meterDb(std::max(outputPeaks[0], outputPeaks[1]));
    meters.keyPeakDb = meterDb(keyPeak);
    meters.gainReductionDb = (activeSettings.bypass && mixAmount <= 0.0) ? 0.0f : static_cast<float>(-smallestGainDb);
    meters.duckPhase = duck.phase();
    meters.duckSynced = duck.synced ? 1 : 0;
    duckActive = duck.active();
    meters.duckActive = duckActive ? 1 : 0;
    return meters;
}

bool DynamicsEngine::silentRouteHolds(int32_t numMain, int32_t numDetectorChannels) const noexcept
{
    // A monitor always takes the full path.
    const ChunkRoute next = routeFor(numMain, numDetectorChannels);
    return next.monitor == Monitor::normal && route.monitor == Monitor::normal && next.midSide == route.midSide
        && next.split == route.split && next.split == channelsUnlinked;
}

DynamicsEngine::ChunkRoute DynamicsEngine::routeFor(int32_t numMain, int32_t numDetectorChannels) const noexcept
{
    ChunkRoute r;
    r.midSide = numMain == 2 && activeSettings.stereoMode == static_cast<int32_t>(StereoMode::midSide);
    r.split = numMain == 2 && numDetectorChannels >= 2 && linkAmount < 1.0;
    r.monitor = activeMonitor;
    return r;
}

double DynamicsEngine::restLevelDb() const noexcept
{
    // Unlinked, detectOwnLevels mixes the floor with the floor, which need not give it back.
    constexpr double floor = Detector::restLevelDb;
    const double k = linkAmount;
    return route.split ? (1.0 - k) * floor + k * floor : floor;
}

bool DynamicsEngine::silentInput(float* const* main, int32_t numMain, const float* const* detectorChannels,
                                  int32_t numDetectorChannels, int32_t start, int32_t length) const noexcept
{
    for (int32_t c = 0; c < numMain; ++c)
        if (main[c] == nullptr || ! runWidest<allZeroBits>(main[c] + start, length))
            return false;
    if (detectorChannels != main)
        for (int32_t c = 0; c < numDetectorChannels; ++c)
            if (detectorChannels[c] == nullptr || ! runWidest<allZeroBits>(detectorChannels[c] + start, length))
                return false;
    return true;
}

void DynamicsEngine::settleAfterSilence(int32_t lastLength) noexcept
{
    if (silenceSettled)
        return;
    const bool split = route.split;
    currentModel().flushNegligible();
    if (split)
        secondModel().flushNegligible();
    // A signal side at rest stays so while the input is silent.
    if (! signalQuiet)
    {
        detector.flushNegligible();
        for (Detector& own : ownDetectors)
            own.flushNegligible();
        path.flushNegligible(colourChannels);
        const int32_t span = holdSamples + path.appliedLookahead;
        const double level = restLevelDb();
        const bool linesSilent = silentRun >= static_cast<int64_t>(path.lookaheadLines[0].size());
        signalQuiet = route.monitor == Monitor::normal && linesSilent && (linkedSkipped || detector.atRest())
            && holdWindow.atRest(level, span)
            && path.signalAtRest(colourChannels);
        if (split)
            signalQuiet = signalQuiet && ownDetectors[0].atRest() && ownDetectors[1].atRest()
                && secondHoldWindow.atRest(level, span);
        if (! signalQuiet)
            return;
    }

    // The colour smoothing has settled when its last two steps at least left it where it was.
    bool colourStill = lastLength >= 2;
    for (int32_t i = 0; i < lastLength; ++i)
        colourStill = colourStill && colourDriveRun[i] == colourDrive && colourBiasRun[i] == colourBias;
    const bool smoothersStill = makeupGain == makeupGainTarget && mixAmount == mixTarget
        && osPathBlend == osPathBlendTarget && reconfigureFade == 1.0 && reconfigureFadeTarget == 1.0
        && ! path.requestPending();
    silenceSettled = colourStill && smoothersStill && currentModel().atRest() && (! split || secondModel().atRest())
        && path.atRest(colourChannels, split);
}

void DynamicsEngine::recordKeyPeak(int32_t length, double chunkPeak, double& keyPeak) noexcept
{
    keyPeak = std::max(keyPeak, chunkPeak);
    historyPeak = std::max(historyPeak, chunkPeak);
    historyFill += length;
    if (historyFill >= historyPeriod)
    {
        if (historyRing != nullptr)
            historyRing->push(static_cast<float>(20.0 * std::log10(std::max(historyPeak, meterFloor))));
        historyFill -= historyPeriod;
        historyPeak = 0.0;
    }
}

int32_t DynamicsEngine::skipSettledRun(float* const* main, int32_t numMain, int32_t start, int32_t available,
                                       double& keyPeak, bool& tickRan) noexcept
{
    // Grid interval by grid interval, as far as the ticks stay quiet; the units then move
    // their counters for the whole run at once.
    int32_t done = 0;
    while (done < available)
    {
        if (controlCountdown == controlInterval && done > 0)
        {
            silentTick();
            if (! silenceSettled)
            {
                tickRan = true;
                break;
            }
        }
        const int32_t piece = std::min(controlCountdown, available - done);
        settledSamples += piece;
        recordKeyPeak(piece, detector.takeChunkPeak(), keyPeak);
        if (duckActive)
            for (int32_t i = 0; i < piece; ++i)
                duck.nextGain();
        else
            duck.advanceIdle(piece);
        controlCountdown -= piece;
        if (controlCountdown == 0)
            controlCountdown = controlInterval;
        done += piece;
    }

    const int32_t span = holdSamples + path.appliedLookahead;
    if (! linkedSkipped)
        detector.skipSilence(done);
    holdWindow.skipRest(done, span);
    currentModel().skipRest(done);
    if (route.split)
    {
        for (Detector& own : ownDetectors)
            own.skipSilence(done);
        secondHoldWindow.skipRest(done, span);
        secondModel().skipRest(done);
    }
    // The runs rest at their targets; run keeps what the full path's call would keep.
    const int32_t runLength = std::min(done, controlInterval);
    makeupRun.run(makeupGain, makeupGainTarget, smoothing.makeupAndMix, runLength);
    mixRun.run(mixAmount, mixTarget, smoothing.makeupAndMix, runLength);
    blendRun.run(osPathBlend, osPathBlendTarget, smoothing.pathBlend, runLength);
    fadeRun.run(reconfigureFade, reconfigureFadeTarget, smoothing.reconfigureFade, runLength);
    path.skipSilence(done);
    silentRun += done;

    for (int32_t c = 0; c < numMain; ++c)
        std::fill(main[c] + start, main[c] + start + done, 0.0f);
    return done;
}

void DynamicsEngine::processChunk(float* const* main, int32_t numMain, const float* const* detectorChannels,
                                  int32_t numDetectorChannels, int32_t start, int32_t length,
                                  double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels],
                                  double& keyPeak, double& smallestGainDb, bool quietSignal) noexcept
{
    route = routeFor(numMain, numDetectorChannels);
    if (route.split && ! channelsUnlinked)
        startChannelEnvelopes();
    channelsUnlinked = route.split;

    // In mid/side the detector hears the key's mid and side.
    const float* const* heard = detectorChannels;
    int32_t heardStart = start;
    const float* encoded[maxChannels] = { midSideKey[0], midSideKey[1] };
    if (route.midSide && numDetectorChannels >= 2 && detectorChannels[0] != nullptr && detectorChannels[1] != nullptr)
    {
        const float* l = detectorChannels[0] + start;
        const float* r = detectorChannels[1] + start;
        for (int32_t i = 0; i < length; ++i)
        {
            midSideKey[0][i] = (l[i] + r[i]) * 0.5f;
            midSideKey[1][i] = (l[i] - r[i]) * 0.5f;
        }
        heard = encoded;
        heardStart = 0;
    }

    // Without RMS the linked level is the louder channel's own (the peaks and their release
    // commute with the maximum), so split channels take it from their own detectors; the
    // linked detector takes their state back when it runs again.
    const bool linkedFromOwn = route.split && ! detector.rmsActive;
    if (linkedSkipped && ! linkedFromOwn)
        detector.takeOverFrom(ownDetectors);
    linkedSkipped = linkedFromOwn;

    // Level per sample, undelayed: the lookahead delays only the audio. With the signal side
    // at rest the detectors and the hold windows read the floor and only their positions move.
    double chunkPeak = 0.0;
    if (quietSignal)
    {
        quietSamples += length;
        if (! linkedFromOwn)
            detector.skipSilence(length);
    }
    if (quietSignal || numDetectorChannels < 1)
        std::fill(levelsDb, levelsDb + length, Detector::restLevelDb);
    else if (linkedFromOwn)
        chunkPeak = detectOwnLevels(heard, heardStart, length, true, false);
    else
        detector.detect(heard, numDetectorChannels, heardStart, length, levelsDb, form);

    if (route.monitor == Monitor::key)
    {
        for (int32_t c = 0; c < numMain; ++c)
        {
            const int32_t source = std::min(c, numDetectorChannels - 1);
            if (source >= 0 && detectorChannels[source] != nullptr)
                detector.filterKey(source, detectorChannels[source] + start, length, keyListening[c]);
            else
                std::fill(keyListening[c], keyListening[c] + length, 0.0);
        }
    }

    if (! linkedFromOwn)
        chunkPeak = detector.takeChunkPeak();
    recordKeyPeak(length, chunkPeak, keyPeak);

    if (route.split && (quietSignal || ! linkedFromOwn))
        detectOwnLevels(heard, heardStart, length, linkedFromOwn, quietSignal);

    const int32_t span = holdSamples + path.appliedLookahead;
    if (quietSignal)
        holdWindow.skipRest(length, span);
    else
        holdWindow.pushBlock(levelsDb, length, span);
    if (route.split && quietSignal)
        secondHoldWindow.skipRest(length, span);
    else if (route.split)
        secondHoldWindow.pushBlock(secondLevelsDb, length, span);
    const double ceiling = rangeLevelDb;
    if (route.split)
        runWidest<capLevelsPair>(levelsDb, secondLevelsDb, length, ceiling);
    else
        runWidest<capLevels>(levelsDb, length, ceiling);

    // The product path takes the linear gains straight from a model that forms them more
    // cheaply than the dB (gainsDb is then left as it was: nothing on that path reads it).
    double modelSmallestDb = 0.0;
    const bool modelLinear = runModel(currentModel(), levelsDb, gainsDb, modelGainsLinear, length, modelSmallestDb);
    bool gainFinite = modelLinear ? std::isfinite(modelSmallestDb) && std::isfinite(modelGainsLinear[length - 1])
                                  : std::isfinite(gainsDb[length - 1]);
    if (modelLinear)
        smallestGainDb = modelSmallestDb < smallestGainDb ? modelSmallestDb : smallestGainDb;

    bool secondLinear = false;
    if (route.split)
    {
        double secondSmallestDb = 0.0;
        secondLinear = runModel(secondModel(), secondLevelsDb, secondGainsDb, secondGainsLinear, length, secondSmallestDb);
        gainFinite = gainFinite
            && (secondLinear ? std::isfinite(secondSmallestDb) && std::isfinite(secondGainsLinear[length - 1])
                             : std::isfinite(secondGainsDb[length - 1]));
        if (secondLinear)
            smallestGainDb = std::min(smallestGainDb, secondSmallestDb);
    }

    const bool outputFinite = computePath == ComputePath::perSample
        ? renderChunkReference(main, numMain, start, length, inputPeaks, outputPeaks, smallestGainDb)
        : renderChunk(main, numMain, start, length, modelLinear ? modelGainsLinear : nullptr,
                      secondLinear ? secondGainsLinear : nullptr, inputPeaks, outputPeaks, smallestGainDb,
                      quietSignal);

    if (! duckActive)
        duck.advanceIdle(length);

    // Non-finite samples were already written as 0; the signal state is rebuilt from scratch.
    if (! gainFinite || ! outputFinite)
        recoverFromNonFinite();
}

bool DynamicsEngine::runModel(EnvelopeModel& model, const double* levels, double* dB, double* linear, int32_t length,
                              double& smallestDb) noexcept
{
    const bool linearFormed = computePath != ComputePath::perSample && model.processLinear(levels, linear, length, smallestDb);
    if (! linearFormed)
        model.process(levels, dB, length);
    return linearFormed;
}

double DynamicsEngine::detectOwnLevels(const float* const* heard, int32_t start, int32_t length, bool linkedFromOwn,
                                       bool quietSignal) noexcept
{
    // At link 0 the louder own level weighs nothing: 1 own + 0 linked is the own level itself
    // (both are finite, and the own one is never -0), so the detectors write the levels.
    const double k = linkAmount;
    const bool ownOnly = linkedFromOwn && k == 0.0;
    double own[maxChannels * controlInterval];
    double* const own0 = ownOnly ? levelsDb : own;
    double* const own1 = ownOnly ? secondLevelsDb : own + length;
    double peak = 0.0;
    if (quietSignal)
    {
        for (Detector& d : ownDetectors)
            d.skipSilence(length);
        std::fill(own0, own0 + length, Detector::restLevelDb);
        std::fill(own1, own1 + length, Detector::restLevelDb);
    }
    else
    {
        Detector::detectPair(ownDetectors, heard, start, length, own0, own1, form);
        for (Detector& d : ownDetectors)
            peak = std::max(peak, d.takeChunkPeak());
    }
    if (ownOnly)
        return peak;
    runWidest<linkLevels>(own0, own1, linkedFromOwn, k, levelsDb, secondLevelsDb, length);
    return peak;
}

bool DynamicsEngine::colourRun(const double* gainsDbRun, const double* gainsLinear, int32_t length) noexcept
{
    const double colour = activeSettings.colour;
    const double k = smoothing.colour;
    double drive = colourDrive, bias = colourBias;
    double largestDrive = 0.0;
    if (colourTargetsFollowReduction(currentMode, colour))
    {
        colourRunsHeld = false;
        double driveTargets[controlInterval], biasTargets[controlInterval];
        colourTargetsBlock(currentMode, colour, colourScale, gainsDbRun, gainsLinear, driveTargets, biasTargets, length);
        if (form == ComputeForm::fast)
        {
            // The same one-pole step as x (1 - k) + k t: a multiplication and an addition on
            // each chain (k t is off it) where x += (t - x) k has three operations.
            const double keep = 1.0 - k;
            for (int32_t i = 0; i < length; ++i)
            {
                drive = drive * keep + driveTargets[i] * k;
                bias = bias * keep + biasTargets[i] * k;
                colourDriveRun[i] = drive;
                colourBiasRun[i] = bias;
            }
            // Four running maxima in place of one chain; the order does not matter to the
            // comparison with colourMinimumDrive.
            largestDrive = largestOf(colourDriveRun, length, largestDrive);
        }
        else
        {
            for (int32_t i = 0; i < length; ++i)
            {
                drive += (driveTargets[i] - drive) * k;
                bias += (biasTargets[i] - bias) * k;
                colourDriveRun[i] = drive;
                colourBiasRun[i] = bias;
                largestDrive = drive > largestDrive ? drive : largestDrive;
            }
        }
    }
    else
    {
        // The targets are the same for every sample. Once the smoothing has converged (a step
        // no longer changes the value) the whole chunk holds the value.
        StillColourTargets& still = stillColourTargets;
        if (! (still.valid && still.mode == currentMode && std::memcmp(&still.colour, &colour, sizeof colour) == 0
               && std::memcmp(&still.scale, &colourScale, sizeof colourScale) == 0))
            still = { true, currentMode, colour, colourScale, colourTargets(currentMode, colour, 0.0, colourScale) };
        const ColourTargets t = still.targets;
        const bool settled = drive + (t.drive - drive) * k == drive && bias + (t.bias - bias) * k == bias;
        if (settled)
        {
            const bool held = colourRunsHeld && std::memcmp(&colourRunsHeldDrive, &drive, sizeof drive) == 0
                && std::memcmp(&colourRunsHeldBias, &bias, sizeof bias) == 0;
            if (! held)
            {
                std::fill(std::begin(colourDriveRun), std::end(colourDriveRun), drive);
                std::fill(std::begin(colourBiasRun), std::end(colourBiasRun), bias);
                colourRunsHeld = true;
                colourRunsHeldDrive = drive;
                colourRunsHeldBias = bias;
            }
            // The largest of equal entries, as the comparison over the run would find it.
            largestDrive = length > 0 && drive > largestDrive ? drive : largestDrive;
        }
        else
        {
            colourRunsHeld = false;
            for (int32_t i = 0; i < length; ++i)
            {
                drive += (t.drive - drive) * k;
                bias += (t.bias - bias) * k;
                colourDriveRun[i] = drive;
                colourBiasRun[i] = bias;
                largestDrive = drive > largestDrive ? drive : largestDrive;
            }
        }
    }
    colourDrive = drive;
    colourBias = bias;
    return largestDrive >= colourMinimumDrive;
}

bool DynamicsEngine::renderChunk(float* const* main, int32_t numMain, int32_t start, int32_t length,
                                 const double* linearGains, const double* secondLinearGains,
                                 double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels],
                                 double& smallestGainDb, bool quietSignal) noexcept
{
    // Both channels' dB gains, when each has its own, in one conversion: converted[0..length)
    // and converted[length..2 length).
    double converted[2 * controlInterval];
    const double* gains = linearGains;
    const double* secondGains = secondLinearGains;
    const bool secondConverts = route.split && secondGains == nullptr;
    if (gains == nullptr && secondConverts)
        smallestGainDb = smallestOfPair(gainsDb, secondGainsDb, length, smallestGainDb);
    else if (gains == nullptr)
        smallestGainDb = smallestOf(gainsDb, length, smallestGainDb);
    else if (secondConverts)
        smallestGainDb = smallestOf(secondGainsDb, length, smallestGainDb);
    if (gains == nullptr && secondConverts && form == ComputeForm::fast)
    {
        runWidest<gainsToLinearPairLoop>(gainsDb, secondGainsDb, converted, length);
        gains = converted;
        secondGains = converted + length;
    }
    if (gains == nullptr)
    {
        gainsToLinear(gainsDb, converted, length, form);
        gains = converted;
    }
    if (secondGains == nullptr && secondConverts)
    {
        gainsToLinear(secondGainsDb, converted + controlInterval, length, form);
        secondGains = converted + controlInterval;
    }

    makeupRun.run(makeupGain, makeupGainTarget, smoothing.makeupAndMix, length);
    mixRun.run(mixAmount, mixTarget, smoothing.makeupAndMix, length);
    blendRun.run(osPathBlend, osPathBlendTarget, smoothing.pathBlend, length);
    // A fade resting at 1 multiplies nothing.
    const bool fading = ! (fadeRun.run(reconfigureFade, reconfigureFadeTarget, smoothing.reconfigureFade, length)
                           && reconfigureFade == 1.0);
    const double* makeup = makeupRun.values;
    const double* mix = mixRun.values;
    const double* blend = blendRun.values;
    const double* fade = fadeRun.values;

    ChunkWet wet;
    wet.gain = gains;
    wet.makeup = makeup;
    wet.mix = mix;
    wet.blend = blend;
    wet.blendWhole = blendRun.holds(1.0);
    wet.drive = colourDriveRun;
    wet.bias = colourBiasRun;
    if (route.split && colourTargetsFollowReduction(currentMode, activeSettings.colour))
    {
        // One colour drive for both channels, following the deeper reduction.
        double deeperDb[controlInterval], deeperLinear[controlInterval];
        for (int32_t i = 0; i < length; ++i)
        {
            deeperLinear[i] = std::min(gains[i], secondGains[i]);
            deeperDb[i] = linearGains == nullptr ? std::min(gainsDb[i], secondGainsDb[i]) : 0.0;
        }
        wet.colourActive = colourRun(deeperDb, deeperLinear, length);
    }
    else
    {
        wet.colourActive = colourRun(gainsDb, gains, length);
    }
    wet.targets = colourRunsHeld ? KnownTargets::held
                : (colourTargetsFollowReduction(currentMode, activeSettings.colour) ? KnownTargets::following
                                                                                     : KnownTargets::nothing);
    wet.form = form;

    // A blend resting at 1 leaves the direct path out of the oversampled chunk (in the fast form).
    const bool withDirect = ! (form == ComputeForm::fast && wet.blendWhole);
    AlignedGains aligned;
    ChunkWet secondWet = wet;
    AlignedGains secondAligned;
    if (route.split)
    {
        secondWet.gain = secondGains;
        path.alignChunkPair(gains, secondGains, length, aligned, secondAligned, withDirect);
    }
    else
    {
        path.alignChunk(gains, length, aligned, withDirect);
    }

    // The duck keeps its phase while a monitor is heard, but does not dip what is heard.
    const bool ducking = duckActive;
    double duckGains[controlInterval];
    if (ducking)
        for (int32_t i = 0; i < length; ++i)
            duckGains[i] = duck.nextGain();
    const double* duckRun = ducking && route.monitor == Monitor::normal ? duckGains : nullptr;

    bool outputFinite = true;
    if (quietSignal)
        outputFinite = quietChannels(main, numMain, start, length, wet, secondWet);
    // The plain pass runs channel by channel, so each channel's own gains cost it nothing.
    else if (path.appliedFactor == 1 && ! wet.colourActive && ! route.midSide && route.monitor == Monitor::normal)
        outputFinite = renderPlainChannels(main, numMain, start, length, wet, route.split ? secondWet : wet,
                                           fading ? fade : nullptr, duckRun, inputPeaks, outputPeaks);
    else if (numMain == 1)
        outputFinite = renderChannels<1>(main, start, length, wet, aligned, secondWet, secondAligned,
                                         fading ? fade : nullptr, duckRun, inputPeaks, outputPeaks);
    else if (numMain == 2)
        outputFinite = renderChannels<2>(main, start, length, wet, aligned, secondWet, secondAligned,
                                         fading ? fade : nullptr, duckRun, inputPeaks, outputPeaks);
    if (route.split)
        path.advanceSecondChunk(length, secondAligned);
    path.advanceChunk(length, aligned);
    if (route.monitor != Monitor::normal)
        monitorDelay.advance(length);
    return outputFinite;
}

template <int channels>
bool DynamicsEngine::renderChannels(float* const* main, int32_t start, int32_t length, const ChunkWet& wet,
                                    const AlignedGains& aligned, const ChunkWet& secondWet,
                                    const AlignedGains& secondAligned, const double* fade, const double* duckGains,
                                    double (&inputPeaks)[maxChannels], double (&outputPeaks)[maxChannels]) noexcept
{
    // Each step is its own loop over the chunk, written so that the compiler vectorises it;
    // the channels are interleaved, sample i of channel c at frames[i * channels + c].
    double frames[controlInterval * channels];
    const float* in[channels];
    for (int c = 0; c < channels; ++c)
        in[c] = main[c] + start;
    double peaks[channels];
    // Without a lookahead the lines only keep the input: written in the same pass where they
    // do not wrap, else taken straight from the channels.
    double* kept[channels];
    bool keptInPass = true;
    for (int c = 0; c < channels; ++c)
    {
        kept[c] = path.keptInput(c, length);
        keptInPass = keptInPass && kept[c] != nullptr;
    }
    if (keptInPass)
        runWidest<readFramesKeeping<channels>>(in, length, frames, peaks, kept);
    else
        runWidest<readFrames<channels>>(in, length, frames, peaks);
    for (int c = 0; c < channels; ++c)
        inputPeaks[c] = std::max(inputPeaks[c], peaks[c]);
    if (! keptInPass)
        for (int c = 0; c < channels; ++c)
        {
            if (path.appliedLookahead < 1)
                path.keepInput(c, in[c], length);
            else
                path.lookaheadChunk(c, frames + c, channels, length);
        }

    if (route.plain())
    {
        ColourChannel* colour[channels];
        for (int c = 0; c < channels; ++c)
            colour[c] = &colourChannels[c];
        path.wetChunk<channels>(frames, length, wet, aligned, colour);
    }
    else
    {
        routedWet<channels>(frames, length, wet, aligned, secondWet, secondAligned);
    }

    if (fade != nullptr)
        for (int32_t i = 0; i < length; ++i)
            for (int c = 0; c < channels; ++c)
                frames[i * channels + c] *= fade[i];
    if (duckGains != nullptr)
        for (int32_t i = 0; i < length; ++i)
            for (int c = 0; c < channels; ++c)
                frames[i * channels + c] *= duckGains[i];

    float* out[channels];
    for (int c = 0; c < channels; ++c)
        out[c] = main[c] + start;
    constexpr float limit = static_cast<float>(outputLimit);
    const bool outputFinite = writeOutput<channels>(frames, length, out, limit, peaks);
    for (int c = 0; c < channels; ++c)
        outputPeaks[c] = std::max(outputPeaks[c], peaks[c]);
    return outputFinite;
}

template <int channels>
void DynamicsEngine::routedWet(double* frames, int32_t length, const ChunkWet& wet, const AlignedGains& aligned,
                               const ChunkWet& secondWet, const AlignedGains& secondAligned) noexcept
{
    // The delta's input: left and right as they leave the lookahead, delayed as the direct path is.
    double inputAligned[controlInterval * channels];
    if (route.monitor == Monitor::delta)
    {
        for (int c = 0; c < channels; ++c)
        {
            double delayed[controlInterval];
            monitorDelay.delay(c, frames + c, channels, delayed, length, path.dryDelay);
            for (int32_t i = 0; i < length; ++i)
                inputAligned[i * channels + c] = delayed[i];
        }
    }

    if constexpr (channels == 2)
    {
        if (route.midSide)
            runWidest<encodeMidSide>(frames, length);
        ColourChannel* colour[2] = { &colourChannels[0], &colourChannels[1] };
        if (route.split)
        {
            // Each channel with its own gains, the frames interleaved as the channels are (the
            // oversampled paths take them from the aligned gains instead).
            double gainFrames[controlInterval * 2];
            ChunkWet split = wet;
            if (path.appliedFactor == 1)
            {
                runWidest<interleavePair>(wet.gain, secondWet.gain, length, gainFrames);
                split.gainFrames = gainFrames;
            }
            path.wetChunkSplit(frames, length, split, aligned, secondAligned, colour);
        }
        else
        {
            path.wetChunk<2>(frames, length, wet, aligned, colour);
        }
        if (route.midSide)
            runWidest<decodeMidSide>(frames, length);
    }
    else
    {
        ColourChannel* colour[1] = { &colourChannels[0] };
        path.wetChunk<1>(frames, length, wet, aligned, colour);
    }

    if (route.monitor != Monitor::normal)
        monitorFrames<channels>(frames, inputAligned, length);
}

template <int channels>
void DynamicsEngine::monitorFrames(double* frames, const double* inputAligned, int32_t length) noexcept
{
    if (route.monitor == Monitor::delta)
    {
        for (int32_t j = 0; j < length * channels; ++j)
            frames[j] = inputAligned[j] - frames[j];
        return;
    }
    // The key, after the sidechain filters, delayed by the latency so it lines up with the
    // other tracks.
    for (int c = 0; c < channels; ++c)
    {
        double delayed[controlInterval];
        monitorDelay.delay(c, keyListening[c], 1, delayed, length, path.latencySamples());
        for (int32_t i = 0; i < length; ++i)
            frames[i * channels + c] = delayed[i];
    }
}

bool DynamicsEngine::renderPlainChannels(float* const* main, int32_t numMain, int32_t start, int32_t length,
                                         const ChunkWet& wet, const ChunkWet& secondWet, const double* fade,
                                         const double* duckGains, double (&inputPeaks)[maxChannels],
                                         double (&outputPeaks)[maxChannels]) noexcept
{
    // renderChannels' steps in the same order and arithmetic, each a loop over one channel's
    // contiguous samples: no interleaving, and the lookahead line is copied without a stride.
    bool outputFinite = true;
    constexpr float limit = static_cast<float>(outputLimit);
    if (path.appliedLookahead < 1 && fade == nullptr && duckGains == nullptr)
    {
        // The common case in one pass per channel; the line still takes the input.
        for (int32_t c = 0; c < numMain; ++c)
        {
            // The input as read goes straight into the line where the chunk does not wrap it.
            double scratch[controlInterval];
            double* const kept = path.keptInput(c, length);
            double* const dry = kept != nullptr ? kept : scratch;
            double peaks[2];
            float* io = main[c] + start;
            SignalPath::plainShaper(colourChannels[c]);
            outputFinite &= runWidest<plainThrough>(io, length, c == 0 ? wet : secondWet, dry, limit, peaks);
            if (kept == nullptr)
                path.lookaheadChunk(c, dry, 1, length);
            inputPeaks[c] = std::max(inputPeaks[c], peaks[0]);
            outputPeaks[c] = std::max(outputPeaks[c], peaks[1]);
        }
        return outputFinite;
    }
    for (int32_t c = 0; c < numMain; ++c)
    {
        double x[controlInterval];
        const float* in[1] = { main[c] + start };
        float* out[1] = { main[c] + start };
        double peak[1];
        runWidest<readFrames<1>>(in, length, x, peak);
        inputPeaks[c] = std::max(inputPeaks[c], peak[0]);
        path.lookaheadChunk(c, x, 1, length);
        path.plainChunk(x, length, c == 0 ? wet : secondWet, colourChannels[c]);
        if (fade != nullptr)
            for (int32_t i = 0; i < length; ++i)
                x[i] *= fade[i];
        if (duckGains != nullptr)
            for (int32_t i = 0; i < length; ++i)
                x[i] *= duckGains[i];
        outputFinite &= writeOutput<1>(x, length, out, limit, peak);
        outputPeaks[c] = std::max(outputPeaks[c], peak[0]);
    }
    return outputFinite;
}

bool DynamicsEngine::quietChannels(float* const* main, int32_t numMain, int32_t start, int32_t length,
                                   const ChunkWet& wet, const ChunkWet& secondWet) noexcept
{
    // Silence through filters at rest is silence; the shaper's flag ends as the block forms
    // leave it (on when the chunk's last drive reaches the shaper), and a gain that is not
    // finite would have made the samples NaN.
    for (int32_t c = 0; c < numMain; ++c)
    {
        if (wet.colourActive)
            colourChannels[c].active = wet.drive[length - 1] >= colourMinimumDrive;
        else
            SignalPath::plainShaper(colourChannels[c]);
        std::fill(main[c] + start, main[c] + start + length, 0.0f);
    }
    return numMain < 1
        || ! (runWidest<anyNonFinite>(wet.gain, length) || (route.split && runWidest<anyNonFinite>(secondWet.gain, length)));
}

void DynamicsEngine::resetSignalState() noexcept
{
    detector.reset();
    historyPeak = 0.0;
    historyFill = 0;
    for (ModelSet* set : { &models, &secondModels })
        for (EnvelopeModel* model : set->byMode)
            model->reset();
    for (Detector& own : ownDetectors)
        own.reset();
    secondHoldWindow.reset();
    channelsUnlinked = false;
    linkedSkipped = false;
    monitorDelay.reset();

    if (path.factorApplied() && path.requestPending())
        osPathBlend = osPathBlendTarget = path.reconfigure(path.requestedFactor, path.requestedLookahead,
                                                           colourChannels, osPathWanted());
    path.resetOversamplingState(true, colourChannels);

    makeupGain = makeupGainTarget;
    mixAmount = mixTarget;
    osPathBlend = osPathBlendTarget;
    reconfigureFade = reconfigureFadeTarget = 1.0;
    holdWindow.reset();
    path.currentGain = 1.0;
    path.secondCurrentGain = 1.0;

    const ColourTargets targets = colourTargets(currentMode, activeSettings.colour, 0.0, colourScale);
    colourDrive = targets.drive;
    colourBias = targets.bias;

    duck.reset();
    duckActive = duck.active();
    transport.valid = 0;
    forgetSilence();
}

void DynamicsEngine::forgetSilence() noexcept
{
    silenceSettled = false;
    signalQuiet = false;
    intervalSilent = false;
    silentRun = 0;
}

void DynamicsEngine::reset() noexcept
{
    resetSignalState();
    controlCountdown = controlInterval;
}

void DynamicsEngine::recoverFromNonFinite() noexcept
{
    // Like reset, but the control grid keeps its phase.
    resetSignalState();
}

} // namespace vesk
