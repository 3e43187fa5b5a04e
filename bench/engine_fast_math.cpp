// Cost per value of the fast exp, log and tanh over 32-value arrays (one control chunk), next
// to a plain loop over the standard library's function.
//
// Counter: "per_value" is the CPU time per value (n = ns).

#include "engine/FastMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int chunk = 32;

std::vector<double> arguments(double lo, double hi)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(lo, hi);
    std::vector<double> x(4096);
    for (double& v : x)
        v = uniform(random);
    return x;
}

template <typename Function>
void run(benchmark::State& state, double lo, double hi, Function function)
{
    const std::vector<double> in = arguments(lo, hi);
    double out[chunk];
    size_t start = 0;
    for (auto _ : state)
    {
        function(in.data() + start, out, chunk);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        start = (start + chunk) % (in.size() - chunk);
    }
    const auto values = static_cast<double>(state.iterations()) * chunk;
    state.counters["per_value"] = benchmark::Counter(values, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Gains in nepers (-60..0 dB), detector levels (1e-6..16), shaper arguments (-4..4).
void FastExp(benchmark::State& s) { run(s, -6.9, 0.0, vesk::fastmath::expArray); }
void StdExp(benchmark::State& s)
{
    run(s, -6.9, 0.0, [](const double* in, double* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = std::exp(in[i]);
    });
}
void FastLog(benchmark::State& s) { run(s, 1.0e-6, 16.0, vesk::fastmath::logArray); }
void StdLog10(benchmark::State& s)
{
    run(s, 1.0e-6, 16.0, [](const double* in, double* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = std::log10(in[i]);
    });
}
void FastTanh(benchmark::State& s) { run(s, -4.0, 4.0, vesk::fastmath::tanhArray); }
void StdTanh(benchmark::State& s)
{
    run(s, -4.0, 4.0, [](const double* in, double* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = std::tanh(in[i]);
    });
}
} // namespace

BENCHMARK(FastExp);
BENCHMARK(StdExp);
BENCHMARK(FastLog);
BENCHMARK(StdLog10);
BENCHMARK(FastTanh);
BENCHMARK(StdTanh);
