// Per-sample cost of each envelope model's process on a level signal that keeps it attacking
// and releasing: 30 ms bursts 20 dB over the threshold every 100 ms, with some jitter, run in
// 32-sample chunks with the control tick in between as the engine does.

#include "engine/CleanModel.h"
#include "engine/FetModel.h"
#include "engine/LoopModel.h"
#include "engine/OptoModel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int chunk = 32;

std::vector<double> makeLevels()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-1.5, 1.5);
    const int period = static_cast<int>(0.1 * sampleRate);
    const int burst = static_cast<int>(0.03 * sampleRate);
    std::vector<double> levels(static_cast<size_t>(period) * 10);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = (static_cast<int>(i % static_cast<size_t>(period)) < burst ? -4.0 : -45.0) + jitter(rng);
    return levels;
}

std::unique_ptr<vesk::EnvelopeModel> makeModel(int mode)
{
    switch (mode)
    {
        case 0: return std::make_unique<vesk::CleanModel>();
        case 1: return std::make_unique<vesk::LoopModel>(vesk::Mode::bus);
        case 2: return std::make_unique<vesk::FetModel>();
        case 3: return std::make_unique<vesk::OptoModel>();
        default: return std::make_unique<vesk::LoopModel>(vesk::Mode::variMu);
    }
}

void modelProcess(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool autoRelease = state.range(1) != 0;
    auto model = makeModel(mode);
    vesk::ModelParams params;
    params.thresholdDb = -24.0;
    params.ratio = 4.0;
    params.kneeDb = 6.0;
    params.attackMs = 5.0;
    params.releaseMs = 80.0;
    params.autoRelease = autoRelease;
    model->setParameters(params);
    model->prepare(sampleRate);

    const std::vector<double> levels = makeLevels();
    std::vector<double> gains(levels.size());
    for (auto _ : state)
    {
        for (size_t start = 0; start < levels.size(); start += chunk)
        {
            model->controlTick();
            model->process(levels.data() + start, gains.data() + start, chunk);
        }
        benchmark::DoNotOptimize(gains.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(levels.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(levels.size()));
    // Inverted rate: seconds per sample, printed with an SI prefix (e.g. "9.2ns").
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

// Arguments: mode (0 CLEAN, 1 BUS, 2 FET, 3 OPTO, 4 VARI-MU), auto release.
BENCHMARK(modelProcess)
    ->ArgNames({ "mode", "auto" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 2, 0 })
    ->Args({ 2, 1 })
    ->Args({ 3, 0 })
    ->Args({ 3, 1 })
    ->Args({ 4, 0 })
    ->Args({ 4, 1 });
