#pragma once
// Test signals several suites measure with, and the measurement of a delay.

#include <algorithm>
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

/** Delay of `output` against `input` in samples: the peak of their cross-correlation over lags
    firstLag..lastLag (from sample `from` on), refined by a parabola through the peak and its
    neighbours. The products are Hann-weighted so that the ends of the window do not skew the
    (broad) peak. A peak at the edge of the lag range comes back unrefined, as the edge lag. */
inline double measureDelay(const std::vector<float>& input, const std::vector<float>& output, int firstLag, int lastLag,
                           size_t from)
{
    constexpr double pi = 3.14159265358979323846;
    const size_t to = input.size() - static_cast<size_t>(lastLag) - 1;
    std::vector<double> r;
    for (int lag = firstLag; lag <= lastLag; ++lag)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            const double weight = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i - from) / static_cast<double>(to - from));
            sum += weight * input[i] * output[i + static_cast<size_t>(lag)];
        }
        r.push_back(sum);
    }
    const auto peak = static_cast<size_t>(std::max_element(r.begin(), r.end()) - r.begin());
    if (peak == 0 || peak == r.size() - 1)
        return static_cast<double>(firstLag) + static_cast<double>(peak);
    const double a = r[peak - 1], b = r[peak], c = r[peak + 1];
    return static_cast<double>(firstLag) + static_cast<double>(peak) + 0.5 * (a - c) / (a - 2.0 * b + c);
}

} // namespace vesk::testing
