// Cost per sample of the level detector and the hold window.

#include "engine/Detector.h"
#include "engine/HoldWindow.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Times two per-sample stages in 32-sample chunks: the detector on two channels of noise, and the
// hold window on random levels. Input is generated before the timed loop from fixed seeds, and one
// detector or window lives through the whole run, so its state carries on from chunk to chunk. The
// small functions near the end fix the settings and give each benchmark its name.
constexpr double rate = 48000.0;
constexpr int blockSize = 32; // the engine's control grid: one detect call per chunk
constexpr int signalLength = 4800;

/** Items per second plus "per_sample": seconds per sample, shown with an SI prefix (n = ns). */
void reportPerSample(benchmark::State& state)
{
    const auto samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<float> noise(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(signalLength);
    for (auto& v : x)
        v = uniform(random);
    return x;
}

void runDetector(benchmark::State& state, int mode, bool rms, float hpfHz)
{
    vesk::Detector detector;
    detector.prepare(rate);
    detector.configure(vesk::modeFromIndex(mode), rms, hpfHz);
    // Different seeds make left and right differ, so the detector doesn't see the same signal
    // twice.
    const std::vector<float> left = noise(1), right = noise(2);
    const float* channels[] = { left.data(), right.data() };
    double out[blockSize];
    int start = 0;
    for (auto _ : state)
    {
        detector.detect(channels, 2, start, blockSize, out);
        benchmark::DoNotOptimize(out);
        // Wraps at 4768, so start never exceeds 4736 and a chunk ends at sample 4767 at the
        // latest, inside the buffer.
        start = (start + blockSize) % (signalLength - blockSize);
    }
    reportPerSample(state);
}

// The two peak runs differ in the frequency alone, so the gap between them is the cost of that
// setting. The RMS run also changes the mode, so its gap to the peak runs isn't due to RMS alone.
void DetectorStereoPeak(benchmark::State& state) { runDetector(state, 1, false, 20.0f); }
void DetectorStereoPeakWithHighPass(benchmark::State& state) { runDetector(state, 1, false, 120.0f); }
void DetectorStereoRms(benchmark::State& state) { runDetector(state, 0, true, 20.0f); }

void runHoldWindow(benchmark::State& state, int span)
{
    vesk::HoldWindow window;
    window.prepare(rate);
    std::vector<double> levels(signalLength);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-80.0, 0.0);
    for (auto& v : levels)
        v = uniform(random);
    size_t i = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            benchmark::DoNotOptimize(window.push(levels[i], span));
            // Wraps by comparison, so all 4800 levels are used in turn and i carries over between
            // chunks.
            i = i + 1 == levels.size() ? 0 : i + 1;
        }
    }
    reportPerSample(state);
}

void HoldWindowSpanZero(benchmark::State& state) { runHoldWindow(state, 0); }
// 24000 samples, five times the 4800-value level table, so the window spans five repeats of the
// same levels.
void HoldWindowSpan500Ms(benchmark::State& state) { runHoldWindow(state, static_cast<int>(std::lround(rate * 0.5))); }

BENCHMARK(DetectorStereoPeak);
BENCHMARK(DetectorStereoPeakWithHighPass);
BENCHMARK(DetectorStereoRms);
BENCHMARK(HoldWindowSpanZero);
BENCHMARK(HoldWindowSpan500Ms);
} // namespace
