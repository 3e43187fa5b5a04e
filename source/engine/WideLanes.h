#pragma once
// The engine's optional wide forms: a few loops have a second form for x86-64 processors with
// AVX2 (four doubles or eight floats to a register), compiled for that instruction set alone
// and chosen at run time. Each gives the same results bit for bit as its baseline form (the
// same operations lane by lane, no fused multiply-add); only the speed differs.

#if defined(__GNUC__)
// A loop that a wide form shares with the baseline one is inlined into each, so that it is
// vectorised for each instruction set.
#define VESK_SHARED_LOOPS __attribute__((always_inline)) inline
#else
#define VESK_SHARED_LOOPS inline
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define VESK_WIDE_LANES 1
#define VESK_WIDE_TARGET __attribute__((target("avx2")))
#endif

#include <atomic>
#include <utility>

namespace vesk
{
namespace detail
{
/** Whether the wide forms run; set at load time from the processor, and by allowWideLanes. */
extern std::atomic<bool> wideLanesActive;
} // namespace detail

/** True when the wide forms run: the processor has AVX2 and they are allowed. Inline, as the
    chunk's loops ask it many times per chunk. */
inline bool wideLanesInUse() noexcept
{
    return detail::wideLanesActive.load(std::memory_order_relaxed);
}

/** Allows or forbids the wide forms (allowed by default), so that tests can compare the two
    forms; returns wideLanesInUse() afterwards. */
bool allowWideLanes(bool allowed) noexcept;

#if defined(VESK_WIDE_LANES)
namespace detail
{
template <auto loop, typename Loop = decltype(loop)>
struct WideForm;

/** loop compiled for AVX2: its body (a VESK_SHARED_LOOPS function) is inlined here and
    vectorised for the wide registers. The parameters are the loop's own, so that values stay
    values (a reference to a scalar could alias the arrays the loop writes). */
template <auto loop, typename Result, typename... Params>
struct WideForm<loop, Result (*)(Params...) noexcept>
{
    VESK_WIDE_TARGET static Result run(Params... params) noexcept { return loop(params...); }
};
} // namespace detail
#endif

/** Runs loop, a VESK_SHARED_LOOPS function, in its wide form while the wide forms are in use
    and in its baseline form otherwise, with the same arguments and the same results. The one
    place the choice is made: a loop only has to be written once for both. */
template <auto loop, typename... Args>
VESK_SHARED_LOOPS decltype(auto) runWidest(Args&&... args) noexcept
{
#if defined(VESK_WIDE_LANES)
    if (wideLanesInUse())
        return detail::WideForm<loop>::run(std::forward<Args>(args)...);
#endif
    return loop(std::forward<Args>(args)...);
}

} // namespace vesk
