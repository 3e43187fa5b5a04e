// The message-thread latency pieces on their own: the lookahead debounce, the quality-to-factor
// mapping and the latency figure, the last checked against the engine that has applied the
// same settings.

#include "engine/DynamicsEngine.h"
#include "processor/LatencyUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vesk
{
namespace
{

struct Tick
{
    float controlMs;
    bool force;
    float expectedMs; // what the tick hands the engine
};

/** Runs ticks the way the processor does: each result becomes the published value. */
void runTicks(const char* name, const std::vector<Tick>& ticks)
{
    LookaheadDebounce debounce; // settled on 0 ms, as after construction with the default
    float published = 0.0f;
    int index = 0;
    for (const auto& tick : ticks)
    {
        published = debounce.update(tick.controlMs, published, tick.force);
        EXPECT_EQ(published, tick.expectedMs) << name << ", tick " << index;
        ++index;
    }
}

TEST(LookaheadDebounce, AcceptsAValueOnlyAfterSixQuietTicks)
{
    // The tick that sees the move restarts the count; six unchanged ticks after it settle it.
    runTicks("one move", { { 5, false, 0 }, { 5, false, 0 }, { 5, false, 0 }, { 5, false, 0 },
                           { 5, false, 0 }, { 5, false, 0 }, { 5, false, 5 }, { 5, false, 5 } });
    runTicks("a second move restarts the count",
             { { 5, false, 0 }, { 5, false, 0 }, { 5, false, 0 }, { 8, false, 0 }, { 8, false, 0 }, { 8, false, 0 },
               { 8, false, 0 }, { 8, false, 0 }, { 8, false, 0 }, { 8, false, 8 } });
    runTicks("force takes the value at once and counts as settled",
             { { 5, false, 0 }, { 7, true, 7 }, { 7, false, 7 }, { 7, false, 7 } });
    runTicks("moves below the tolerance do not count",
             { { 0.00005f, false, 0.00005f }, { 0.00009f, false, 0.00009f } });
    runTicks("moving back before settling keeps the old value and then settles on it",
             { { 5, false, 0 }, { 0, false, 0 }, { 0, false, 0 }, { 0, false, 0 }, { 0, false, 0 }, { 0, false, 0 },
               { 0, false, 0 }, { 0, false, 0 }, { 2, false, 0 } });
}

TEST(OversamplingFactor, FollowsTheRoundedQualityStep)
{
    const std::pair<float, int32_t> cases[] = {
        { -1.0f, 1 }, { 0.0f, 1 }, { 0.4f, 1 }, { 0.5f, 1 }, // halves round to the even step
        { 0.6f, 2 }, { 1.0f, 2 }, { 1.5f, 4 }, { 2.0f, 4 }, { 2.5f, 4 }, { 3.0f, 4 }, { 7.0f, 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(oversamplingFactorFor(c.first), c.second) << "quality " << c.first;
}

TEST(LatencyFigure, EqualsWhatThePreparedEngineReports)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (int32_t factor : { 1, 2, 4 })
            for (float lookaheadMs : { 0.0f, 0.5f, 5.0f, 12.3f, 20.0f })
            {
                EngineSettings settings;
                settings.oversamplingFactor = factor;
                settings.lookaheadMs = lookaheadMs;
                DynamicsEngine engine;
                engine.setSettings(settings);
                engine.prepare(rate);
                EXPECT_EQ(latencySamplesFor(factor, lookaheadMs, rate), engine.latencySamples())
                    << rate << " Hz, factor " << factor << ", lookahead " << lookaheadMs << " ms";
            }
}

TEST(LatencyFigure, LookaheadIsClampedAndRoundedHalfAwayFromZero)
{
    struct Case
    {
        float lookaheadMs;
        double rate;
        int32_t samples;
    };
    const Case cases[] = {
        { 5.0f, 48000.0, 240 },
        { 25.0f, 48000.0, 960 },   // limited to 20 ms
        { -3.0f, 48000.0, 0 },
        { 0.5f, 1000.0, 1 },       // 0.5 samples rounds up
        { 1.5f, 1000.0, 2 },
        { 2.5f, 1000.0, 3 },       // not to the even neighbour
    };
    for (const auto& c : cases)
        EXPECT_EQ(latencySamplesFor(1, c.lookaheadMs, c.rate), c.samples) << c.lookaheadMs << " ms at " << c.rate;
}

} // namespace
} // namespace vesk
