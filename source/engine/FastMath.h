#pragma once
// Fast exp, expm1, log, log1p and tanh for the audio path, accurate to a few units in the last
// place of a double: relative errors below 1e-15 wherever the result is a normal number
// (measured in tests/engine/FastMathTest.cpp). expCoreShort (2e-11), expm1CoreShort (4e-11)
// and expm1CoreFloat (4e-7) trade accuracy for speed where far less is needed.
//
// Each function has a core of plain arithmetic on doubles and integer operations on their bit
// patterns (through std::memcpy): no branches, tables or library calls, so GCC at -O3
// auto-vectorises loops over arrays of them for baseline x86-64 (SSE2) without -ffast-math.
// A core is exact only inside its domain; the scalar functions add the edge cases, and the
// array functions run the core over the whole array first and then repair the few entries
// outside the domain in a second, scalar loop. (A select between a computed value and an edge
// constant in the same loop would not do: GCC sinks the computation into one arm of the
// select and then refuses to if-convert it, because a floating-point operation could trap.)
//
// Edge behaviour: NaN gives NaN; exp overflows to +inf and underflows gradually to 0; expm1 is
// exactly -1 below -40; log of 0 is -inf, of a negative number NaN, of +inf +inf; log1p likewise
// at -1, below -1 and +inf; tanh is exactly +-1 beyond |x| = 20 and for +-inf.

#include "engine/DspMath.h"
#include "engine/WideLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vesk::fastmath
{
namespace detail
{
constexpr double log2e = 1.4426950408889634;
// ln 2 split so that n * ln2Hi is exact for every exponent n the functions meet.
constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr double ln2 = 0.6931471805599453;
// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer, which then sits in
// the low bits of the sum's bit pattern; the pattern of the shift itself has no low bits set.
constexpr double roundingShift = 6755399441055744.0;
constexpr uint64_t exponentBias = 1023;
constexpr uint64_t exponentMask = 0xFFF0000000000000ull;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Domains of the cores.
constexpr double expHighest = 709.782712893384;   // ln(largest double); above it e^x overflows
constexpr double expLowest = -745.2;              // below it e^x is under half the smallest subnormal
constexpr double expm1Lowest = -40.0;             // below it e^x - 1 is -1 to double precision
constexpr double expm1Highest = 41.0;             // 2^n with n <= 60 for the one-factor scale
constexpr double tanhHighest = 20.0;              // 1 - tanh(20) = 8.5e-18 rounds to 0
constexpr double smallestNormal = 2.2250738585072014e-308;
constexpr double subnormalScale = 18014398509481984.0; // 2^54

inline uint64_t toBits(double x) noexcept
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double fromBits(uint64_t b) noexcept
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

/** Nearest integer (ties to even) of a double below 2^51 in magnitude. */
inline double roundToInteger(double x) noexcept { return (x + roundingShift) - roundingShift; }

/** 2^m for an integer-valued m in -1022..1023, built from its bit pattern. */
inline double powerOfTwo(double m) noexcept
{
    // Only the low 12 bits of the sum survive the shift.
    return fromBits((toBits(m + roundingShift) + exponentBias) << 52);
}

/** x = n ln2 + r with integer n and |r| <= ln2 / 2 (a hair more from the rounding of x log2e).
    shifted is the rounding sum n + roundingShift, which powerOfTwo would otherwise form again
    from n: inside the cores' domains both are integers in [2^52, 2^53], so that sum is exact
    and gives shifted back. */
struct Reduced
{
    double n;
    double r;
    double shifted;
};

inline Reduced reduce(double x) noexcept
{
    const double shifted = x * log2e + roundingShift;
    const double n = shifted - roundingShift;
    return { n, (x - n * ln2Hi) - n * ln2Lo, shifted };
}

/** powerOfTwo(n) from reduce's rounding sum n + roundingShift, one addition fewer. */
inline double powerOfTwoOfShifted(double shifted) noexcept
{
    return fromBits((toBits(shifted) + exponentBias) << 52);
}

/** e^r - 1 for |r| <= 0.35: the Taylor series to r^13, whose remainder is below half an ulp
    there. The leading r is added last, so tiny r keep full relative precision. The tail is
    evaluated by Estrin's scheme (pairs, then pairs of pairs), which shortens the dependency
    chain that bounds a vectorised loop from 24 operations to about 6. */
inline double expm1Reduced(double r) noexcept
{
    constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0;
    constexpr double c6 = 1.0 / 720.0, c7 = 1.0 / 5040.0, c8 = 1.0 / 40320.0, c9 = 1.0 / 362880.0;
    constexpr double c10 = 1.0 / 3628800.0, c11 = 1.0 / 39916800.0, c12 = 1.0 / 479001600.0;
    constexpr double c13 = 1.0 / 6227020800.0;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double p0 = (c2 + c3 * r) + (c4 + c5 * r) * r2;
    const double p1 = (c6 + c7 * r) + (c8 + c9 * r) * r2;
    const double p2 = (c10 + c11 * r) + (c12 + c13 * r) * r2;
    const double tail = (p0 + p1 * r4) + p2 * r8; // c2 + c3 r + ... + c13 r^11
    return r + r2 * tail;
}

/** e^x for x in expLowest..expHighest. The scale 2^n is applied as two factors so that n may
    run from -1076 to 1024: subnormal results come out of the multiplications themselves. */
inline double expCore(double x) noexcept
{
    const Reduced k = reduce(x);
    const double half = roundToInteger(k.n * 0.5);
    return ((1.0 + expm1Reduced(k.r)) * powerOfTwo(half)) * powerOfTwo(k.n - half);
}

/** e^r - 1 for |r| <= 0.35 by the Taylor series to r^9 only: the remainder r^10 / 10! is below
    7e-12, for uses that need far less than double precision. */
inline double expm1ReducedShort(double r) noexcept
{
    constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0;
    constexpr double c6 = 1.0 / 720.0, c7 = 1.0 / 5040.0, c8 = 1.0 / 40320.0, c9 = 1.0 / 362880.0;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double p0 = (c2 + c3 * r) + (c4 + c5 * r) * r2;
    const double p1 = (c6 + c7 * r) + (c8 + c9 * r) * r2;
    return r + r2 * (p0 + p1 * r4);
}

/** e^x for x in -700..700 with a relative error below 2e-11: expCore's reduction with the short
    series and one scale factor. For the engine's linear gains, which need far less than a
    double holds. */
inline double expCoreShort(double x) noexcept
{
    const Reduced k = reduce(x);
    return (1.0 + expm1ReducedShort(k.r)) * powerOfTwoOfShifted(k.shifted);
}

/** e^x - 1 for x in expm1Lowest..expm1Highest with a relative error below 4e-11: expm1Core with
    the short series. Its absolute error doubles with the scale 2^n; the worst case is n = 1
    with r near -ln2 / 2, a result of about 0.41. For the models' light and excess targets. */
inline double expm1CoreShort(double x) noexcept
{
    const Reduced k = reduce(x);
    const double scale = powerOfTwo(k.n);
    return scale * expm1ReducedShort(k.r) + (scale - 1.0);
}

/** e^x - 1 for x in expm1Lowest..expm1Highest: 2^n p + (2^n - 1) rounds only in the final
    addition while 2^n - 1 is exact (|n| <= 52), and beyond that the -1 hardly matters. */
inline double expm1Core(double x) noexcept
{
    const Reduced k = reduce(x);
    const double scale = powerOfTwo(k.n);
    return scale * expm1Reduced(k.r) + (scale - 1.0);
}

/** x = 2^e m with m in [sqrt(1/2), sqrt(2)) for positive normal finite x, in integer arithmetic
    on the bit pattern: subtracting the pattern of sqrt(1/2) leaves e in the top 12 bits (offset
    by 1024 so the difference stays non-negative), and removing e from the exponent field
    leaves m. */
struct Decomposed
{
    double e;
    double m;
};

inline Decomposed decompose(double x) noexcept
{
    constexpr uint64_t sqrtHalfBits = 0x3FE6A09E667F3BCDull;
    constexpr uint64_t exponentOffset = 1024ull << 52;
    const uint64_t bits = toBits(x);
    const uint64_t shifted = bits - sqrtHalfBits + exponentOffset;
    const double e = fromBits(toBits(roundingShift) | (shifted >> 52)) - (roundingShift + 1024.0);
    // bits - ((shifted & exponentMask) - exponentOffset), the same pattern modulo 2^64 in one
    // operation fewer: shifted's fraction field on top of the pattern of sqrt(1/2).
    const double m = fromBits((shifted & ~exponentMask) + sqrtHalfBits);
    return { e, m };
}

/** e ln2 + ln(1 + f) for f = m - 1 with m in [sqrt(1/2), sqrt(2)). */
inline double logFromParts(double e, double f) noexcept
{
    // ln(1 + f) = 2 atanh(s) with s = f / (2 + f), |s| <= 0.1716: the odd series to s^19
    // leaves a truncation error below 3e-17.
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double q0 = (1.0 / 3.0 + z * (1.0 / 5.0)) + (1.0 / 7.0 + z * (1.0 / 9.0)) * z2;
    const double q1 = (1.0 / 11.0 + z * (1.0 / 13.0)) + (1.0 / 15.0 + z * (1.0 / 17.0)) * z2;
    const double q = (q0 + q1 * z4) + (1.0 / 19.0) * (z4 * z4); // 1/3 + z/5 + ... + z^8/19, by Estrin's scheme
    // 2s + 2s z q: the small correction is formed apart from the leading 2s.
    const double logM = 2.0 * s + (2.0 * s) * (z * q);
    return e * ln2Hi + (logM + e * ln2Lo);
}

/** e^x - 1 in single precision for x in 0..expm1Highest, with a relative error below 4e-7
    (measured in FastMathTest.cpp): the same reduction and reconstruction as expm1Core, and
    the Taylor series to r^7, whose remainder (below 6e-9 relative) sits under float rounding.
    For the saturator's shape, whose result is needed far less exactly than a double holds, at
    twice the lanes of the double form. */
inline float expm1CoreFloat(float x) noexcept
{
    constexpr float log2eF = 1.44269504f;
    constexpr float ln2HiF = 0.693145751953125f;     // 16 significant bits: n * ln2HiF is exact
    constexpr float ln2LoF = 1.42860677e-6f;
    constexpr float shiftF = 12582912.0f;             // 1.5 * 2^23: rounds to an integer in the low bits
    constexpr float c2 = 1.0f / 2.0f, c3 = 1.0f / 6.0f, c4 = 1.0f / 24.0f;
    constexpr float c5 = 1.0f / 120.0f, c6 = 1.0f / 720.0f, c7 = 1.0f / 5040.0f;
    const float shifted = x * log2eF + shiftF;
    const float n = shifted - shiftF;
    const float r = (x - n * ln2HiF) - n * ln2LoF;
    const float r2 = r * r;
    const float tail = ((c2 + c3 * r) + (c4 + c5 * r) * r2) + (c6 + c7 * r) * (r2 * r2);
    const float p = r + r2 * tail;
    // 2^n from the bit pattern: only n + 127 (at most 186 here) survives the shift.
    uint32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    bits = (bits + 127u) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return scale * p + (scale - 1.0f);
}

/** ln x for positive normal finite x. m - 1 is exact. */
inline double logCore(double x) noexcept
{
    const Decomposed d = decompose(x);
    return logFromParts(d.e, d.m - 1.0);
}

/** ln x for positive normal finite x with an absolute error below 2e-11: logCore with the odd
    series only to s^11 (the rest is below 2 s^13 / 13 = 1.7e-11). For the detector's levels in
    dB, whose error then stays under 2e-10 dB. */
inline double logCoreShort(double x) noexcept
{
    const Decomposed d = decompose(x);
    const double f = d.m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double z2 = z * z;
    const double q = ((1.0 / 3.0 + z * (1.0 / 5.0)) + (1.0 / 7.0 + z * (1.0 / 9.0)) * z2) + (1.0 / 11.0) * (z2 * z2);
    const double logM = 2.0 * s + (2.0 * s) * (z * q);
    return d.e * ln2Hi + (logM + d.e * ln2Lo);
}

/** ln(1 + x) for x > -1 with 1 + x normal and finite. The rounding error of u = 1 + x is
    exactly x - (u - 1); scaled like m it restores the digits that u lost, so small x keep full
    relative precision. */
inline double log1pCore(double x) noexcept
{
    const double u = 1.0 + x;
    const double lost = x - (u - 1.0);
    const Decomposed d = decompose(u);
    return logFromParts(d.e, (d.m - 1.0) + lost * powerOfTwo(-d.e));
}

/** ln(1 + x) for x >= 0 (finite) with an absolute error below 1e-9: log1pCore with the odd
    series cut after s^9, whose remainder 2s z^5 / 11 is at most 7e-10 for |s| <= 0.1716. For
    levels in dB that are needed far less exactly than a double holds (a FET release's gains). */
inline double log1pCoreShort(double x) noexcept
{
    const double u = 1.0 + x;
    const double lost = x - (u - 1.0);
    const Decomposed d = decompose(u);
    const double f = (d.m - 1.0) + lost * powerOfTwo(-d.e);
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double q = (1.0 / 3.0 + z * (1.0 / 5.0)) + (1.0 / 7.0 + z * (1.0 / 9.0)) * (z * z);
    const double logM = 2.0 * s + (2.0 * s) * (z * q);
    return d.e * ln2Hi + (logM + d.e * ln2Lo);
}

/** tanh x for |x| <= tanhHighest: (e^2|x| - 1) / (e^2|x| + 1) with the sign of x, the
    numerator formed as in expm1 so that small |x| keep full precision. */
inline double tanhCore(double x) noexcept
{
    const double em = expm1Core(2.0 * std::fabs(x));
    return std::copysign(em / (em + 2.0), x);
}

inline bool inExpDomain(double x) noexcept { return x >= expLowest && x <= expHighest; }
inline bool inExpm1Domain(double x) noexcept { return x >= expm1Lowest && x <= expm1Highest && x != 0.0; }
inline bool inLogDomain(double x) noexcept { return x >= smallestNormal && x < infinity; }
// Above -1 the sum 1 + x is at least 2^-53, far from the subnormals; below the smallest
// normal magnitude ln(1 + x) is x itself, which the core would halve and double again.
inline bool inLog1pDomain(double x) noexcept
{
    return x > -1.0 && x < infinity && ! (std::fabs(x) < smallestNormal);
}
inline bool inTanhDomain(double x) noexcept { return x >= -tanhHighest && x <= tanhHighest; }
} // namespace detail

/** e^x. Relative error a few 1e-16; +inf above ln(DBL_MAX); underflows gradually to 0. */
inline double exp(double x) noexcept
{
    using namespace detail;
    if (inExpDomain(x))
        return expCore(x);
    if (x > expHighest)
        return infinity;
    return x < expLowest ? 0.0 : x; // the last case is NaN
}

/** e^x - 1 without cancellation for small x. Relative error a few 1e-16; exactly -1 below -40;
    +inf above ln(DBL_MAX). */
inline double expm1(double x) noexcept
{
    using namespace detail;
    if (inExpm1Domain(x))
        return expm1Core(x);
    if (x == 0.0)
        return x; // keeps the sign of zero, which the core's reconstruction loses
    if (x < expm1Lowest)
        return -1.0;
    return fastmath::exp(x) - 1.0; // also passes NaN on
}

/** Natural logarithm. Relative error a few 1e-16 (absolute near x = 1); accepts subnormals;
    0 -> -inf, negative -> NaN, +inf -> +inf. */
inline double log(double x) noexcept
{
    using namespace detail;
    if (inLogDomain(x))
        return logCore(x);
    if (x > 0.0 && x < smallestNormal)
        return logCore(x * subnormalScale) - 54.0 * ln2;
    if (x == 0.0)
        return -infinity;
    return x > 0.0 ? infinity : notANumber; // +inf; negative numbers and NaN
}

/** ln(1 + x) without cancellation for small x. Relative error a few 1e-16; -1 -> -inf, below -1
    NaN, +inf -> +inf. */
inline double log1p(double x) noexcept
{
    using namespace detail;
    if (inLog1pDomain(x))
        return log1pCore(x);
    if (std::fabs(x) < smallestNormal)
        return x;
    if (x == -1.0)
        return -infinity;
    return x > 0.0 ? infinity : notANumber; // +inf; below -1 and NaN
}

/** Hyperbolic tangent. Relative error below about 1e-15 for every finite x; exactly +-1 beyond
    |x| = 20 and for +-inf; NaN for NaN. */
inline double tanh(double x) noexcept
{
    using namespace detail;
    if (inTanhDomain(x))
        return tanhCore(x);
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : x);
}

/** The linear excess 10^(G/20) - 1 of a gain reduction G dB and its inverse 20 log10(1 + x),
    as dsp::excess and dsp::excessToDb with the fast functions. */
inline double excess(double grDb) noexcept { return fastmath::expm1(grDb * dsp::dbToNeper); }
inline double excessToDb(double x) noexcept { return fastmath::log1p(x) * dsp::neperToDb; }

// ---------------------------------------------------------------------------------------------
// Array forms: out[i] = f(in[i]) for i in 0..count, with the same results as the scalar
// functions. in and out must not overlap (the repair loop reads the input again).

inline void expArray(const double* in, double* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = detail::expCore(in[i]);
    for (int i = 0; i < count; ++i)
        if (! detail::inExpDomain(in[i]))
            out[i] = fastmath::exp(in[i]);
}

/** True when every in[i] is a positive, normal, finite double, i.e. in the logarithm core's
    domain. On the bit patterns, so that the check vectorises: a sign bit, a pattern at or above
    that of +inf (the sum with 2^63 - bits(inf) reaches the sign bit) or one below that of the
    smallest normal (the difference wraps into the sign bit) each set bit 63. */
inline bool allInLogDomain(const double* in, int count) noexcept
{
    constexpr uint64_t infinityBits = 0x7FF0000000000000ull;
    constexpr uint64_t smallestNormalBits = 0x0010000000000000ull;
    constexpr uint64_t signBit = 0x8000000000000000ull;
    uint64_t flags = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint64_t bits = detail::toBits(in[i]);
        flags |= bits | (bits + (signBit - infinityBits)) | (bits - smallestNormalBits);
    }
    return (flags & signBit) == 0;
}

/** True when every in[i] lies where expm1Core gives expm1's result: -40..41 with -0 excluded
    (the core returns +0 for it; +0 itself comes out exact). On the bit patterns, so that the
    check vectorises: with m the magnitude bits and L the bits of 41 (of 40 for a negative
    value), L - m wraps into bit 63 exactly when m > L, which also catches inf and NaN; and
    (m - 1) & bits keeps bit 63 only for a magnitude of 0 with the sign set. */
inline bool allInExpm1Domain(const double* in, int count) noexcept
{
    constexpr uint64_t magnitudeMask = 0x7FFFFFFFFFFFFFFFull;
    constexpr uint64_t highestBits = 0x4044800000000000ull; // 41.0 = expm1Highest
    constexpr uint64_t lowestBits = 0x4044000000000000ull;  // 40.0 = -expm1Lowest
    static_assert(detail::expm1Highest == 41.0 && detail::expm1Lowest == -40.0, "bit patterns follow the domain");
    uint64_t flags = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint64_t bits = detail::toBits(in[i]);
        const uint64_t magnitude = bits & magnitudeMask;
        const uint64_t limit = highestBits - ((0 - (bits >> 63)) & (highestBits - lowestBits));
        flags |= (limit - magnitude) | ((magnitude - 1) & bits);
    }
    return (flags >> 63) == 0;
}

/** True when every in[i] is in log1pCore's domain: above -1, below +inf, of normal magnitude.
    On the bit patterns as above: with L the bits of +inf (of 1 for a negative value),
    L - 1 - m wraps into bit 63 when m >= L (NaN included), and m - bits(smallest normal) when
    the magnitude is below the smallest normal. */
inline bool allInLog1pDomain(const double* in, int count) noexcept
{
    constexpr uint64_t magnitudeMask = 0x7FFFFFFFFFFFFFFFull;
    constexpr uint64_t infinityBits = 0x7FF0000000000000ull;
    constexpr uint64_t oneBits = 0x3FF0000000000000ull;
    constexpr uint64_t smallestNormalBits = 0x0010000000000000ull;
    uint64_t flags = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint64_t bits = detail::toBits(in[i]);
        const uint64_t magnitude = bits & magnitudeMask;
        const uint64_t limit = infinityBits - ((0 - (bits >> 63)) & (infinityBits - oneBits));
        flags |= (limit - 1 - magnitude) | (magnitude - smallestNormalBits);
    }
    return (flags >> 63) == 0;
}

inline void logArray(const double* in, double* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = detail::logCore(in[i]);
    if (allInLogDomain(in, count))
        return;
    for (int i = 0; i < count; ++i)
        if (! detail::inLogDomain(in[i]))
            out[i] = fastmath::log(in[i]);
}

namespace detail
{
VESK_SHARED_LOOPS void log1pArrayLoops(const double* in, double* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = detail::log1pCore(in[i]);
    if (allInLog1pDomain(in, count))
        return;
    for (int i = 0; i < count; ++i)
        if (! detail::inLog1pDomain(in[i]))
            out[i] = fastmath::log1p(in[i]);
}
} // namespace detail

inline void log1pArray(const double* in, double* out, int count) noexcept
{
    runWidest<detail::log1pArrayLoops>(in, out, count);
}

inline void tanhArray(const double* in, double* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = detail::tanhCore(in[i]);
    for (int i = 0; i < count; ++i)
        if (! detail::inTanhDomain(in[i]))
            out[i] = fastmath::tanh(in[i]);
}

namespace detail
{
VESK_SHARED_LOOPS void expm1ArrayShortLoops(const double* in, double* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = detail::expm1CoreShort(in[i]);
    if (allInExpm1Domain(in, count))
        return;
    for (int i = 0; i < count; ++i)
        if (! detail::inExpm1Domain(in[i]))
            out[i] = fastmath::expm1(in[i]);
}
} // namespace detail

/** expm1Array with expm1CoreShort inside its domain (relative error below 4e-11 there). */
inline void expm1ArrayShort(const double* in, double* out, int count) noexcept
{
    runWidest<detail::expm1ArrayShortLoops>(in, out, count);
}

inline void expm1Array(const double* in, double* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = detail::expm1Core(in[i]);
    if (allInExpm1Domain(in, count))
        return;
    for (int i = 0; i < count; ++i)
        if (! detail::inExpm1Domain(in[i]))
            out[i] = fastmath::expm1(in[i]);
}

namespace detail
{
/** Where expCoreShort's domain ends below: the array forms take steeper arguments as this
    (a NaN stays NaN). */
constexpr double expShortLowest = -700.0;
inline double intoExpShortDomain(double x) noexcept { return x < expShortLowest ? expShortLowest : x; }

/** out[i] = e^x[i] by the short core for non-positive x[0..n), x first clamped in place to
    expShortLowest. Two loops, so that each vectorises. */
VESK_SHARED_LOOPS void expNonPositiveInPlace(double* x, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = intoExpShortDomain(x[i]);
    for (int i = 0; i < n; ++i)
        out[i] = detail::expCoreShort(x[i]);
}

/** The value of x, hidden from constant folding. */
inline double opaque(double x) noexcept
{
    volatile double held = x;
    return held;
}

/** out[i] = e^(x[i] scale) by the short core, the products first taken to expShortLowest where
    they are steeper (a NaN stays NaN): the same results as expNonPositiveInPlace of the
    products, in one pass. The bound is a value the compiler cannot see: with the constant it
    works out the core of the bound in a branch of its own and the loop no longer vectorises,
    with a value the clamp is a single max. */
VESK_SHARED_LOOPS void expNonPositiveScaled(const double* x, double scale, double* out, int n) noexcept
{
    const double lowest = opaque(expShortLowest);
    for (int i = 0; i < n; ++i)
    {
        const double product = x[i] * scale;
        out[i] = detail::expCoreShort(product < lowest ? lowest : product);
    }
}

VESK_SHARED_LOOPS void expNonPositiveArrayLoops(const double* in, double* out, int count) noexcept
{
    constexpr int piece = 64;
    double x[piece];
    for (int done = 0; done < count; done += piece)
    {
        const int n = count - done < piece ? count - done : piece;
        for (int i = 0; i < n; ++i)
            x[i] = in[done + i];
        expNonPositiveInPlace(x, out + done, n);
    }
}
} // namespace detail

/** e^x for non-positive x down to -700 (steeper arguments are taken as -700), 2e-11 relative. */
inline void expNonPositiveArray(const double* in, double* out, int count) noexcept
{
    runWidest<detail::expNonPositiveArrayLoops>(in, out, count);
}

} // namespace vesk::fastmath
