/*
 * Replaces global operator new and delete with malloc and free, counting a thread's allocations
 * while a ScopedAllocationCount is alive on it. The state is thread local, so threads don't
 * disturb each other's counts and no locking is needed.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// A depth rather than a flag, so an inner scope's end leaves the outer one counting.
thread_local int armed = 0;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size)
{
    if (armed > 0)
        ++allocations;
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (armed > 0)
        ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (armed > 0)
        ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vesk::test
{
// The tally is never reset: a scope opened at 5 reports 3 once it reaches 8.
ScopedAllocationCount::ScopedAllocationCount() : start(allocations) { ++armed; }
ScopedAllocationCount::~ScopedAllocationCount() { --armed; }
std::size_t ScopedAllocationCount::count() const { return allocations - start; }
} // namespace vesk::test
