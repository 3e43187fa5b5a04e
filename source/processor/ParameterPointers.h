#pragma once
// Lock-free references to the live parameter values and their per-block conversion into the
// record the engine works from.

#include "engine/ExchangeRecords.h"

#include <atomic>
#include <cstdint>

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace vesk
{

/** One pointer to each parameter's live value (real units, as the value-tree state hands them
    out). Unfilled pointers refer to a constant holding the parameter's default, so a default
    constructed set still converts to the default settings. */
struct ParameterPointers
{
    std::atomic<float>* mode;
    std::atomic<float>* threshold;
    std::atomic<float>* ratio;
    std::atomic<float>* attack;
    std::atomic<float>* release;
    std::atomic<float>* knee;
    std::atomic<float>* makeup;
    std::atomic<float>* mix;
    std::atomic<float>* colour;
    std::atomic<float>* schpf;
    std::atomic<float>* lookahead;
    std::atomic<float>* hold;
    std::atomic<float>* range;
    std::atomic<float>* autoMakeup;
    std::atomic<float>* autoRelease;
    std::atomic<float>* rms;
    std::atomic<float>* extKey;
    std::atomic<float>* oversampling;
    std::atomic<float>* bypass;
    std::atomic<float>* duck;
    std::atomic<float>* duckRate;
    std::atomic<float>* duckDepth;
    std::atomic<float>* duckLength;
    std::atomic<float>* duckShape;
    std::atomic<float>* link;
    std::atomic<float>* stereo;
    std::atomic<float>* monitor;
    std::atomic<float>* sclpf;

    /** Every pointer at its parameter's default. */
    ParameterPointers() noexcept;

    /** Takes the live values of the state's parameters (built from params::createLayout). */
    explicit ParameterPointers (juce::AudioProcessorValueTreeState& state) noexcept;

    /** The settings the live values stand for. Reads each value once, in the record's field
        order; the oversampling factor (1, 2 or 4) and lookahead (ms) are the processor's
        published copies, not the parameters. Safe on the audio thread. */
    EngineSettings makeEngineSettings (int32_t oversamplingFactor, float lookaheadMs) const noexcept;
};

} // namespace vesk
