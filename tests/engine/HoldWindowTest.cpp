#include "engine/HoldWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using vesk::HoldWindow;

// At 100 Hz the ring holds 50 + 2 + 4 = 56 candidates: small enough to overrun on purpose.
constexpr double smallRate = 100.0;
constexpr int smallCapacity = 56;

/** Random levels with ties, long falling ramps (the case that fills the ring) and flat runs. */
std::vector<double> awkwardLevels(int length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-90.0, 10.0);
    std::uniform_int_distribution<int> coarse(-6, 0);
    std::uniform_int_distribution<int> kind(0, 3);
    std::vector<double> levels;
    while (static_cast<int>(levels.size()) < length)
    {
        const int k = kind(random);
        for (int i = 0; i < 150; ++i)
        {
            switch (k)
            {
                case 0: levels.push_back(uniform(random)); break;
                case 1: levels.push_back(6.0 * coarse(random)); break;    // many equal values
                case 2: levels.push_back(10.0 - 0.5 * i); break;          // strictly falling
                default: levels.push_back(-20.0); break;                   // flat
            }
        }
    }
    levels.resize(static_cast<size_t>(length));
    return levels;
}

double bruteForceMax(const std::vector<double>& levels, int64_t first, int64_t last)
{
    double m = levels[static_cast<size_t>(last)];
    for (int64_t t = first; t < last; ++t)
        m = std::max(m, levels[static_cast<size_t>(t)]);
    return m;
}

TEST(HoldWindow, CapacityCoversHalfASecondPlusTwentyMilliseconds)
{
    struct Case { double rate; int capacity; };
    const Case cases[] = { { 100.0, smallCapacity }, { 44100.0, 22050 + 882 + 4 }, { 48000.0, 24000 + 960 + 4 },
                           { 22050.0, 11025 + 441 + 4 } };
    for (const auto& c : cases)
    {
        HoldWindow w;
        w.prepare(c.rate);
        EXPECT_EQ(w.capacity(), c.capacity) << c.rate;
    }
}

TEST(HoldWindow, SpanBelowOnePassesLevelsAndEmptiesTheWindow)
{
    HoldWindow w;
    w.prepare(48000.0);
    const auto levels = awkwardLevels(600, 7);
    for (int span : { 0, -1, -1000 })
    {
        for (double level : levels)
            ASSERT_EQ(w.push(level, span), level);
    }
    EXPECT_EQ(w.clock, 3 * 600); // the sample clock runs in every case

    // A span of 0 forgets the loud past: the next windowed push starts from scratch.
    w.push(0.0, 100);
    EXPECT_EQ(w.push(-50.0, 0), -50.0);
    EXPECT_EQ(w.push(-60.0, 100), -60.0);
}

TEST(HoldWindow, OneSamplePeakHoldsForSpanPlusOneSamples)
{
    constexpr double rate = 48000.0;
    HoldWindow w;
    w.prepare(rate);
    const int longest = 24000 + 960; // 500 ms hold plus 20 ms lookahead
    for (int span : { 1, 2, 480, longest })
    {
        SCOPED_TRACE(testing::Message() << "span " << span);
        w.reset();
        const int peakAt = 100;
        for (int t = 0; t < peakAt + span + 50; ++t)
        {
            const double out = w.push(t == peakAt ? 0.0 : -60.0, span);
            const bool held = t >= peakAt && t <= peakAt + span;
            ASSERT_EQ(out, held ? 0.0 : -60.0) << "sample " << t;
        }
    }
}

TEST(HoldWindow, MatchesBruteForceMaximumForFixedSpans)
{
    const auto levels = awkwardLevels(4000, 99);
    // Up to capacity - 1 the window is exact. Beyond it a full ring drops its oldest candidate,
    // which is never one of the last `capacity` levels: the result is then bounded by the
    // maxima over the last `capacity` and the last span + 1 levels.
    for (int span : { 1, 2, 3, 17, 50, 51, 52, smallCapacity - 2, smallCapacity - 1, smallCapacity, smallCapacity + 1, 200 })
    {
        SCOPED_TRACE(testing::Message() << "span " << span);
        HoldWindow w;
        w.prepare(smallRate);
        for (int64_t t = 0; t < static_cast<int64_t>(levels.size()); ++t)
        {
            const double out = w.push(levels[static_cast<size_t>(t)], span);
            const double full = bruteForceMax(levels, std::max<int64_t>(0, t - span), t);
            if (span < smallCapacity)
            {
                ASSERT_EQ(out, full) << "sample " << t;
            }
            else
            {
                ASSERT_LE(out, full) << "sample " << t;
                ASSERT_GE(out, bruteForceMax(levels, std::max<int64_t>(0, t - smallCapacity + 1), t)) << "sample " << t;
            }
        }
    }
}

TEST(HoldWindow, EqualLevelsDoNotCrowdOutAnEarlierPeak)
{
    // Equal levels replace each other, so a long flat run takes one slot and a span longer
    // than the ring still holds the peak before it for the whole span.
    HoldWindow w;
    w.prepare(smallRate);
    const int span = 4 * smallCapacity;
    for (int t = 0; t < span + 100; ++t)
        ASSERT_EQ(w.push(t == 0 ? 0.0 : -20.0, span), t <= span ? 0.0 : -20.0) << "sample " << t;
}

TEST(HoldWindow, MatchesBruteForceWhenTheSpanChanges)
{
    // A window that shrinks is exact at once; one that grows cannot recall what it already
    // dropped, so it reaches back at most to the oldest start any earlier push allowed; a span
    // below 1 empties it. With a 48 kHz ring nothing is lost to capacity.
    const auto levels = awkwardLevels(20000, 5);
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> spanOf(-2, 400);
    std::uniform_int_distribution<int> runOf(1, 300);

    HoldWindow w;
    w.prepare(48000.0);
    int64_t earliest = 0;
    int span = 0;
    int runLeft = 0;
    for (int64_t t = 0; t < static_cast<int64_t>(levels.size()); ++t)
    {
        if (runLeft-- <= 0)
        {
            span = spanOf(random);
            runLeft = runOf(random);
        }
        const double level = levels[static_cast<size_t>(t)];
        double expected = level;
        if (span < 1)
        {
            earliest = t + 1;
        }
        else
        {
            earliest = std::max(earliest, t - span);
            expected = bruteForceMax(levels, earliest, t);
        }
        ASSERT_EQ(w.push(level, span), expected) << "sample " << t << " span " << span;
    }
}

TEST(HoldWindow, ResetForgetsHeldLevelsAndRestartsTheClock)
{
    HoldWindow w;
    w.prepare(48000.0);
    for (int t = 0; t < 100; ++t)
        w.push(t == 50 ? 6.0 : -40.0, 1000);
    w.reset();
    EXPECT_EQ(w.clock, 0);
    EXPECT_EQ(w.push(-40.0, 1000), -40.0);

    HoldWindow unprepared; // no ring: passes levels through instead of failing
    EXPECT_EQ(unprepared.push(-3.0, 10), -3.0);
}

} // namespace
