#pragma once
// The message-thread side of latency reporting: a debounce that lets a moving lookahead control
// settle before the engine and the host see it. The factor and latency figures themselves are
// the engine's (engine/Latency.h). Framework-free, so it is tested on its own.

#include "engine/Latency.h"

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

} // namespace vesk
