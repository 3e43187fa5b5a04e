// The release stage on its own: plain decay, the pull of a lagging memory, memory tracking and
// how configuration treats the memories.

#include "engine/ReleaseStage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk
{
namespace
{
struct StageCase
{
    double sampleRate;
    double releaseTime, fastTime, fastTrackTime, slowTime, slowTrackTime;
};

const StageCase stageCases[] = {
    { 44100.0, 0.12, 0.0, 0.0, 0.0, 0.0 },
    { 48000.0, 0.2, 0.1, 0.4, 0.0, 0.0 },
    { 96000.0, 0.3525, 0.0428, 0.619, 0.0, 0.0 },
    { 44100.0, 0.5, 0.22725, 0.909, 0.22725, 2.2725 },
};

TEST(ReleaseStage, WithoutMemoryTheReleaseIsAPlainExponential)
{
    for (const StageCase& c : stageCases)
    {
        ReleaseStage stage;
        stage.configureRelease(c.sampleRate, c.releaseTime, 0.0, 0.0, 0.0, 0.0);
        double value = 20.0;
        const int samples = static_cast<int>(c.releaseTime * c.sampleRate);
        for (int n = 0; n < samples; ++n)
            value = stage.releaseStep(value);
        // After one time constant the value has fallen to 1/e, to within a sample's worth.
        EXPECT_NEAR(value / 20.0, std::exp(-1.0), 1.0 / (c.releaseTime * c.sampleRate)) << c.releaseTime;
        EXPECT_EQ(stage.fastMemory, 0.0);
        EXPECT_EQ(stage.slowMemory, 0.0);
    }
}

TEST(ReleaseStage, ALaggingMemoryPullsTheReleaseDownAtItsRate)
{
    // With both memories caught up the step is the plain decay; every dB of lag behind the
    // value removes period / memoryTime dB more in that step.
    for (const StageCase& c : stageCases)
    {
        const double period = 1.0 / c.sampleRate;
        const double decay = std::exp(-period / c.releaseTime);
        const double value = 12.0;

        ReleaseStage caughtUp;
        caughtUp.configureRelease(c.sampleRate, c.releaseTime, c.fastTime, c.fastTrackTime, c.slowTime, c.slowTrackTime);
        caughtUp.setMemories(value);
        EXPECT_NEAR(caughtUp.releaseStep(value), value * decay, 1.0e-12);

        ReleaseStage lagging;
        lagging.configureRelease(c.sampleRate, c.releaseTime, c.fastTime, c.fastTrackTime, c.slowTime, c.slowTrackTime);
        const double memory = 3.0;
        lagging.setMemories(memory);
        const double pull = (value * decay - lagging.releaseStep(value)) / (value - memory);
        const double expectedPull = (c.fastTime > 0.0 ? period / c.fastTime : 0.0)
                                    + (c.slowTime > 0.0 ? period / c.slowTime : 0.0);
        EXPECT_NEAR(pull, expectedPull, 1.0e-12 * std::max(1.0, expectedPull)) << c.releaseTime;

        // The memories moved toward the value at their tracking rates.
        if (c.fastTime > 0.0)
        {
            EXPECT_NEAR(lagging.fastMemory, memory + (value - memory) * period / c.fastTrackTime, 1.0e-12);
        }
        if (c.slowTime > 0.0)
        {
            EXPECT_NEAR(lagging.slowMemory, memory + (value - memory) * period / c.slowTrackTime, 1.0e-12);
        }
    }
}

TEST(ReleaseStage, MemoriesFollowARisingValueWithTheirTrackingTimes)
{
    const StageCase& c = stageCases[3];
    ReleaseStage stage;
    stage.configureRelease(c.sampleRate, c.releaseTime, c.fastTime, c.fastTrackTime, c.slowTime, c.slowTrackTime);
    const int samples = static_cast<int>(std::lround(c.fastTrackTime * c.sampleRate));
    for (int n = 0; n < samples; ++n)
        stage.trackAttack(10.0);
    // Discrete one-pole with rate period / trackTime: (1 - rate)^n of the distance remains.
    const double fastRate = 1.0 / (c.fastTrackTime * c.sampleRate);
    const double slowRate = 1.0 / (c.slowTrackTime * c.sampleRate);
    EXPECT_NEAR(stage.fastMemory, 10.0 * (1.0 - std::pow(1.0 - fastRate, samples)), 1.0e-9);
    EXPECT_NEAR(stage.slowMemory, 10.0 * (1.0 - std::pow(1.0 - slowRate, samples)), 1.0e-9);
    EXPECT_NEAR(stage.fastMemory, 10.0 * (1.0 - std::exp(-1.0)), 1.0e-3);
    EXPECT_DOUBLE_EQ(stage.largestMemory(), stage.fastMemory);
}

TEST(ReleaseStage, ReconfigurationKeepsEnabledMemoriesAndClearsDisabledOnes)
{
    ReleaseStage stage;
    stage.configureRelease(44100.0, 0.5, 0.2, 0.9, 0.2, 2.0);
    stage.setMemories(4.0);
    stage.configureRelease(44100.0, 0.3, 0.1, 0.5, 0.0, 0.0);
    EXPECT_EQ(stage.fastMemory, 4.0);
    EXPECT_EQ(stage.slowMemory, 0.0);
    stage.setMemories(2.0);
    EXPECT_EQ(stage.slowMemory, 0.0);  // a disabled memory stays empty
    stage.configureRelease(44100.0, 0.3, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(stage.fastMemory, 0.0);
}

TEST(ReleaseStage, AStrongPullNeverDrivesTheValueNegative)
{
    ReleaseStage stage;
    // A 10 us fast memory far behind the value removes more than the value in one step.
    stage.configureRelease(44100.0, 2.5, 1.0e-5, 0.01, 0.0, 0.0);
    stage.setMemories(0.0);
    EXPECT_EQ(stage.releaseStep(30.0), 0.0);
    // Out-of-range times (0, negative) leave finite coefficients.
    stage.configureRelease(44100.0, 0.0, 1.0e-9, 0.0, 1.0e-9, -1.0);
    EXPECT_TRUE(std::isfinite(stage.releaseStep(10.0)));
    EXPECT_TRUE(std::isfinite(stage.fastMemory));
}

} // namespace
} // namespace vesk
