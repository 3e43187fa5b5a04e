// Many engines as a host runs them: 32 instances, each with its own settings and input, at the
// default quality (2x), stereo at 48 kHz in 512-sample blocks. "turn" is how many blocks one
// instance processes before the next takes over: 1 is the host's round robin, where each
// instance finds its state and tables pushed out of the cache by the others; 64 keeps an
// instance warm for most of its blocks, which is the single-instance cost of the same settings.
// mode 0..4 runs every instance in that mode, 5 a mix of all five.
//
// Counters: "rt_per_instance" is the real-time factor of one instance (seconds of audio per
// second of CPU time, times the number of instances), comparable with the single-instance
// "rt" of vesk_bench_engine_dynamics; "rt_all" is that of all of them together.

#include "engine/DynamicsEngine.h"

#include "BenchProgramme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int instances = 32;
constexpr int mixedModes = 5;

/** Instance i's settings: the mode asked for (or i's turn through the five), and threshold,
    ratio, times and colour spread so that no two instances run alike. */
vesk::EngineSettings settingsFor(int mode, int i)
{
    vesk::EngineSettings s;
    s.mode = mode == mixedModes ? i % 5 : mode;
    s.thresholdDb = -30.0f + 1.5f * static_cast<float>(i % 9);
    s.ratio = 2.0f + static_cast<float>(i % 7);
    s.attackMs = 1.0f + 2.0f * static_cast<float>(i % 6);
    s.releaseMs = 60.0f + 20.0f * static_cast<float>(i % 8);
    s.colour = 0.3f + 0.1f * static_cast<float>(i % 5);
    s.oversamplingFactor = 2;
    return s;
}

struct Instance
{
    vesk::DynamicsEngine engine;
    std::vector<float> work[2] = { std::vector<float>(blockSize), std::vector<float>(blockSize) };
    size_t position = 0;  // into the shared programme, different for each instance
    float level = 1.0f;   // the instance's input level
};

void BM_EngineInstances(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int turn = static_cast<int>(state.range(1));
    const std::vector<float> source[2] = { vesk::bench::programme(0), vesk::bench::programme(1) };
    const size_t length = source[0].size();
    const size_t stride = (length / instances) & ~static_cast<size_t>(blockSize - 1);

    std::vector<std::unique_ptr<Instance>> all;
    for (int i = 0; i < instances; ++i)
    {
        auto instance = std::make_unique<Instance>();
        instance->engine.setSettings(settingsFor(mode, i));
        instance->engine.prepare(sampleRate);
        instance->position = static_cast<size_t>(i) * stride;
        instance->level = 0.5f + 0.05f * static_cast<float>(i % 11);
        all.push_back(std::move(instance));
    }

    const auto processOne = [&](Instance& in) {
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < blockSize; ++j)
                in.work[c][static_cast<size_t>(j)] = source[c][in.position + static_cast<size_t>(j)] * in.level;
        float* pointers[] = { in.work[0].data(), in.work[1].data() };
        benchmark::DoNotOptimize(in.engine.processBlock(pointers, 2, blockSize, nullptr, 0));
        in.position += blockSize;
        if (in.position + blockSize > length)
            in.position = 0;
    };

    int64_t frames = 0;
    for (auto _ : state)
    {
        // One host cycle: every instance processes `turn` blocks.
        for (auto& instance : all)
            for (int b = 0; b < turn; ++b)
                processOne(*instance);
        benchmark::ClobberMemory();
        frames += static_cast<int64_t>(blockSize) * turn;
    }
    // frames counts one instance's audio; the CPU time covered all of them.
    const double audioSecondsPerInstance = static_cast<double>(frames) / sampleRate;
    state.counters["rt_per_instance"] = benchmark::Counter(audioSecondsPerInstance * instances, benchmark::Counter::kIsRate);
    state.counters["rt_all"] = benchmark::Counter(audioSecondsPerInstance, benchmark::Counter::kIsRate);
}

void instanceArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "mode", "turn" });
    for (int mode = 0; mode <= mixedModes; ++mode)
        for (int turn : { 1, 64 })
            b->Args({ mode, turn });
}

} // namespace

BENCHMARK(BM_EngineInstances)->Apply(instanceArguments)->Unit(benchmark::kMillisecond);
