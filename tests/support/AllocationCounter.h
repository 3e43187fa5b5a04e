#pragma once
// Counts heap allocations made by the current thread while a ScopedAllocationCount is alive.
// The global operator new replacement lives in AllocationCounter.cpp of the test executable.

#include <cstddef>

namespace vesk::test
{

struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    std::size_t count() const;

private:
    std::size_t start;
};

} // namespace vesk::test
