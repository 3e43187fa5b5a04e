/*
 * Keeps past input in one ring buffer per channel and reads it back behind a shared write
 * position, so a block takes delay() for each channel, then advance() once by the same count.
 */
#include "engine/MonitorDelay.h"

#include <algorithm>

namespace vesk
{

void MonitorDelay::prepare(int32_t maxDelaySamples)
{
    // The current sample needs a slot too: a longest delay of 4 takes 5 slots.
    const size_t length = static_cast<size_t>(std::max<int32_t>(0, maxDelaySamples)) + 1;
    for (auto& line : lines)
        line.assign(length, 0.0);
    writeIndex = 0;
}

void MonitorDelay::reset() noexcept
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0);
    writeIndex = 0;
}

void MonitorDelay::delay(int32_t channel, const double* in, int32_t stride, double* out, int32_t count,
                         int32_t delaySamples) noexcept
{
    std::vector<double>& line = lines[channel == 1 ? 1 : 0];
    const int32_t length = static_cast<int32_t>(line.size());
    // Before prepare() the lines are empty, so the input passes through undelayed.
    if (length < 1)
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = in[i * stride];
        return;
    }
    const int32_t d = std::min(std::max<int32_t>(0, delaySamples), length - 1);
    int32_t write = writeIndex;
    // With 5 slots, write 1 and d 3, the index -2 wraps to 3.
    int32_t read = write - d < 0 ? write - d + length : write - d;
    // Write before read: a delay of 0 reads the sample just written.
    for (int32_t i = 0; i < count; ++i)
    {
        line[static_cast<size_t>(write)] = in[i * stride];
        out[i] = line[static_cast<size_t>(read)];
        if (++write == length)
            write = 0;
        if (++read == length)
            read = 0;
    }
}

void MonitorDelay::advance(int32_t count) noexcept
{
    // prepare() gives both lines one length, so the first serves for both.
    const int32_t length = static_cast<int32_t>(lines[0].size());
    if (length > 0)
        writeIndex = (writeIndex + count) % length;
}

} // namespace vesk
