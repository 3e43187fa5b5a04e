#pragma once
// The oversampling factor a quality setting selects and the latency the plug-in reports for a
// factor and a lookahead: one definition each, shared by the engine, the processor's timer and
// the tools.

#include "engine/Oversampler.h"

#include <cstdint>

namespace vesk
{

/** Factor 1, 2 or 4 for an `oversampling` quality index (0 "Performance", 1 "High Quality",
    2 "High Quality 4x"): rounded, <= 0 gives 1, 1 gives 2, anything higher 4. */
int32_t oversamplingFactorFor(float qualityIndex) noexcept;

/** Lookahead in samples for a time in ms, clamped to 0..20 ms, rounded half away from zero. */
int32_t lookaheadSamplesFor(double lookaheadMs, double sampleRate) noexcept;

/** The oversampler's round-trip latency at its factor, rounded to whole base samples: 0 at 1x. */
int32_t roundedLatency(const Oversampler& oversampler) noexcept;

/** The reported latency: the oversampler's rounded latency plus the lookahead samples. */
int32_t latencySamplesFor(const Oversampler& oversampler, int32_t lookaheadSamples) noexcept;

/** The same figure for a factor, a lookahead in ms and a sample rate, before any engine has
    applied them (the processor's timer). Builds a temporary oversampler. */
int32_t latencySamplesFor(int32_t factor, float lookaheadMs, double sampleRate) noexcept;

} // namespace vesk
