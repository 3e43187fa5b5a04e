#pragma once
// Rhythmic gain dip locked to the host's tempo and bar position. Once per cycle the gain drops
// to 1 - depth, recovers along one of five shapes, rests at 1 and falls smoothly into the next
// cycle. Steps caused by tempo, rate, shape or position changes are bridged by a 4 ms crossfade;
// small timing errors are absorbed by running the clock slightly faster or slower.

#include "engine/ExchangeRecords.h"
#include "engine/SmoothStep.h"

#include <cmath>
#include <cstdint>

namespace vesk
{

/** Recovery value 0..1 of a duck shape at x = 0..1 through the recovery part of the cycle.
    Unknown shapes recover like SMOOTH. */
double duckRecovery(int32_t shape, double x) noexcept;

struct DuckGenerator
{
    static constexpr int32_t shapeSmooth = 0;
    static constexpr int32_t shapeFast = 1;
    static constexpr int32_t shapeLate = 2;
    static constexpr int32_t shapeHold = 3;
    static constexpr int32_t shapeSoft = 4;

    /** Stores the rate (44100 when not a finite positive number) and derives every rate-dependent
        value; restarts the cycle at position 0. */
    void prepare(double newSampleRate) noexcept;

    /** Restarts the cycle at position 0 and snaps depth and length; tempo, bar data and shape
        parameters stay. */
    void reset() noexcept;

    /** Takes the duck controls: depth 0..1 and length 0.2..1 as fractions (clamped), rate index 0..3
        ("1/8", "1/4", "1/2", "1/1"; clamped), shape 0..4 (others become SMOOTH). enabled = duck on
        and not bypassed. initial snaps depth and length to their targets. */
    void applyDuckSettings(double depthFraction, double lengthFraction, int newRateIndex, int newShape,
                           bool enabled, bool initial) noexcept;

    /** Once per block before any sample: takes tempo and bar length from the host and locks the cycle
        to its position, compensated by latencySamples. Null means no position this block. */
    void syncToHost(const TransportSnapshot* snapshotOrNull, int latencySamples) noexcept;

    /** syncToHost's reading of the snapshot (null: none): tempo and bar length where the host
        gives usable ones, and whether its position is followed. */
    void readTransport(const TransportSnapshot* snapshot) noexcept;

    /** syncToHost's lock to the host's position: the clock catches up a small error over 4 ms
        and jumps to a large one; p is the position before the block. Returns true for a jump. */
    bool followHostPosition(const TransportSnapshot& snapshot, int latencySamples, double p) noexcept;

    /** Advances one sample and returns the linear gain 1 - depth .. 1. */
    double nextGain() noexcept;

    /** Advances the clock by samples (>= 0) without producing gains; the gain rests at 1. */
    void advanceIdle(int samples) noexcept;

    /** Current position in beats (quarter notes), not folded into the bar. */
    double position() const noexcept;

    /** Position inside the current cycle, 0 <= phase < 1. */
    float phase() const noexcept;

    /** Gain of the current shape, depth, length and shape parameters at a position in beats. */
    double gainAt(double positionBeats) const noexcept;

    /** Period, edge and minimum recovery for the current rate index, tempo and bar length. */
    void updateTiming() noexcept;

    /** Starts a crossfade from the last gain when the gain at the current position differs from
        previous (the gain the position had before the change) by more than 1e-4. */
    void startCrossfade(double previous) noexcept;

    /** Ducking is audible or still fading. */
    bool active() const noexcept { return depthTarget > 0.0 || depth > 0.0 || fadeCounter != 0; }

    double sampleRate = 44100.0;
    double smoothCoefficient = 1.0 - std::exp(-1.0 / (44100.0 * 0.02)); // depth and length, 20 ms
    double bpm = 120.0;
    double beatsPerBar = 4.0;                  // quarter notes per bar
    double nominalRate = 120.0 / (44100.0 * 60.0); // beats per sample
    double rate = 120.0 / (44100.0 * 60.0);    // beats per sample in use; differs during a catch-up
    double origin = 0.0;                       // position at counter 0, beats
    int64_t counter = 0;                       // samples since origin
    int32_t catchUp = 0;                       // samples left of a catch-up
    double samplesPerMs = 44.1;
    double barLength = 0.0;                    // beats; 0 when the host gives no bar start
    bool hasBar = false;
    bool synced = false;                       // following the host's musical position
    int32_t rateIndex = 1;
    int32_t shape = shapeSmooth;
    double periodBeats = 1.0;
    double edge = 0.012;                       // fractions of a cycle, in use
    double minLength = 0.04;
    double edgeTarget = 0.012;                 // fractions of a cycle, for the current tempo
    double minLengthTarget = 0.04;
    double lastCycle = 0.0;
    double depth = 0.0;
    double depthTarget = 0.0;
    double length = 0.5;                       // recovery length, fraction of the cycle
    double lengthTarget = 0.5;
    int32_t fadeLength = 176;                  // 4 ms
    int32_t fadeCounter = 0;
    double fadeStart = 1.0;
    bool fadeUp = true;
    double lastGain = 1.0;
    bool started = false;
};

} // namespace vesk
