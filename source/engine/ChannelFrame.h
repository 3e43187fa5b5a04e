#pragma once
// The samples of one or two channels at one instant as one value, so that the sequential
// filters of a stereo chunk (allpass sections, shelves, DC blocker) run both channels in one
// SSE2 register. GCC does not pair such recurrences by itself (its cost model rejects it), so
// with GCC and Clang the two-channel frame is their vector type; other compilers get a plain
// struct with the same operations. A one-channel frame is a double.

#if defined(__GNUC__)
// Set-up and tear-down of a filter over frames, inlined wherever they run so that the filter's
// state stays in registers through the caller's loop (GCC's estimate leaves them out of line).
#define VESK_FRAME_STEP __attribute__((always_inline)) inline
#else
#define VESK_FRAME_STEP inline
#endif

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

namespace vesk
{

#if defined(__GNUC__)
typedef double ChannelPair __attribute__((vector_size(16)));

inline ChannelPair makePair(double first, double second) noexcept { return ChannelPair { first, second }; }
inline double pairLane(const ChannelPair& p, int lane) noexcept { return p[lane]; }
#else
struct ChannelPair
{
    double lane[2];
};

inline ChannelPair makePair(double first, double second) noexcept { return { { first, second } }; }
inline double pairLane(const ChannelPair& p, int lane) noexcept { return p.lane[lane]; }
inline ChannelPair operator+(ChannelPair a, ChannelPair b) noexcept { return makePair(a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]); }
inline ChannelPair operator-(ChannelPair a, ChannelPair b) noexcept { return makePair(a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]); }
inline ChannelPair operator*(ChannelPair a, ChannelPair b) noexcept { return makePair(a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]); }
#endif

/** Lane by lane x > y ? x : y and x < y ? x : y, as the scalar forms take their maxima and
    minima (y where they are unordered). SSE2's maximum and minimum are exactly these; GCC
    forms them from the vector conditional only now and then. */
inline ChannelPair pairMax(ChannelPair x, ChannelPair y) noexcept
{
#if defined(__SSE2__) && defined(__GNUC__)
    return ChannelPair(_mm_max_pd(__m128d(x), __m128d(y)));
#else
    const double a = pairLane(x, 0), b = pairLane(y, 0), c = pairLane(x, 1), d = pairLane(y, 1);
    return makePair(a > b ? a : b, c > d ? c : d);
#endif
}

inline ChannelPair pairMin(ChannelPair x, ChannelPair y) noexcept
{
#if defined(__SSE2__) && defined(__GNUC__)
    return ChannelPair(_mm_min_pd(__m128d(x), __m128d(y)));
#else
    const double a = pairLane(x, 0), b = pairLane(y, 0), c = pairLane(x, 1), d = pairLane(y, 1);
    return makePair(a < b ? a : b, c < d ? c : d);
#endif
}

#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define VESK_DOUBLE_QUADS 1
#endif
#endif

#if defined(VESK_DOUBLE_QUADS)
/** Four doubles in one value: one wide register, two SSE2 registers in the baseline. Moved in
    and out of memory by memcpy inside the loops, so that no function passes one by value. */
typedef double DoubleQuad __attribute__((vector_size(32)));

/** columns[k][r] = rows[r][k]: in-lane interleaves, then the halves exchanged. */
VESK_FRAME_STEP void transposeQuads(const DoubleQuad (&rows)[4], DoubleQuad (&columns)[4]) noexcept
{
    const DoubleQuad t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 2, 6);
    const DoubleQuad t1 = __builtin_shufflevector(rows[0], rows[1], 1, 5, 3, 7);
    const DoubleQuad t2 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 2, 6);
    const DoubleQuad t3 = __builtin_shufflevector(rows[2], rows[3], 1, 5, 3, 7);
    columns[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    columns[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    columns[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    columns[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}
#endif

/** The frame type of `channels` (1 or 2) channels and its loads and stores from interleaved
    samples: p[0] is channel 0, p[1] channel 1. */
template <int channels>
struct ChannelFrame;

template <>
struct ChannelFrame<1>
{
    using Type = double;
    static Type load(const double* p) noexcept { return p[0]; }
    static void store(double* p, Type v) noexcept { p[0] = v; }
    /** The frame of per-channel values, e.g. the same coefficient of each channel's filter. */
    static Type of(const double (&values)[1]) noexcept { return values[0]; }
    static double lane(Type v, int) noexcept { return v; }
    static Type broadcast(double v) noexcept { return v; }
};

template <>
struct ChannelFrame<2>
{
    using Type = ChannelPair;
    static Type load(const double* p) noexcept { return makePair(p[0], p[1]); }
    static void store(double* p, Type v) noexcept
    {
        p[0] = pairLane(v, 0);
        p[1] = pairLane(v, 1);
    }
    static Type of(const double (&values)[2]) noexcept { return makePair(values[0], values[1]); }
    static double lane(Type v, int c) noexcept { return pairLane(v, c); }
    static Type broadcast(double v) noexcept { return makePair(v, v); }
};

} // namespace vesk
