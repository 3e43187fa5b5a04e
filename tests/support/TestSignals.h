#pragma once
// Test signals several suites measure with.

#include <cmath>
#include <random>
#include <vector>

namespace vesk::testing
{

/** Noise through four one-pole low-passes at 500 Hz, about -30 dBFS: programme-like material
    well below the thresholds the tests use and far inside the oversampler's flat band, where its
    group delay is the reported latency. */
inline std::vector<float> lowBandNoise(size_t numSamples, double sampleRate, std::mt19937& random)
{
    constexpr double pi = 3.14159265358979323846;
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double c = 1.0 - std::exp(-2.0 * pi * 500.0 / sampleRate);
    double s[4] = {};
    std::vector<float> out(numSamples);
    for (auto& sample : out)
    {
        double x = gauss(random);
        for (auto& state : s)
            x = state += (x - state) * c;
        sample = static_cast<float>(0.2 * x);
    }
    return out;
}

} // namespace vesk::testing
