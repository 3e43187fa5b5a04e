#pragma once
// Small numeric helpers and constants shared by the engine units.

#include <cmath>
#include <cstdint>

namespace vesk::dsp
{

constexpr double pi = 3.14159265358979323846;
constexpr double dbToNeper = 0.11512925464970228;  // ln(10) / 20
constexpr double neperToDb = 8.685889638065037;    // 20 / ln(10)

/** 10^(db/20). */
inline double dbToGain(double db) noexcept { return std::exp(db * dbToNeper); }

/** 20 log10(max(x, floor)). */
inline double gainToDb(double x, double floor) noexcept { return 20.0 * std::log10(x > floor ? x : floor); }

/** Gain reduction G dB as linear excess 10^(G/20) - 1, and back. */
inline double excess(double grDb) noexcept { return std::expm1(grDb * dbToNeper); }
inline double excessToDb(double x) noexcept { return std::log1p(x) * neperToDb; }

/** One-pole coefficient 1 - exp(-1 / (seconds * rate)). */
inline double onePole(double seconds, double rate) noexcept { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

/** Sample count from a time: nearest integer, halves away from zero. */
inline int32_t roundSamples(double samples) noexcept { return static_cast<int32_t>(std::lround(samples)); }

/** Index rounding: nearest integer, halves to the even neighbour. */
inline int32_t roundIndex(double value) noexcept
{
    if (! std::isfinite(value))
        return 0;
    const double clamped = value < -2.0e9 ? -2.0e9 : (value > 2.0e9 ? 2.0e9 : value);
    return static_cast<int32_t>(std::nearbyint(clamped));
}

template <typename T>
constexpr T clamp(T v, T lo, T hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

/** A decaying state's value, or 0 once its magnitude is below `level`. */
template <typename T>
inline T flushBelow(T x, T level) noexcept { return std::fabs(x) < level ? T(0) : x; }

} // namespace vesk::dsp
