#pragma once
// The programme material the whole-engine benchmarks share: drum-like bursts every 250 ms with
// decays between, over a bass tone, stereo at 48 kHz, so the compressor keeps attacking and
// releasing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vesk::bench
{

constexpr double programmeRate = 48000.0;
constexpr int programmeSeconds = 2;

inline std::vector<float> programme(int channel)
{
    const int length = static_cast<int>(programmeRate) * programmeSeconds;
    std::vector<float> s(static_cast<size_t>(length));
    std::mt19937 random(static_cast<unsigned>(17 + channel));
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / programmeRate;
        const double inBeat = std::fmod(t, 0.25);
        const double hit = std::exp(-inBeat * 25.0) * (0.6 * std::sin(2.0 * 3.14159265358979 * 60.0 * inBeat) + 0.3 * noise(random));
        const double bass = 0.25 * std::sin(2.0 * 3.14159265358979 * 55.0 * t);
        s[static_cast<size_t>(i)] = static_cast<float>(hit + bass);
    }
    return s;
}

/** Reports "rt", the real-time factor (seconds of audio per second of CPU time), and
    "per_frame", the CPU time per stereo frame, for `frames` frames at `sampleRate`. */
inline void reportRealTime(benchmark::State& state, int64_t frames, double sampleRate)
{
    const double audioSeconds = static_cast<double>(frames) / sampleRate;
    state.counters["rt"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(frames);
}

/** The argument table of the whole-engine benchmarks: every mode at every oversampling factor. */
inline void modesAndFactors(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "mode", "factor" });
    for (int mode = 0; mode < 5; ++mode)
        for (int factor : { 1, 2, 4 })
            b->Args({ mode, factor });
}

} // namespace vesk::bench
