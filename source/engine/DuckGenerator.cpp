/*
 * Computes a tempo-locked gain dip sample by sample. The clock is a straight line in beats, origin
 * plus counter times rate, and gainAt maps a position on it to a gain without changing any state.
 * Settings and transport updates write targets: depth and length glide to them in nextGain, while
 * the edge and minimum recovery usually wait for a cycle or bar boundary. Code that changes the
 * shape or folds the clock reads the gain beforehand and hands it to startCrossfade, which bridges
 * the step.
 */
#include "engine/DuckGenerator.h"

#include "engine/DspMath.h"
#include "engine/DuckFall.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr double defaultBeatsPerBar = 4.0;
constexpr double smoothingSeconds = 0.02;   // depth and length glide
constexpr double fadeSeconds = 0.004;       // crossfade and catch-up span
constexpr double minRecoverySeconds = 0.02;
constexpr double holdRest = 0.4;            // HOLD stays at full depth for this share of the recovery
constexpr double snapDistance = 1.0e-6;
constexpr double crossfadeThreshold = 1.0e-4;
constexpr double minBpm = 10.0;
constexpr double maxBpm = 1000.0;
constexpr double minBeatsPerBar = 0.125;
constexpr double maxBeatsPerBar = 64.0;

double fraction(double x) noexcept { return x - std::floor(x); }

/** Folds a position into 0..barBeats. */
double foldIntoBar(double positionBeats, double barBeats) noexcept
{
    // floor, unlike a truncating remainder, also brings negative positions into the bar: -0.5 in a
    // 4-beat bar becomes 3.5. barBeats must be above 0.
    return positionBeats - std::floor(positionBeats / barBeats) * barBeats;
}

void glide(double& value, double target, double coefficient) noexcept
{
    value += (target - value) * coefficient;
    // The snap lets depth reach exactly 0, which active() and the depth > 0.0 tests depend on.
    if (std::abs(target - value) <= snapDistance)
        value = target;
}
} // namespace

double duckRecovery(int32_t shape, double x) noexcept
{
    switch (shape)
    {
        case DuckGenerator::shapeFast: { const double r = 1.0 - x; return 1.0 - r * r * r; }
        case DuckGenerator::shapeLate: return x * x * x;
        // The rise is squeezed into the last 60 %: x = 0.7 gives (0.7 - 0.4) / 0.6 = 0.5 as the
        // smoothStep input.
        case DuckGenerator::shapeHold: return x < holdRest ? 0.0 : smoothStep((x - holdRest) / (1.0 - holdRest));
        default: return smoothStep(x);
    }
}

void DuckGenerator::prepare(double newSampleRate) noexcept
{
    // An infinite rate would make every per-sample quantity 0 and the fade length unbounded.
    sampleRate = (std::isfinite(newSampleRate) && newSampleRate > 0.0) ? newSampleRate : defaultSampleRate;
    smoothCoefficient = dsp::onePole(smoothingSeconds, sampleRate);
    fadeLength = std::max(1, dsp::roundSamples(sampleRate * fadeSeconds));
    samplesPerMs = sampleRate * 0.001;
    // Beats per sample: 120 BPM at 48 kHz is 120 / 2,880,000, or one beat in 24,000 samples. It
    // must be set before reset, which copies it into rate.
    nominalRate = bpm / (sampleRate * 60.0);
    updateTiming();
    edge = edgeTarget;
    minLength = minLengthTarget;
    reset();
}

void DuckGenerator::reset() noexcept
{
    rate = nominalRate;
    length = lengthTarget;
    origin = 0.0;
    counter = 0;
    catchUp = 0;
    fadeCounter = 0;
    fadeStart = 1.0;
    lastGain = 1.0;
    started = false;
    synced = false;
    fadeUp = true;
    depth = depthTarget;
}

void DuckGenerator::applyDuckSettings(double depthFraction, double lengthFraction, int newRateIndex, int newShape,
                                      bool enabled, bool initial) noexcept
{
    // Disabling sets only the target to 0, so the dip glides away instead of cutting off. A NaN or
    // negative depth is also taken as 0.
    depthTarget = (enabled && std::isfinite(depthFraction) && depthFraction >= 0.0) ? std::min(depthFraction, 1.0) : 0.0;
    if (std::isfinite(lengthFraction))
        lengthTarget = lengthFraction < 0.2 ? 0.2 : std::min(lengthFraction, 1.0);

    if (initial)
    {
        depth = depthTarget;
        length = lengthTarget;
    }
    else if (! (depth > 0.0))
    {
        length = lengthTarget; // nothing audible to glide
    }

    const int32_t rateValue = dsp::clamp<int32_t>(newRateIndex, 0, 3);
    const int32_t shapeValue = (newShape >= shapeSmooth && newShape <= shapeSoft) ? newShape : shapeSmooth;
    if (rateValue != rateIndex || shapeValue != shape)
    {
        // Must be read before the new rate index and shape take effect. The position in beats
        // stays, but its place in the cycle can move: at 1.5 beats, a period going from 1 to 2
        // shifts the phase from 0.5 to 0.75.
        const double previous = gainAt(position());
        rateIndex = rateValue;
        shape = shapeValue;
        updateTiming();
        edge = edgeTarget;
        minLength = minLengthTarget;
        startCrossfade(previous);
    }
    else if (! (depth > 0.0))
    {
        edge = edgeTarget;
        minLength = minLengthTarget;
    }
}

void DuckGenerator::syncToHost(const TransportSnapshot* snapshotOrNull, int latencySamples) noexcept
{
    const double p = position();
    const double previousGain = gainAt(p);
    const double previousPeriod = periodBeats;
    readTransport(snapshotOrNull);

    // A tempo change keeps the position and restarts the clock from it at the new rate.
    const double newRate = bpm / (sampleRate * 60.0);
    // Without the new origin, samples already counted would be rescaled: 48,000 samples at 48 kHz
    // are 2 beats at 120 BPM but 4 at 240.
    if (newRate != nominalRate)
    {
        nominalRate = newRate;
        rate = newRate;
        origin = p;
        counter = 0;
        catchUp = 0;
    }

    // readTransport clears synced for a null snapshot, so the dereference is reached only with a
    // real one. While not synced, hasBar keeps its last value and bar folding goes on.
    const bool jumped = synced && followHostPosition(*snapshotOrNull, latencySamples, p);
    barLength = hasBar ? beatsPerBar : 0.0;

    updateTiming();
    // A moderate edge change waits for the next boundary in nextGain: from 0.012 to 0.014 is 17 %
    // and waits, to 0.016 is 33 % and applies now.
    if (! (depth > 0.0) || ! started || jumped || periodBeats != previousPeriod
        || std::abs(edgeTarget - edge) / edge > 0.25)
    {
        edge = edgeTarget;
        minLength = minLengthTarget;
    }
    startCrossfade(previousGain);
}

void DuckGenerator::readTransport(const TransportSnapshot* snapshot) noexcept
{
    if (snapshot == nullptr)
    {
        synced = false;
        return;
    }
    if (std::isfinite(snapshot->bpm) && snapshot->bpm > 0.0)
        bpm = dsp::clamp(snapshot->bpm, minBpm, maxBpm);
    if (std::isfinite(snapshot->quarterNotesPerBar) && snapshot->quarterNotesPerBar > 0.0)
        beatsPerBar = dsp::clamp(snapshot->quarterNotesPerBar, minBeatsPerBar, maxBeatsPerBar);
    synced = snapshot->isPlaying != 0 && snapshot->hasPpqPosition != 0 && std::isfinite(snapshot->ppqPosition);
}

bool DuckGenerator::followHostPosition(const TransportSnapshot& snapshot, int latencySamples, double p) noexcept
{
    double barBeats = 0.0;
    double barStart = 0.0;
    hasBar = snapshot.hasBarStart != 0 && std::isfinite(snapshot.barStartPpq);
    if (hasBar)
    {
        barBeats = beatsPerBar;
        barStart = snapshot.barStartPpq;
    }

    // The host position of the sample now being heard, measured from the bar start.
    double target = snapshot.ppqPosition - barStart - static_cast<double>(latencySamples) * nominalRate;
    double error = target - p;
    if (barBeats > 0.0)
    {
        target = foldIntoBar(target, barBeats);
        // In a 4-beat bar with target 0.01 and p 3.99, the difference -3.98 rounds to -1 bar,
        // leaving an error of 0.02 instead of almost a whole bar.
        const double bars = std::round((target - p) / barBeats); // nearest equivalent bar
        error = target - p - bars * barBeats;
    }
    // The part of the error a running catch-up will still remove. Without it, blocks shorter than
    // the catch-up would restart it each time.
    const double inFlight = catchUp > 0 ? (rate - nominalRate) * static_cast<double>(catchUp) : 0.0;

    // Written as "not within half a sample" so that a non-finite target restarts the cycle at 0.
    if (std::abs(error - inFlight) <= nominalRate * 0.5)
        return false;
    bool jumped = false;
    // Errors up to 1 ms are spread over fadeLength samples. At 44.1 kHz, 10 samples of lag over
    // 176 samples run the clock about 5.7 % fast.
    if (started && std::abs(error) <= nominalRate * samplesPerMs)
    {
        origin = p;
        catchUp = fadeLength;
        rate = error / static_cast<double>(fadeLength) + nominalRate;
    }
    else
    {
        origin = std::isfinite(target) ? target : 0.0;
        rate = nominalRate;
        catchUp = 0;
        jumped = true;
    }
    counter = 0;
    return jumped;
}

double DuckGenerator::nextGain() noexcept
{
    double p = position();
    if (barLength > 0.0 && p >= barLength)
    {
        // A bar need not hold whole cycles: with a 3.5-beat bar and a period of 1, the phase goes
        // from 0.5 to 0 here. The clock is moved before startCrossfade because that evaluates the
        // new position.
        const double previous = gainAt(p);
        p = foldIntoBar(p, barLength);
        edge = edgeTarget;
        minLength = minLengthTarget;
        counter = 0;
        origin = p;
        startCrossfade(previous);
    }

    counter += 1;
    if (catchUp >= 1 && --catchUp == 0)
    {
        // The distance covered at the catch-up rate is banked in origin before rate returns to
        // nominal; the other order would lose the correction.
        origin += static_cast<double>(counter) * rate;
        counter = 0;
        rate = nominalRate;
    }

    // Shape parameters follow the tempo only at cycle boundaries, so a cycle never changes shape.
    const double cycle = std::floor(p / periodBeats);
    if (cycle != lastCycle)
    {
        lastCycle = cycle;
        edge = edgeTarget;
        minLength = minLengthTarget;
    }

    glide(depth, depthTarget, smoothCoefficient);
    glide(length, lengthTarget, smoothCoefficient);

    double gain = gainAt(p);
    if (fadeCounter >= 1)
    {
        // t runs from 1 / fadeLength on the first faded sample to 1 on the last.
        const double t = dsp::clamp(static_cast<double>(fadeLength - fadeCounter + 1) / static_cast<double>(fadeLength), 0.0, 1.0);
        const double s = smoothStep(t) * (1.0 - fadeStart) + fadeStart;
        gain = fadeUp ? gain * s : 1.0 - s * (1.0 - gain);
        --fadeCounter;
    }

    // Stored after the fade, so a change in mid-fade starts the next one from the gain actually
    // put out.
    lastGain = gain;
    started = true;
    return gain;
}

void DuckGenerator::advanceIdle(int samples) noexcept
{
    int64_t remaining = samples > 0 ? samples : 0;
    if (catchUp >= 1 && remaining > 0)
    {
        // Split at the end of the catch-up so the clock lands where per-sample advancing would.
        const int64_t used = std::min<int64_t>(remaining, catchUp);
        counter += used;
        remaining -= used;
        catchUp -= static_cast<int32_t>(used);
        if (catchUp == 0)
        {
            origin += static_cast<double>(counter) * rate;
            counter = 0;
            rate = nominalRate;
        }
    }
    counter += remaining;
    lastGain = 1.0;
    started = true;
}

double DuckGenerator::position() const noexcept
{
    return static_cast<double>(counter) * rate + origin;
}

float DuckGenerator::phase() const noexcept
{
    double p = position();
    if (barLength > 0.0 && p >= barLength)
        p = foldIntoBar(p, barLength);
    const float x = static_cast<float>(fraction(p / periodBeats));
    // A double just below 1 can round up to 1.0f in the cast, so that case wraps to 0.
    return x < 1.0f ? x : 0.0f;
}

double DuckGenerator::gainAt(double positionBeats) const noexcept
{
    const double h = fraction(positionBeats / periodBeats);
    const double fall = duckFall::shapeFall(edge, shape);
    // HOLD rises only in the last 60 % of its recovery, so its minimum is stretched to keep the
    // rise itself long enough: 0.04 becomes about 0.067.
    const double floorLength = shape == shapeHold ? minLength / (1.0 - holdRest) : minLength;
    // Capped at 1 - fall so the recovery never overlaps the fall. With fall 0.1 and length 0.5 it
    // takes 0.45 of the cycle, and the gain rests at 1 until 0.9.
    const double recovery = std::min(1.0 - fall, std::max(floorLength, (1.0 - fall) * length));

    double value = 1.0;
    if (h < recovery)
        value = duckRecovery(shape, recovery > 0.0 ? h / recovery : 1.0);
    else if (h >= 1.0 - fall)
        value = 1.0 - smoothStep((h - (1.0 - fall)) / fall);
    return 1.0 - (1.0 - value) * depth;
}

void DuckGenerator::updateTiming() noexcept
{
    periodBeats = duckFall::cycleBeats(rateIndex, beatsPerBar > 0.0 ? beatsPerBar : defaultBeatsPerBar);
    const double seconds = periodBeats * 60.0 / bpm;
    edgeTarget = duckFall::edgeFraction(seconds);
    // One beat at 120 BPM lasts 0.5 s, so 0.02 s is 0.04 of the cycle. Only targets are written
    // here; callers decide when they come into use.
    minLengthTarget = seconds > 0.0 ? minRecoverySeconds / seconds : 1.0;
}

void DuckGenerator::startCrossfade(double previous) noexcept
{
    const double g = gainAt(position());
    if (! started || ! (std::abs(g - previous) > crossfadeThreshold))
        return;
    // previous only decides whether a fade is needed; the fade starts from lastGain. Rising from
    // 0.5 to 0.8 scales the gain from 0.625, falling from 0.8 to 0.5 scales the reduction from
    // 0.4, and both begin at lastGain.
    fadeUp = g > lastGain;
    const double numerator = fadeUp ? lastGain : 1.0 - lastGain;
    const double divisor = fadeUp ? g : 1.0 - g;
    fadeStart = divisor > 0.0 ? dsp::clamp(numerator / divisor, 0.0, 1.0) : 1.0;
    fadeCounter = fadeLength;
}

} // namespace vesk
