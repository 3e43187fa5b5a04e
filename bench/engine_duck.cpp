// Cost of the tempo-synced duck: one gain per sample while ducking, the idle clock per block,
// and a playing host's block (position lock, then per-sample gains).

#include "engine/DuckGenerator.h"

#include <benchmark/benchmark.h>

namespace
{
// Each benchmark prepares a duck once, then times 512-sample blocks on it, so its clock runs on
// from block to block. Two of them pull a gain for every sample, one freely and one after locking
// to a simulated host position; the third moves the clock with one call per block. All report time
// per sample, which puts the per-block call on the same scale as the per-sample loops.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

vesk::DuckGenerator makeDuck(int shape)
{
    vesk::DuckGenerator duck;
    duck.prepare(sampleRate);
    duck.applyDuckSettings(0.8, 0.5, 1, shape, true, true);
    return duck;
}

/** Reports the time per processed sample next to the time per block. */
void countSamples(benchmark::State& state, int samplesPerIteration)
{
    const double samples = static_cast<double>(state.iterations()) * samplesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void nextGainPerSample(benchmark::State& state)
{
    vesk::DuckGenerator duck = makeDuck(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < blockSize; ++i)
            sum += duck.nextGain();
        benchmark::DoNotOptimize(sum);
    }
    countSamples(state, blockSize);
}
BENCHMARK(nextGainPerSample)->ArgName("shape")->Arg(vesk::DuckGenerator::shapeSmooth)->Arg(vesk::DuckGenerator::shapeFast)
    ->Arg(vesk::DuckGenerator::shapeHold)->Arg(vesk::DuckGenerator::shapeSoft);

void advanceIdlePerBlock(benchmark::State& state)
{
    vesk::DuckGenerator duck = makeDuck(vesk::DuckGenerator::shapeSmooth);
    // Replaces the active settings from makeDuck, with the first value at zero and the first flag
    // off, before timing starts.
    duck.applyDuckSettings(0.0, 0.5, 1, vesk::DuckGenerator::shapeSmooth, false, true);
    for (auto _ : state)
    {
        duck.advanceIdle(blockSize);
        benchmark::DoNotOptimize(duck.counter);
    }
    // One call covers the block, so per_sample here is the time of that call divided by 512.
    countSamples(state, blockSize);
}
BENCHMARK(advanceIdlePerBlock);

void playingHostBlock(benchmark::State& state)
{
    vesk::DuckGenerator duck = makeDuck(vesk::DuckGenerator::shapeSmooth);
    vesk::TransportSnapshot host;
    host.isPlaying = 1;
    host.hasPpqPosition = 1;
    host.hasBarStart = 1;
    host.bpm = 128.0;
    host.quarterNotesPerBar = 4.0;
    host.valid = 1;
    // Quarter notes in a block: 128 / (48000 * 60) * 512 is about 0.0228, or roughly 176 blocks to
    // a bar.
    const double beatsPerBlock = host.bpm / (sampleRate * 60.0) * blockSize;
    double ppq = 0.0;
    for (auto _ : state)
    {
        host.ppqPosition = ppq;
        // Rounds down to the start of the bar: 5.3 / 4 truncates to 1, giving 4.0. Truncation is
        // enough because ppq starts at 0 and grows, and the 4.0 must match quarterNotesPerBar.
        host.barStartPpq = static_cast<double>(static_cast<int64_t>(ppq / 4.0)) * 4.0;
        // The lock comes before the block's gains, so they follow the position just reported, and
        // its cost is part of the block's time.
        duck.syncToHost(&host, 64);
        double sum = 0.0;
        for (int i = 0; i < blockSize; ++i)
            sum += duck.nextGain();
        benchmark::DoNotOptimize(sum);
        // Moves by exactly the samples rendered, so the host position stays continuous as in
        // steady playback, without jumps or loops.
        ppq += beatsPerBlock;
    }
    countSamples(state, blockSize);
}
BENCHMARK(playingHostBlock);

} // namespace
