/*
 * A signal from sine or noise goes through EngineRig, which sets up one engine and then feeds it
 * the buffers block by block, writing the output over the input. Each block adds one meter record,
 * and peak, measuredDelay and sameMeters judge the signals and records afterwards. Nothing resets
 * the engine between runs, so a second run on the same rig continues from the state the first one
 * left. A test that compares output with input must copy the input before the run.
 */
#pragma once
// A small harness that runs a DynamicsEngine over whole signals in chosen block sizes.

#include "engine/DynamicsEngine.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace vesk::test
{

using Signal = std::vector<float>;

inline Signal sine(double hz, double amplitude, double rate, int length, double phase = 0.0)
{
    Signal s(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        s[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / rate + phase));
    return s;
}

inline Signal noise(double amplitude, int length, unsigned seed)
{
    // The generator is seeded on each call, so equal arguments give equal samples within one
    // standard library.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    Signal s(static_cast<size_t>(length));
    for (auto& v : s)
        v = static_cast<float>(u(random));
    return s;
}

inline double peak(const Signal& s, size_t from = 0, size_t to = SIZE_MAX)
{
    double p = 0.0;
    // The end is clamped to the signal, so the default means up to the last sample; an empty range
    // gives 0.
    for (size_t i = from; i < std::min(to, s.size()); ++i)
        p = std::max(p, static_cast<double>(std::abs(s[i])));
    return p;
}

/** Lag (0..maxLag) at which `output` best matches `input` by cross-correlation. */
inline int measuredDelay(const Signal& input, const Signal& output, int maxLag)
{
    int best = 0;
    double bestScore = -1.0e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        // Starting at the lag keeps the input index from going below 0. The input must be at least
        // as long as the output, since lag 0 reads both at the same index.
        for (size_t i = static_cast<size_t>(lag); i < output.size(); ++i)
            score += static_cast<double>(output[i]) * input[i - static_cast<size_t>(lag)];
        // A tie keeps the smaller lag, so a silent output, which scores 0 everywhere, gives 0.
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

struct EngineRig
{
    std::unique_ptr<DynamicsEngine> engine = std::make_unique<DynamicsEngine>();
    double sampleRate = 48000.0;
    // One entry per block in processing order; later runs append to it.
    std::vector<BlockMeters> meters;

    EngineRig(const EngineSettings& settings, double rate = 48000.0) : sampleRate(rate)
    {
        engine->setSettings(settings);
        engine->prepare(rate);
    }

    /** Processes channels in place, cut into blocks of the sizes `nextBlock` returns. The
        optional hook runs before every block with the block's start sample. */
    void run(std::vector<Signal*> channels, const std::function<int()>& nextBlock,
             const std::function<void(int64_t)>& beforeBlock = {}, std::vector<const Signal*> key = {})
    {
        const int64_t length = static_cast<int64_t>(channels.front()->size());
        for (int64_t start = 0; start < length;)
        {
            // The last block is cut to what is left: 1000 samples in blocks of 480 run as 480, 480
            // and 40. The callback must return at least 1, or the start never advances.
            const int n = static_cast<int>(std::min<int64_t>(nextBlock(), length - start));
            if (beforeBlock)
                beforeBlock(start);
            // There is room for two channels, and for two key channels below. Each must be at
            // least as long as the first channel, which sets the length.
            float* pointers[2] = {};
            for (size_t c = 0; c < channels.size(); ++c)
                pointers[c] = channels[c]->data() + start;
            const float* keyPointers[2] = {};
            for (size_t c = 0; c < key.size(); ++c)
                keyPointers[c] = key[c]->data() + start;
            meters.push_back(engine->processBlock(pointers, static_cast<int32_t>(channels.size()), n,
                                                  key.empty() ? nullptr : keyPointers,
                                                  static_cast<int32_t>(key.size())));
            start += n;
        }
    }

    void run(std::vector<Signal*> channels, int blockSize)
    {
        run(std::move(channels), [blockSize] { return blockSize; });
    }
};

/** Settings for a plain, uncoloured engine at factor 1 that leaves the audio alone. */
inline EngineSettings neutralSettings()
{
    EngineSettings s;
    s.mode = 0;
    s.ratio = 1.0f;
    s.colour = 0.0f;
    s.oversamplingFactor = 1;
    return s;
}

/** Whether two blocks' meters hold the very same bits, field by field. */
inline bool sameMeters(const BlockMeters& a, const BlockMeters& b)
{
    // Comparing bits makes identical NaNs equal and tells 0.0 from -0.0, the opposite of == in
    // both cases.
    const auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof(float)) == 0; };
    return same(a.inputPeakDb, b.inputPeakDb) && same(a.outputPeakDb, b.outputPeakDb)
        && same(a.gainReductionDb, b.gainReductionDb) && same(a.inputLeftDb, b.inputLeftDb)
        && same(a.inputRightDb, b.inputRightDb) && same(a.outputLeftDb, b.outputLeftDb)
        && same(a.outputRightDb, b.outputRightDb) && same(a.keyPeakDb, b.keyPeakDb) && same(a.duckPhase, b.duckPhase)
        && a.duckSynced == b.duckSynced && a.duckActive == b.duckActive;
}

} // namespace vesk::test
