#include "engine/WideLanes.h"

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

// Decided once at load time, so the audio thread only reads one flag.
const bool available = processorHasAvx2();
} // namespace

std::atomic<bool> detail::wideLanesActive { available };

bool allowWideLanes(bool allowed) noexcept
{
    detail::wideLanesActive.store(allowed && available, std::memory_order_relaxed);
    return wideLanesInUse();
}

} // namespace vesk
