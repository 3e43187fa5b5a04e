#pragma once
// The whole signal path of the compressor, free of framework types.

#include "engine/ExchangeRecords.h"

#include <cstdint>

namespace vesk
{

class DynamicsEngine
{
public:
    DynamicsEngine();
    ~DynamicsEngine();
    DynamicsEngine(const DynamicsEngine&) = delete;
    DynamicsEngine& operator=(const DynamicsEngine&) = delete;

    /** Takes a copy of the settings; they apply at the next 32-sample control point. */
    void setSettings(const EngineSettings& settings) noexcept;

    /** Allocates every buffer and initialises all state. Only the sample rate is used. */
    void prepare(double sampleRate, int32_t maximumBlockSize, int32_t numChannels);

    /** Clears all signal state; settings stay. */
    void reset() noexcept;

    /** Latency in samples for the applied oversampling factor and lookahead. */
    int32_t latencySamples() const noexcept;

    /** Processes up to two main channels in place. Key channels are used only when non-null,
        numKeyChannels >= 1 and external keying is set. */
    BlockMeters processBlock(float* const* mainChannels, int32_t numMainChannels, int32_t numSamples,
                             const float* const* keyChannels, int32_t numKeyChannels) noexcept;

    /** Set by the processor before prepare; the engine pushes one detector-level point per 10 ms. */
    HistoryRing* historyRing = nullptr;

    /** Written by the processor before a block when the host gives a position. */
    TransportSnapshot transport;

private:
    struct State;
    State* state = nullptr;
};

} // namespace vesk
