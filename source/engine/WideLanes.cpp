#include "engine/WideLanes.h"

#include <atomic>

namespace vesk
{
namespace
{
bool processorHasAvx2() noexcept
{
#if defined(VESK_WIDE_LANES)
    // Also checks that the operating system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Decided once at load time, so the audio thread only reads two flags.
const bool available = processorHasAvx2();
std::atomic<bool> allowedFlag { true };
} // namespace

bool wideLanesInUse() noexcept
{
    return available && allowedFlag.load(std::memory_order_relaxed);
}

bool allowWideLanes(bool allowed) noexcept
{
    allowedFlag.store(allowed, std::memory_order_relaxed);
    return wideLanesInUse();
}

} // namespace vesk
