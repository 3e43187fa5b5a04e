#pragma once
// What the processor publishes for the editor: meter readings folded per block, the
// detector-level history, a block counter and the drawer state. Lives inside the processor, so
// it survives the editor. The audio thread writes the level fields with a load-max-store fold;
// the editor takes them with an exchange that puts the idle value back. A race between the two
// may lose one block's peak, which a meter can afford.

#include "engine/ExchangeRecords.h"

#include <atomic>
#include <cstdint>

namespace vesk
{

struct EditorFeed
{
    static constexpr float idleLevelDb = -100.0f;
    static constexpr float idleGainReductionDb = 0.0f;

    std::atomic<float> inputPeakDb { idleLevelDb };
    std::atomic<float> outputPeakDb { idleLevelDb };
    std::atomic<float> gainReductionDb { idleGainReductionDb }; // positive dB
    std::atomic<float> inputLeftDb { idleLevelDb };
    std::atomic<float> inputRightDb { idleLevelDb };             // channel 0 again when mono
    std::atomic<float> outputLeftDb { idleLevelDb };
    std::atomic<float> outputRightDb { idleLevelDb };            // channel 0 again when mono
    std::atomic<float> keyPeakDb { idleLevelDb };                // detector signal after the filter

    // Copied per block. Atomic only so that the cross-thread read is defined; stores and loads
    // are relaxed and carry no ordering.
    std::atomic<float> duckPhase { 0.0f };                       // 0 <= p < 1
    std::atomic<uint8_t> duckSynced { 0 };
    std::atomic<uint8_t> duckActive { 0 };

    std::atomic<int32_t> blockCounter { 0 };                     // incremented once per block

    HistoryRing historyRing;                                     // engine produces, editor consumes

    std::atomic<uint8_t> sidechainConnected { 0 };               // last block had a key channel

    std::atomic<uint8_t> drawerOpen { 0 };                       // written by editor and state load
    std::atomic<int32_t> drawerPage { 0 };                       // 0 or 1

    /** Raises the eight level fields to the block's readings and copies the duck fields.
        Audio thread; a load followed by a store, never a read-modify-write. */
    void fold(const BlockMeters& meters) noexcept
    {
        raise(inputPeakDb, meters.inputPeakDb);
        raise(outputPeakDb, meters.outputPeakDb);
        raise(gainReductionDb, meters.gainReductionDb);
        raise(inputLeftDb, meters.inputLeftDb);
        raise(inputRightDb, meters.inputRightDb);
        raise(outputLeftDb, meters.outputLeftDb);
        raise(outputRightDb, meters.outputRightDb);
        raise(keyPeakDb, meters.keyPeakDb);
        duckPhase.store(meters.duckPhase, std::memory_order_relaxed);
        duckSynced.store(meters.duckSynced, std::memory_order_relaxed);
        duckActive.store(meters.duckActive, std::memory_order_relaxed);
        blockCounter.fetch_add(1, std::memory_order_relaxed);
    }

    /** Editor side: the level collected since the last take, leaving the idle value behind. */
    static float take(std::atomic<float>& field, float idleValue) noexcept { return field.exchange(idleValue); }

private:
    static void raise(std::atomic<float>& field, float value) noexcept
    {
        const float current = field.load(std::memory_order_relaxed);
        if (value > current)
            field.store(value, std::memory_order_relaxed);
    }
};

} // namespace vesk
