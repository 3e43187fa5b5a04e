#pragma once
// Keeps denormals out of a scope: sets flush-to-zero and denormals-are-zero on entry and restores
// the previous floating-point mode on exit. Uses the processor's control register directly, so
// the engine needs no framework for it.

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define VESK_DENORMAL_GUARD_SSE 1
#elif defined(__aarch64__)
#define VESK_DENORMAL_GUARD_ARM64 1
#endif

#include <cstdint>

namespace vesk
{

class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if VESK_DENORMAL_GUARD_SSE
        previous = _mm_getcsr();
        _mm_setcsr(static_cast<unsigned int>(previous) | flushToZero | denormalsAreZero);
#elif VESK_DENORMAL_GUARD_ARM64
        uint64_t fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        previous = fpcr;
        fpcr |= (uint64_t(1) << 24); // FZ
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }

    ~ScopedFlushDenormals()
    {
#if VESK_DENORMAL_GUARD_SSE
        _mm_setcsr(static_cast<unsigned int>(previous));
#elif VESK_DENORMAL_GUARD_ARM64
        __asm__ __volatile__("msr fpcr, %0" : : "r"(previous));
#endif
    }

    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if VESK_DENORMAL_GUARD_SSE
    static constexpr unsigned int flushToZero = 0x8000;     // MXCSR bit 15
    static constexpr unsigned int denormalsAreZero = 0x0040; // MXCSR bit 6
#endif
    uint64_t previous = 0;
};

} // namespace vesk
