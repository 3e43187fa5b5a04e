// Accuracy and edge behaviour of the fast exp, expm1, log, log1p and tanh against the standard
// library, over dense grids that cover their whole ranges, and the array forms against the
// scalar ones.

#include "engine/FastMath.h"
#include "engine/WideLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <limits>
#include <random>
#include <vector>

namespace
{
namespace fm = vesk::fastmath;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double smallestNormal = std::numeric_limits<double>::min();
constexpr double smallestSubnormal = std::numeric_limits<double>::denorm_min();

// The stated accuracy of every function: range reduction, a polynomial whose truncation error
// is below half an ulp and about ten roundings leave a few ulp; 1e-15 is 4.5 ulp. The standard
// library's own error (below one ulp) is inside that margin.
constexpr double statedRelativeError = 1.0e-15;

/** Evenly spaced points on [lo, hi], plus points spaced evenly in magnitude from 1e-300 (or
    lo's magnitude) up to the range ends on both sides of zero, where relative error is hardest. */
std::vector<double> grid(double lo, double hi)
{
    std::vector<double> x;
    const int linear = 200000;
    for (int i = 0; i <= linear; ++i)
        x.push_back(lo + (hi - lo) * i / linear);
    for (double e = -300.0; e <= 308.0; e += 0.001)
    {
        const double m = std::pow(10.0, e);
        if (m <= hi)
            x.push_back(m);
        if (-m >= lo)
            x.push_back(-m);
    }
    return x;
}

struct AccuracyCase
{
    const char* name;
    std::function<double(double)> fast;
    std::function<double(double)> reference;
    double lo, hi;
};

double relativeError(double value, double reference)
{
    if (value == reference)
        return 0.0;
    return std::fabs(value - reference) / std::fabs(reference);
}

bool sameValue(double a, double b)
{
    // Bit for bit, so that signed zeros count and NaN equals NaN.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}
} // namespace

TEST(FastMath, RelativeErrorStaysBelowFourAndAHalfUlpOverTheWholeRange)
{
    const AccuracyCase cases[] = {
        // Results below the smallest normal lose relative precision by definition; the grid
        // stops where exp reaches it (ln of the smallest normal is -708.4).
        { "exp", [](double x) { return fm::exp(x); }, [](double x) { return std::exp(x); }, -708.39, 709.78 },
        { "expm1", [](double x) { return fm::expm1(x); }, [](double x) { return std::expm1(x); }, -745.0, 709.78 },
        { "log", [](double x) { return fm::log(x); }, [](double x) { return std::log(x); }, smallestNormal, 1.7e308 },
        { "log1p", [](double x) { return fm::log1p(x); }, [](double x) { return std::log1p(x); }, -0.9999999999, 1.7e308 },
        { "tanh", [](double x) { return fm::tanh(x); }, [](double x) { return std::tanh(x); }, -30.0, 30.0 },
    };
    for (const AccuracyCase& c : cases)
    {
        double worst = 0.0, worstAt = 0.0;
        for (double x : grid(c.lo, c.hi))
        {
            if (x <= 0.0 && std::string(c.name) == "log")
                continue;
            const double error = relativeError(c.fast(x), c.reference(x));
            if (error > worst)
            {
                worst = error;
                worstAt = x;
            }
        }
        EXPECT_LT(worst, statedRelativeError) << c.name << " worst at " << worstAt;
    }

    // Near x = 1 the logarithm is tiny: its relative error holds there too, on a dense grid.
    double worstNearOne = 0.0;
    for (int i = -100000; i <= 100000; ++i)
    {
        const double x = 1.0 + i * 1.0e-9;
        if (x != 1.0)
            worstNearOne = std::max(worstNearOne, relativeError(fm::log(x), std::log(x)));
    }
    EXPECT_LT(worstNearOne, statedRelativeError);
}

TEST(FastMath, ShortExpCoreMeetsItsLooserBound)
{
    // The series to r^9 on |r| <= ln2 / 2 leaves at most r^10 / 10! = 7e-12 relative, plus a
    // few roundings.
    double worst = 0.0;
    for (double x : grid(-700.0, 700.0))
        worst = std::max(worst, relativeError(fm::detail::expCoreShort(x), std::exp(x)));
    EXPECT_LT(worst, 2.0e-11);
}

TEST(FastMath, ShortLogCoreMeetsItsLooserBound)
{
    // The odd series to s^11 with |s| <= 0.1716 leaves at most 2 s^13 / 13 = 1.7e-11 of ln x,
    // plus a few roundings of results up to 709.
    double worst = 0.0;
    for (double x : grid(-700.0, 700.0))
    {
        const double v = std::exp(x);
        worst = std::max(worst, std::fabs(fm::detail::logCoreShort(v) - std::log(v)));
    }
    EXPECT_LT(worst, 2.0e-11);
    // Across one octave of the mantissa, where the truncation is largest.
    double worstOctave = 0.0;
    for (int i = 0; i <= 100000; ++i)
    {
        const double v = 0.5 + i * 1.0e-5;
        worstOctave = std::max(worstOctave, std::fabs(fm::detail::logCoreShort(v) - std::log(v)));
    }
    EXPECT_LT(worstOctave, 2.0e-11);
}

TEST(FastMath, ShortExpm1CoreMeetsItsLooserBound)
{
    // The series to r^9 on |r| <= ln2 / 2 leaves at most r^10 / 10! = 7e-12 absolute; doubled by
    // the scale 2^1 on a result of 0.41 (x just above ln2 / 2) that is 3.4e-11 relative.
    double worst = 0.0;
    for (double x : grid(-40.0, 41.0))
        if (x != 0.0)
            worst = std::max(worst, relativeError(fm::detail::expm1CoreShort(x), std::expm1(x)));
    EXPECT_LT(worst, 4.0e-11);
}

TEST(FastMath, ShortLog1pCoreMeetsItsAbsoluteBound)
{
    // The odd series cut after s^9 on |s| <= 0.1716 leaves at most 2s z^5 / 11 = 7e-10 in
    // ln m, whatever the exponent; small x keep their digits through the restored rounding.
    double worst = 0.0;
    for (double x : grid(0.0, 1.0e6))
        worst = std::max(worst, std::fabs(fm::detail::log1pCoreShort(x) - std::log1p(x)));
    for (double x : { 0.0, 1.0e-300, 1.0e-12, 0.4142, 0.4143 })
        worst = std::max(worst, std::fabs(fm::detail::log1pCoreShort(x) - std::log1p(x)));
    EXPECT_LT(worst, 1.0e-9);
    EXPECT_EQ(fm::detail::log1pCoreShort(0.0), 0.0);
}

/** The float expm1 core against the double library function over the grid on lo..hi: within
    4e-7 relative everywhere (zero is left to the callers). */
void expectFloatExpm1WithinBound(double lo, double hi)
{
    double worst = 0.0, worstAt = 0.0;
    for (double x : grid(lo, hi))
    {
        const float xf = static_cast<float>(x);
        if (xf == 0.0f)
            continue;
        const double error = relativeError(fm::detail::expm1CoreFloat(xf), std::expm1(static_cast<double>(xf)));
        if (error > worst)
        {
            worst = error;
            worstAt = xf;
        }
    }
    EXPECT_LT(worst, 4.0e-7) << "worst at " << worstAt;
}

TEST(FastMath, SingleExpm1CoreMeetsItsBound)
{
    // Float on 0..41 (the saturator's 2|D u| below 20 and a little beyond): the series' remainder
    // is below 6e-9 relative, so what is left is float rounding, a few units of 6e-8.
    expectFloatExpm1WithinBound(0.0, 41.0);
    EXPECT_EQ(fm::detail::expm1CoreFloat(0.0f), 0.0f);
}

TEST(FastMath, SingleExpm1CoreHoldsItsBoundBelowZero)
{
    // The saturator's shape takes e^2a - 1 for a down to -20: the reduction and the scale 2^n
    // (n >= -58 here) work as above zero, and the result lies in (-1, 0], so float rounding of
    // the sum 2^n p + (2^n - 1) is all that is left.
    expectFloatExpm1WithinBound(-40.0, 0.0);
    EXPECT_EQ(fm::detail::expm1CoreFloat(-40.0f), static_cast<float>(std::expm1(-40.0)));
}

TEST(FastMath, EdgeCasesGiveTheDefinedValues)
{
    struct Case
    {
        const char* name;
        double (*f)(double);
        double x;
        double expected;
    };
    const double subnormal = 1.0e-310;
    const Case cases[] = {
        { "exp", fm::exp, 0.0, 1.0 },
        { "exp", fm::exp, -0.0, 1.0 },
        { "exp", fm::exp, 710.0, infinity },
        { "exp", fm::exp, 1.0e300, infinity },
        { "exp", fm::exp, infinity, infinity },
        { "exp", fm::exp, -infinity, 0.0 },
        { "exp", fm::exp, -746.0, 0.0 },
        { "exp", fm::exp, -1.0e300, 0.0 },
        { "exp", fm::exp, -744.0, std::exp(-744.0) }, // gradual underflow: a subnormal result
        { "exp", fm::exp, subnormal, 1.0 },
        { "exp", fm::exp, notANumber, notANumber },
        { "expm1", fm::expm1, 0.0, 0.0 },
        { "expm1", fm::expm1, -0.0, -0.0 },
        { "expm1", fm::expm1, 1.0e-30, 1.0e-30 },
        { "expm1", fm::expm1, subnormal, subnormal },
        { "expm1", fm::expm1, -40.5, -1.0 },
        { "expm1", fm::expm1, -infinity, -1.0 },
        { "expm1", fm::expm1, 710.0, infinity },
        { "expm1", fm::expm1, infinity, infinity },
        { "expm1", fm::expm1, notANumber, notANumber },
        { "log", fm::log, 1.0, 0.0 },
        { "log", fm::log, 0.0, -infinity },
        { "log", fm::log, -0.0, -infinity },
        { "log", fm::log, -1.0, notANumber },
        { "log", fm::log, -infinity, notANumber },
        { "log", fm::log, infinity, infinity },
        { "log", fm::log, smallestSubnormal, std::log(smallestSubnormal) },
        { "log", fm::log, subnormal, std::log(subnormal) },
        { "log", fm::log, 1.0e-30, std::log(1.0e-30) },
        { "log", fm::log, notANumber, notANumber },
        { "log1p", fm::log1p, 0.0, 0.0 },
        { "log1p", fm::log1p, -0.0, -0.0 },
        { "log1p", fm::log1p, subnormal, subnormal },
        { "log1p", fm::log1p, -subnormal, -subnormal },
        { "log1p", fm::log1p, 1.0e-30, 1.0e-30 },
        { "log1p", fm::log1p, -1.0, -infinity },
        { "log1p", fm::log1p, -1.5, notANumber },
        { "log1p", fm::log1p, infinity, infinity },
        { "log1p", fm::log1p, notANumber, notANumber },
        { "tanh", fm::tanh, 0.0, 0.0 },
        { "tanh", fm::tanh, -0.0, -0.0 },
        { "tanh", fm::tanh, subnormal, subnormal },
        { "tanh", fm::tanh, 1.0e-30, 1.0e-30 },
        { "tanh", fm::tanh, 20.5, 1.0 },
        { "tanh", fm::tanh, -1.0e300, -1.0 },
        { "tanh", fm::tanh, infinity, 1.0 },
        { "tanh", fm::tanh, -infinity, -1.0 },
        { "tanh", fm::tanh, notANumber, notANumber },
    };
    for (const Case& c : cases)
    {
        const double value = c.f(c.x);
        if (std::isfinite(c.expected) && c.expected != 0.0 && ! (std::fabs(c.expected) < smallestNormal))
            EXPECT_LT(relativeError(value, c.expected), statedRelativeError) << c.name << "(" << c.x << ")";
        else
            EXPECT_TRUE(sameValue(value, c.expected)) << c.name << "(" << c.x << ") = " << value << ", expected " << c.expected;
    }
}

TEST(FastMath, ArrayFormsGiveTheScalarResultsInsideAndOutsideTheCoreDomains)
{
    // Random arguments over each range with the awkward values mixed in, so that the repair
    // loops run next to vectorised cores and every length's remainder is covered.
    std::mt19937 random(7);
    const double specials[] = { 0.0, -0.0, notANumber, infinity, -infinity, 1.0e-310, -1.0e-310, 1.0e300, -1.0e300,
                                -1.0, 1.0, 20.0, -20.0, 41.0, -40.0, 709.9, -745.5 };
    struct ArrayCase
    {
        const char* name;
        void (*array)(const double*, double*, int);
        double (*scalar)(double);
        double lo, hi;
    };
    const ArrayCase cases[] = {
        { "exp", fm::expArray, fm::exp, -750.0, 720.0 },
        { "expm1", fm::expm1Array, fm::expm1, -50.0, 60.0 },
        { "log", fm::logArray, fm::log, -1.0, 1.0e3 },
        { "log1p", fm::log1pArray, fm::log1p, -1.5, 1.0e3 },
        { "tanh", fm::tanhArray, fm::tanh, -30.0, 30.0 },
    };
    // Both the baseline and, where the processor has it, the wide form of each array function.
    const bool wideAvailable = vesk::allowWideLanes(true);
    for (bool wide : { false, true })
    for (const ArrayCase& c : cases)
    {
        if (wide && ! wideAvailable)
            break;
        vesk::allowWideLanes(wide);
        std::uniform_real_distribution<double> uniform(c.lo, c.hi);
        for (int length = 0; length <= 67; ++length)
        {
            std::vector<double> in(static_cast<size_t>(length)), out(static_cast<size_t>(length));
            for (int i = 0; i < length; ++i)
                in[static_cast<size_t>(i)] = (random() % 4 == 0) ? specials[random() % std::size(specials)] : uniform(random);
            c.array(in.data(), out.data(), length);
            for (int i = 0; i < length; ++i)
            {
                const double x = in[static_cast<size_t>(i)];
                ASSERT_TRUE(sameValue(out[static_cast<size_t>(i)], c.scalar(x)))
                    << c.name << "(" << x << ") length " << length << " wide " << wide;
            }
        }
    }
    vesk::allowWideLanes(true);
}

TEST(FastMath, WideArrayFormsGiveTheBaselineBits)
{
    // The short forms the models use have no scalar twin to compare with; their wide and
    // baseline forms must agree bit for bit, awkward values and remainders included.
    if (! vesk::allowWideLanes(true))
        GTEST_SKIP() << "no AVX2 here: only the baseline forms run";
    using Array = void (*)(const double*, double*, int);
    const struct
    {
        const char* name;
        Array array;
        double lo, hi;
    } cases[] = {
        { "expm1ArrayShort", fm::expm1ArrayShort, -50.0, 50.0 },
        { "expNonPositiveArray", fm::expNonPositiveArray, -800.0, 0.0 },
        { "log1pArray", fm::log1pArray, -1.5, 1.0e3 },
    };
    const double specials[] = { 0.0, -0.0, notANumber, infinity, -infinity, 1.0e-310, -1.0e-310, -1.0, 41.0, -40.0, -700.0 };
    std::mt19937 random(23);
    for (const auto& c : cases)
    {
        std::uniform_real_distribution<double> uniform(c.lo, c.hi);
        for (int length : { 1, 3, 8, 31, 64, 67, 130 })
        {
            std::vector<double> in(static_cast<size_t>(length)), wide(in.size()), baseline(in.size());
            for (double& x : in)
                x = (random() % 5 == 0) ? specials[random() % std::size(specials)] : uniform(random);
            vesk::allowWideLanes(true);
            c.array(in.data(), wide.data(), length);
            vesk::allowWideLanes(false);
            c.array(in.data(), baseline.data(), length);
            EXPECT_EQ(std::memcmp(wide.data(), baseline.data(), in.size() * sizeof(double)), 0) << c.name << " length " << length;
        }
    }
    vesk::allowWideLanes(true);
}

namespace
{
/** The short exponential core as its parts define it: n rounded by roundToInteger, 2^n formed by
    powerOfTwo from n. */
double shortExpByItsParts(double x)
{
    namespace d = fm::detail;
    const double n = d::roundToInteger(x * d::log2e);
    const double r = (x - n * d::ln2Hi) - n * d::ln2Lo;
    return (1.0 + d::expm1ReducedShort(r)) * d::powerOfTwo(n);
}
} // namespace

TEST(FastMath, ScaledShortExpGivesTheClampedCoreOfEachProduct)
{
    // The gains' dB-to-linear conversion: each product x scale taken to -700 where steeper, then
    // the short core, bit for bit in one pass over the whole range of arguments, the awkward ones
    // next to vectorised lanes and every remainder of the lengths.
    const double bound = fm::detail::expShortLowest;
    ASSERT_EQ(bound, -700.0);
    for (double x : grid(-700.0, 700.0))
        ASSERT_TRUE(sameValue(fm::detail::expCoreShort(x), shortExpByItsParts(x))) << x;
    const double scale = vesk::dsp::dbToNeper;
    const double boundDb = bound / scale;
    const double specials[] = { 0.0, -0.0, notANumber, -notANumber, infinity, -infinity, -6000.0, 6.0, -1.0e300,
                                1.0e-310, -1.0e-310, -smallestSubnormal, -smallestNormal, boundDb,
                                std::nextafter(boundDb, 0.0), std::nextafter(boundDb, -infinity), -7000.0 };
    const struct
    {
        double scale, lo, hi;
    } cases[] = { { scale, -7000.0, 6.0 }, { 1.0, -800.0, 0.0 }, { -1.0, 0.0, 800.0 } };
    std::mt19937 random(31);
    const bool wideAvailable = vesk::allowWideLanes(true);
    for (bool wide : { false, true })
    for (const auto& c : cases)
    {
        if (wide && ! wideAvailable)
            break;
        std::uniform_real_distribution<double> uniform(c.lo, c.hi);
        for (int length = 0; length <= 67; ++length)
        {
            std::vector<double> in(static_cast<size_t>(length)), out(in.size());
            for (double& x : in)
                x = (random() % 3 == 0) ? specials[random() % std::size(specials)] : uniform(random);
            vesk::allowWideLanes(wide);
            vesk::runWidest<static_cast<void (*)(const double*, double, double*, int) noexcept>(
                fm::detail::expNonPositiveScaled)>(in.data(), c.scale, out.data(), length);
            for (int i = 0; i < length; ++i)
            {
                const double product = in[static_cast<size_t>(i)] * c.scale;
                const double expected = shortExpByItsParts(product < bound ? bound : product);
                ASSERT_TRUE(sameValue(out[static_cast<size_t>(i)], expected))
                    << in[static_cast<size_t>(i)] << " scale " << c.scale << " length " << length << " wide " << wide;
            }
        }
    }
    vesk::allowWideLanes(true);
}

TEST(FastMath, DomainChecksAcceptExactlyTheValuesTheirCoresGetRight)
{
    // An "all inside" answer lets the array forms skip their repair loops, so a value outside
    // a core's domain must never pass; the edges on both sides of each limit are in the table.
    struct Case
    {
        const char* check;
        bool (*allInside)(const double*, int);
        double x;
        bool inside;
    };
    const double belowMinusOne = std::nextafter(-1.0, -2.0), aboveMinusOne = std::nextafter(-1.0, 0.0);
    const Case cases[] = {
        { "log", fm::allInLogDomain, 1.0, true },              { "log", fm::allInLogDomain, smallestNormal, true },
        { "log", fm::allInLogDomain, 1.7e308, true },          { "log", fm::allInLogDomain, 1.0e-6, true },
        { "log", fm::allInLogDomain, 0.0, false },             { "log", fm::allInLogDomain, -0.0, false },
        { "log", fm::allInLogDomain, smallestSubnormal, false }, { "log", fm::allInLogDomain, 1.0e-310, false },
        { "log", fm::allInLogDomain, -1.0, false },            { "log", fm::allInLogDomain, -smallestNormal, false },
        { "log", fm::allInLogDomain, infinity, false },        { "log", fm::allInLogDomain, -infinity, false },
        { "log", fm::allInLogDomain, notANumber, false },

        { "expm1", fm::allInExpm1Domain, 41.0, true },         { "expm1", fm::allInExpm1Domain, std::nextafter(41.0, 42.0), false },
        { "expm1", fm::allInExpm1Domain, -40.0, true },        { "expm1", fm::allInExpm1Domain, std::nextafter(-40.0, -41.0), false },
        { "expm1", fm::allInExpm1Domain, 40.5, true },         { "expm1", fm::allInExpm1Domain, -40.5, false },
        { "expm1", fm::allInExpm1Domain, 0.0, true },          { "expm1", fm::allInExpm1Domain, -0.0, false },
        { "expm1", fm::allInExpm1Domain, 1.0e-310, true },     { "expm1", fm::allInExpm1Domain, -1.0e-310, true },
        { "expm1", fm::allInExpm1Domain, infinity, false },    { "expm1", fm::allInExpm1Domain, -infinity, false },
        { "expm1", fm::allInExpm1Domain, notANumber, false },  { "expm1", fm::allInExpm1Domain, -notANumber, false },

        { "log1p", fm::allInLog1pDomain, aboveMinusOne, true }, { "log1p", fm::allInLog1pDomain, -1.0, false },
        { "log1p", fm::allInLog1pDomain, belowMinusOne, false }, { "log1p", fm::allInLog1pDomain, -smallestNormal, true },
        { "log1p", fm::allInLog1pDomain, smallestNormal, true }, { "log1p", fm::allInLog1pDomain, 1.0e-310, false },
        { "log1p", fm::allInLog1pDomain, -1.0e-310, false },   { "log1p", fm::allInLog1pDomain, 0.0, false },
        { "log1p", fm::allInLog1pDomain, -0.0, false },        { "log1p", fm::allInLog1pDomain, 1.7e308, true },
        { "log1p", fm::allInLog1pDomain, infinity, false },    { "log1p", fm::allInLog1pDomain, -infinity, false },
        { "log1p", fm::allInLog1pDomain, notANumber, false },
    };
    for (const Case& c : cases)
    {
        // Surrounded by ordinary values, so the vectorised loop and its remainder both see it.
        const double run[5] = { 0.5, 2.0, c.x, 3.0, 4.0 };
        EXPECT_EQ(c.allInside(run, 5), c.inside) << c.check << " " << c.x;
        EXPECT_EQ(c.allInside(&run[2], 1), c.inside) << c.check << " " << c.x;
    }
}
