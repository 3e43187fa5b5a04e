#pragma once
// A delay line per channel for what the engine lets the user listen to instead of its output:
// the key, delayed by the whole latency, or the input, delayed into line with the wet path.

#include <cstdint>
#include <vector>

namespace vesk
{

struct MonitorDelay
{
    /** Sizes both lines for delays up to maxDelaySamples and clears them. Allocates. */
    void prepare(int32_t maxDelaySamples);

    /** Clears the lines. */
    void reset() noexcept;

    /** out[i] = in[i * stride] as it was delaySamples samples earlier (0 gives in itself,
        delays are cut to the line), for one channel (0 or 1) of count samples from the current
        position, which does not move. */
    void delay(int32_t channel, const double* in, int32_t stride, double* out, int32_t count,
               int32_t delaySamples) noexcept;

    /** After the channels: moves the position on by count samples. */
    void advance(int32_t count) noexcept;

    std::vector<double> lines[2];
    int32_t writeIndex = 0;
};

} // namespace vesk
