// The whole engine, stereo at 48 kHz in 512-sample blocks, on programme-like material that keeps
// it compressing and releasing, for every mode at 1x, 2x and 4x; and on digital silence after a
// loud passage, which must not cost more (denormals); on silence long after the loud passage,
// once every state has settled, which costs little more than writing the output; and the
// programme with the channels unlinked (each its own envelope), half linked and in mid/side.
//
// Counters: "rt" is the real-time factor (seconds of audio per second of CPU time).

#include "engine/DynamicsEngine.h"

#include "BenchProgramme.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using vesk::bench::modesAndFactors;
using vesk::bench::programme;

vesk::EngineSettings settingsFor(int mode, int factor)
{
    vesk::EngineSettings s;
    s.mode = mode;
    s.thresholdDb = -24.0f;
    s.ratio = 6.0f;
    s.attackMs = 5.0f;
    s.releaseMs = 100.0f;
    s.colour = 0.6f;
    s.oversamplingFactor = factor;
    return s;
}

/** What the engine is fed while it is timed. */
enum class Material
{
    programme,
    silenceAfterLoud,
    settledSilence,      // silence once every state has settled after the loud passage
    automatedThreshold,  // the programme with the threshold moved every block, as a host automates it
};

/** The stereo controls the engine runs under. */
enum class Stereo
{
    linked,     // the defaults: fully linked left and right
    unlinked,   // link 0 %: each channel its own envelope and gain
    halfLinked, // link 50 %: each channel its own envelope, its level halfway to the linked one in dB
    midSide,    // mid and side, fully linked
};

void runEngine(benchmark::State& state, Material material, Stereo stereo = Stereo::linked)
{
    const bool silenceAfterLoud = material == Material::silenceAfterLoud || material == Material::settledSilence;
    const int mode = static_cast<int>(state.range(0));
    const int factor = static_cast<int>(state.range(1));
    vesk::EngineSettings settings = settingsFor(mode, factor);
    if (stereo == Stereo::unlinked)
        settings.stereoLink = 0.0f;
    if (stereo == Stereo::halfLinked)
        settings.stereoLink = 0.5f;
    if (stereo == Stereo::midSide)
        settings.stereoMode = static_cast<int32_t>(vesk::StereoMode::midSide);
    vesk::DynamicsEngine engine;
    engine.setSettings(settings);
    engine.prepare(sampleRate);

    const std::vector<float> source[2] = { programme(0), programme(1) };
    const size_t length = source[0].size();
    std::vector<float> work[2] = { std::vector<float>(blockSize), std::vector<float>(blockSize) };

    if (silenceAfterLoud)
    {
        // Drive the engine hard, then measure pure silence: decaying states must not go denormal.
        for (size_t start = 0; start + blockSize <= length; start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                std::copy_n(source[c].begin() + static_cast<long>(start), blockSize, work[c].begin());
            float* pointers[] = { work[0].data(), work[1].data() };
            engine.processBlock(pointers, 2, blockSize, nullptr, 0);
        }
    }
    if (material == Material::settledSilence)
    {
        // Until the engine skips its first settled chunk: seconds for most modes, minutes for
        // OPTO's slow light after a deep reduction.
        constexpr double longestSettleSeconds = 400.0;
        for (int b = 0; b < static_cast<int>(longestSettleSeconds * sampleRate / blockSize) && engine.settledSampleCount() == 0; ++b)
        {
            // The engine writes its output in place: silence again for every block.
            for (int c = 0; c < 2; ++c)
                std::fill(work[c].begin(), work[c].end(), 0.0f);
            float* pointers[] = { work[0].data(), work[1].data() };
            engine.processBlock(pointers, 2, blockSize, nullptr, 0);
        }
        if (engine.settledSampleCount() == 0)
            state.SkipWithError("the engine did not settle");
    }

    // The same wobble as the host benchmark's automation: eight steps of 0.12 dB around the
    // setting, so the threshold glides and the curve is rebuilt at every control tick.
    vesk::EngineSettings automated = settings;
    const float baseThresholdDb = automated.thresholdDb;
    constexpr float automationStepDb = 0.12f;
    int block = 0;

    size_t position = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        if (material == Material::automatedThreshold)
        {
            automated.thresholdDb = baseThresholdDb + automationStepDb * static_cast<float>(block++ % 8);
            engine.setSettings(automated);
        }
        for (int c = 0; c < 2; ++c)
        {
            if (silenceAfterLoud)
                std::fill(work[c].begin(), work[c].end(), 0.0f);
            else
                std::copy_n(source[c].begin() + static_cast<long>(position), blockSize, work[c].begin());
        }
        float* pointers[] = { work[0].data(), work[1].data() };
        benchmark::DoNotOptimize(engine.processBlock(pointers, 2, blockSize, nullptr, 0));
        benchmark::ClobberMemory();
        position += blockSize;
        if (position + blockSize > length)
            position = 0;
        frames += blockSize;
    }
    vesk::bench::reportRealTime(state, frames, sampleRate);
    // cpu_per_audio_s: CPU seconds per second of audio (printed with an SI prefix, 5.3m = 5.3 ms).
    state.counters["cpu_per_audio_s"] = benchmark::Counter(static_cast<double>(frames) / sampleRate,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineProgramme(benchmark::State& state) { runEngine(state, Material::programme); }
void BM_EngineSilenceAfterLoud(benchmark::State& state) { runEngine(state, Material::silenceAfterLoud); }
void BM_EngineAutomatedThreshold(benchmark::State& state) { runEngine(state, Material::automatedThreshold); }
void BM_EngineSettledSilence(benchmark::State& state) { runEngine(state, Material::settledSilence); }
void BM_EngineProgrammeUnlinked(benchmark::State& state) { runEngine(state, Material::programme, Stereo::unlinked); }
void BM_EngineProgrammeHalfLinked(benchmark::State& state) { runEngine(state, Material::programme, Stereo::halfLinked); }
void BM_EngineProgrammeMidSide(benchmark::State& state) { runEngine(state, Material::programme, Stereo::midSide); }

} // namespace

BENCHMARK(BM_EngineProgramme)->Apply(modesAndFactors);
BENCHMARK(BM_EngineSilenceAfterLoud)->Apply(modesAndFactors);
BENCHMARK(BM_EngineAutomatedThreshold)->Apply(modesAndFactors);
BENCHMARK(BM_EngineSettledSilence)->Apply(modesAndFactors);
BENCHMARK(BM_EngineProgrammeUnlinked)->Apply(modesAndFactors);
BENCHMARK(BM_EngineProgrammeHalfLinked)->Apply(modesAndFactors);
BENCHMARK(BM_EngineProgrammeMidSide)->Apply(modesAndFactors);
