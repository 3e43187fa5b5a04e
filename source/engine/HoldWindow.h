#pragma once
// Sliding maximum over the detector levels, as a monotonic double-ended queue on a fixed ring.

#include <cstdint>
#include <vector>

namespace vesk
{

struct HoldWindow
{
    /** Allocates the ring for 500 ms of hold plus 20 ms of lookahead at this rate (Hz) and
        empties it. The only function that allocates. */
    void prepare(double sampleRate);

    /** Empties the window and sets the sample clock to 0. */
    void reset() noexcept;

    /** Takes one level (dB) and returns the maximum of the last spanSamples + 1 levels, this one
        included. spanSamples < 1 returns the level itself and empties the window. Advances the
        sample clock by one in every case. */
    double push(double levelDb, int spanSamples) noexcept;

    /** push for a run of levels, in place: levels[i] becomes the window maximum at sample i.
        With spanSamples < 1 the levels stay as they are and only the clock moves. */
    void pushBlock(double* levels, int samples, int spanSamples) noexcept;

    /** True when pushing levelDb again leaves the window as it is but for the clock and the
        stamp of its one candidate, levelDb: a window that has seen nothing else for its span. */
    bool atRest(double levelDb, int spanSamples) const noexcept;

    /** pushBlock of `samples` copies of the level atRest was true for, without the levels. */
    void skipRest(int samples, int spanSamples) noexcept;

    /** Ring capacity N in candidates. */
    int32_t capacity() const noexcept { return static_cast<int32_t>(values.size()); }

    std::vector<double> values;   // candidate maxima, decreasing from front to back
    std::vector<int64_t> stamps;  // sample clock of each candidate
    int32_t head = 0;
    int32_t count = 0;
    int64_t clock = 0;
};

} // namespace vesk
