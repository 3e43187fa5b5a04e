#pragma once
// Records exchanged between the processor and the dynamics engine. Framework-free, so the
// engine and its tests build without the plug-in framework.

#include <atomic>
#include <cstdint>

namespace vesk
{

/** The five compressor characters, by mode index. */
enum class Mode : int32_t
{
    clean = 0,
    bus = 1,
    fet = 2,
    opto = 3,
    variMu = 4
};

constexpr int32_t numModes = 5;

/** The mode of an index; any index outside 0..4 is CLEAN. */
constexpr Mode modeFromIndex(int32_t index) noexcept
{
    return index >= 0 && index < numModes ? static_cast<Mode>(index) : Mode::clean;
}

constexpr int32_t modeIndex(Mode mode) noexcept { return static_cast<int32_t>(mode); }

enum class StereoMode : int32_t
{
    leftRight = 0,
    midSide = 1
};

enum class Monitor : int32_t
{
    normal = 0,
    key = 1,    // the detector's filtered input
    delta = 2   // what the compression and colour take away
};

/** What every control says, in engine units. A default record equals the parameter defaults. */
struct EngineSettings
{
    int32_t mode = 1;              // 0..4, reserved modes already mapped to 0
    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float kneeDb = 6.0f;
    float attackMs = 10.0f;
    float releaseMs = 120.0f;
    float makeupDb = 0.0f;
    float mix = 1.0f;              // fraction 0..1
    float colour = 0.5f;           // fraction 0..1
    float sidechainHpfHz = 20.0f;
    float lookaheadMs = 0.0f;      // the processor's published value
    float holdMs = 0.0f;
    float rangeDb = 60.0f;
    int32_t oversamplingFactor = 2; // the processor's published value: 1, 2 or 4
    bool rmsDetector = false;
    bool autoRelease = false;
    bool autoMakeup = false;
    bool externalKey = false;
    bool bypass = false;
    bool duck = false;
    int32_t duckRate = 1;          // not clamped: 0..3 named, 4..7 reserved
    float duckDepth = 1.0f;        // fraction 0..1
    float duckLength = 0.5f;       // fraction 0.2..1
    int32_t duckShape = 0;         // not clamped: 0..4 named, 5..7 reserved
    float stereoLink = 1.0f;       // fraction 0..1; 1 is the fully linked detector
    int32_t stereoMode = 0;        // StereoMode: 0 L/R, 1 M/S; others read as L/R
    int32_t monitor = 0;           // Monitor: 0 normal, 1 key, 2 delta; others read as normal
    float sidechainLpfHz = 20000.0f; // 20000 (at or above 19999.5) is off
};

/** The engine's readings for one block. Levels in dBFS floored at -100 dB. */
struct BlockMeters
{
    float inputPeakDb = -100.0f;
    float outputPeakDb = -100.0f;
    float gainReductionDb = 0.0f;  // positive dB
    float inputLeftDb = -100.0f;
    float inputRightDb = -100.0f;
    float outputLeftDb = -100.0f;
    float outputRightDb = -100.0f;
    float keyPeakDb = -100.0f;
    float duckPhase = 0.0f;
    uint8_t duckSynced = 0;
    uint8_t duckActive = 0;
};

/** The host's musical position, copied in by the processor before a block. */
struct TransportSnapshot
{
    uint8_t isPlaying = 0;
    uint8_t hasPpqPosition = 0;
    double ppqPosition = 0.0;
    uint8_t hasBarStart = 0;
    double barStartPpq = 0.0;
    double bpm = 0.0;
    double quarterNotesPerBar = 0.0;
    uint8_t valid = 0;             // the engine reads the record only when set, then clears it
};

/** Single-producer single-consumer ring of detector-level points (dB), one per 10 ms.
    The producer is the engine on the audio thread, the consumer the editor. */
struct HistoryRing
{
    static constexpr uint32_t capacity = 256;

    float slots[capacity] = {};
    std::atomic<uint32_t> writeIndex { 0 }; // points ever written; advanced by the producer only
    std::atomic<uint32_t> readIndex { 0 };  // points ever consumed; advanced by the consumer only

    /** Producer side. Drops the point (returns false) while the ring holds `capacity` unread points. */
    bool push(float valueDb) noexcept
    {
        const uint32_t write = writeIndex.load(std::memory_order_relaxed);
        const uint32_t read = readIndex.load(std::memory_order_acquire);
        if (write - read >= capacity)
            return false;
        slots[write % capacity] = valueDb;
        // Release: the slot must be visible before the consumer sees the new index.
        writeIndex.store(write + 1, std::memory_order_release);
        return true;
    }

    /** Consumer side. Returns false when the ring is empty. */
    bool pop(float& valueDb) noexcept
    {
        const uint32_t read = readIndex.load(std::memory_order_relaxed);
        const uint32_t write = writeIndex.load(std::memory_order_acquire);
        if (read == write)
            return false;
        valueDb = slots[read % capacity];
        // Release: the slot has been read before the producer may reuse it.
        readIndex.store(read + 1, std::memory_order_release);
        return true;
    }

    uint32_t size() const noexcept
    {
        return writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_acquire);
    }
};

} // namespace vesk
