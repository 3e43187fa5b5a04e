#pragma once
// The message-thread side of latency reporting: a debounce that lets a moving lookahead control
// settle before the engine and the host see it, and the latency figure for a factor, lookahead
// and sample rate. Framework-free, so it is tested on its own.

#include <cstdint>

namespace vesk
{

/** Holds back lookahead changes until the value has rested for `settledTicks` timer ticks. */
struct LookaheadDebounce
{
    static constexpr int32_t settledTicks = 6;
    static constexpr float changeToleranceMs = 0.0001f;

    float pendingMs = 0.0f;          // candidate value being watched
    int32_t stableTicks = settledTicks; // ticks the candidate has stayed unchanged

    /** One timer tick with the control's value `lookaheadMs`; returns the lookahead to use,
        `publishedMs` while the control is still moving. `force` accepts the value at once. */
    float update(float lookaheadMs, float publishedMs, bool force) noexcept;
};

/** Factor 1, 2 or 4 for an `oversampling` parameter value: rounded, <= 0 gives 1, 1 gives 2,
    anything higher 4. */
int32_t oversamplingFactorFor(float qualityValue) noexcept;

/** Samples of latency for a factor and a lookahead (ms, clamped to 0..20) at a sample rate:
    the oversampler's rounded latency (none at factor 1) plus the rounded lookahead. Equals what
    the engine reports once it has applied the same values. Message thread: builds a temporary
    oversampler. */
int32_t latencySamplesFor(int32_t factor, float lookaheadMs, double sampleRate);

} // namespace vesk
