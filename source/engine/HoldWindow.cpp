#include "engine/HoldWindow.h"

#include "engine/DspMath.h"

namespace vesk
{
namespace
{
// The longest window is 500 ms hold plus 20 ms lookahead; a window of w samples never holds
// more than w + 1 candidates, and the 4 spare slots keep the capacity above that.
constexpr double maxHoldSeconds = 0.5;
constexpr double maxLookaheadSeconds = 0.02;
constexpr int32_t spareSlots = 4;
} // namespace

void HoldWindow::prepare(double sampleRate)
{
    // A rate that is not a positive number leaves only the spare slots instead of a wild size.
    const double rate = sampleRate > 0.0 && sampleRate < 1.0e7 ? sampleRate : 0.0;
    const int32_t n = dsp::roundSamples(rate * maxHoldSeconds) + dsp::roundSamples(rate * maxLookaheadSeconds) + spareSlots;
    values.assign(static_cast<size_t>(n), 0.0);
    stamps.assign(static_cast<size_t>(n), 0);
    reset();
}

void HoldWindow::reset() noexcept
{
    head = 0;
    count = 0;
    clock = 0;
}

double HoldWindow::push(double levelDb, int spanSamples) noexcept
{
    const int32_t n = capacity();
    if (spanSamples < 1 || n < 1)
    {
        count = 0;
        ++clock;
        return levelDb;
    }

    // Candidates not above the new level can never be the maximum again; equal ones are
    // replaced so the newer stamp keeps the level up for the full span.
    while (count >= 1)
    {
        int32_t back = head + count - 1;
        if (back >= n)
            back -= n;
        if (! (levelDb >= values[static_cast<size_t>(back)]))
            break;
        --count;
    }

    if (count == n)
    {
        if (++head == n)
            head = 0;
        --count;
    }

    int32_t slot = head + count;
    if (slot >= n)
        slot -= n;
    values[static_cast<size_t>(slot)] = levelDb;
    stamps[static_cast<size_t>(slot)] = clock;
    ++count;

    const int64_t oldest = clock - spanSamples;
    while (stamps[static_cast<size_t>(head)] < oldest)
    {
        if (++head == n)
            head = 0;
        --count;
    }

    ++clock;
    return values[static_cast<size_t>(head)];
}

void HoldWindow::pushBlock(double* levels, int samples, int spanSamples) noexcept
{
    if (samples < 1)
        return;
    if (spanSamples < 1)
    {
        // What push does for each of these samples: the window stays empty.
        count = 0;
        clock += samples;
        return;
    }
    for (int i = 0; i < samples; ++i)
        levels[i] = push(levels[i], spanSamples);
}

bool HoldWindow::atRest(double levelDb, int spanSamples) const noexcept
{
    if (spanSamples < 1 || capacity() < 1)
        return count == 0;
    return count == 1 && values[static_cast<size_t>(head)] == levelDb;
}

void HoldWindow::skipRest(int samples, int spanSamples) noexcept
{
    if (samples < 1)
        return;
    clock += samples;
    // Each push replaced the one candidate by an equal one with the newest stamp.
    if (spanSamples >= 1 && count == 1)
        stamps[static_cast<size_t>(head)] = clock - 1;
}

} // namespace vesk
