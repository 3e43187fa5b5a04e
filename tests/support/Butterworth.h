#pragma once
// The magnitude of the bilinear-transformed second-order Butterworth filters in closed form,
// from the prewarped frequency ratio r = tan(pi f / fs) / tan(pi fc / fs): a measure of the
// detector's filters that does not share their design code.

#include <cmath>

namespace vesk::test
{

inline double butterworthDbOfRatio(double r)
{
    return 20.0 * std::log10(r * r / std::sqrt(1.0 + r * r * r * r));
}

inline double butterworthHighPassDb(double hz, double cornerHz, double sampleRate)
{
    constexpr double pi = 3.141592653589793;
    return butterworthDbOfRatio(std::tan(pi * hz / sampleRate) / std::tan(pi * cornerHz / sampleRate));
}

/** The low-pass mirrors the high-pass: r becomes 1 / r. */
inline double butterworthLowPassDb(double hz, double cornerHz, double sampleRate)
{
    constexpr double pi = 3.141592653589793;
    return butterworthDbOfRatio(std::tan(pi * cornerHz / sampleRate) / std::tan(pi * hz / sampleRate));
}

} // namespace vesk::test
