#pragma once
// The programme material the whole-engine benchmarks share: drum-like bursts every 250 ms with
// decays between, over a bass tone, stereo at 48 kHz, so the compressor keeps attacking and
// releasing.

#include <cmath>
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

} // namespace vesk::bench
