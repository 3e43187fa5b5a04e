#pragma once
// The largest and smallest values of a block, shared by the detector, the models and the
// engine's meters. Four independent running extremes: the result does not depend on the order,
// and four chains are shorter than one.

#include "engine/ChannelFrame.h"
#include "engine/WideLanes.h"

#include <cstdint>
#include <cstring>

namespace vesk
{

/** The largest finite |x[i]| as its float bit pattern (non-finite samples count as 0). For a
    non-negative float the pattern grows with the value, and an integer maximum vectorises where
    a floating-point one does not. Signed: the patterns stay below 2^31, and signed comparisons
    are the ones SSE2 has. */
VESK_SHARED_LOOPS int32_t largestFiniteMagnitudeBits(const float* x, int32_t count) noexcept
{
    constexpr int32_t magnitudeMask = 0x7FFFFFFF;
    constexpr int32_t infinityBits = 0x7F800000;
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        bits &= magnitudeMask;
        bits = bits < infinityBits ? bits : 0;
        largest = bits > largest ? bits : largest;
    }
    return largest;
}

/** largestFiniteMagnitudeBits as the float it is. */
VESK_SHARED_LOOPS float largestFiniteMagnitude(const float* x, int32_t count) noexcept
{
    const int32_t largest = largestFiniteMagnitudeBits(x, count);
    float result;
    std::memcpy(&result, &largest, sizeof result);
    return result;
}

/** The largest of from and x[0..count) as taking each in turn with x > m ? x : m gives it (a
    NaN x is passed over). Four running maxima, value i + j to maximum j, two to a register
    (ChannelFrame.h's pairMax is exactly this comparison). */
VESK_SHARED_LOOPS double largestOf(const double* x, int32_t count, double from) noexcept
{
    int32_t i = 0;
    ChannelPair low = makePair(from, from), high = low;
    for (; i + 4 <= count; i += 4)
    {
        low = pairMax(makePair(x[i], x[i + 1]), low);
        high = pairMax(makePair(x[i + 2], x[i + 3]), high);
    }
    double l0 = pairLane(low, 0), l1 = pairLane(low, 1), l2 = pairLane(high, 0), l3 = pairLane(high, 1);
    for (; i < count; ++i)
        l0 = x[i] > l0 ? x[i] : l0;
    const double first = l1 > l0 ? l1 : l0;
    const double second = l3 > l2 ? l3 : l2;
    return second > first ? second : first;
}

/** True when every x[i] is +0 bit for bit (-0 and non-finite samples are not silence). */
VESK_SHARED_LOOPS bool allZeroBits(const float* x, int32_t count) noexcept
{
    uint32_t any = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        any |= bits;
    }
    return any == 0;
}

/** The smallest of from and x[0..count) as std::min takes them in turn (a NaN x is passed
    over); four running minima as in largestOf. */
VESK_SHARED_LOOPS double smallestOf(const double* x, int32_t count, double from) noexcept
{
    int32_t i = 0;
    ChannelPair low = makePair(from, from), high = low;
    for (; i + 4 <= count; i += 4)
    {
        low = pairMin(makePair(x[i], x[i + 1]), low);
        high = pairMin(makePair(x[i + 2], x[i + 3]), high);
    }
    double s0 = pairLane(low, 0), s1 = pairLane(low, 1), s2 = pairLane(high, 0), s3 = pairLane(high, 1);
    for (; i < count; ++i)
        s0 = x[i] < s0 ? x[i] : s0;
    const double first = s1 < s0 ? s1 : s0;
    const double second = s3 < s2 ? s3 : s2;
    return second < first ? second : first;
}

} // namespace vesk
