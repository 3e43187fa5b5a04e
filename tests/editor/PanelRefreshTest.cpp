// The panel's time-driven side measured as time series: meter ballistics, peak and readout holds,
// the key-level history, the resize settle, and which regions each update asks to repaint.

#include "editor/PanelTestSupport.h"
#include "support/AllocationCounter.h"

#include <cmath>

namespace vesk
{
namespace
{
using testing::PanelFixture;
using testing::PanelMouse;
using testing::RepaintLog;

constexpr float silence = -100.0f;
constexpr float frame = 0.033333335f; // 1/30 s as the panel counts it

void feedLevels(CompPanel& panel, float levelDb, float grDb, float seconds)
{
    panel.updateMeters(levelDb, levelDb, levelDb, levelDb, grDb, seconds);
}

TEST_F(PanelFixture, MeterRisesAtOnceFallsAt42DbPerSecondAndHoldsItsPeakFor45Ticks)
{
    feedLevels(panel, -6.0f, 0.0f, frame);
    for (const auto& meter : panel.meters)
    {
        EXPECT_FLOAT_EQ(meter.level, -6.0f);
        EXPECT_FLOAT_EQ(meter.peak, -6.0f);
    }
    EXPECT_FLOAT_EQ(panel.inputHeldDb, -6.0f);

    // One second of silence at 60 frames per second: 42 dB down.
    for (int i = 0; i < 60; ++i)
        feedLevels(panel, silence, 0.0f, 1.0f / 60.0f);
    for (const auto& meter : panel.meters)
        EXPECT_NEAR(meter.level, -48.0f, 1e-3f);

    // The timer counts from the first tick with the level below the peak.
    CompPanel held;
    feedLevels(held, -6.0f, 0.0f, frame);
    for (int tick = 1; tick <= 46; ++tick)
    {
        feedLevels(held, silence, 0.0f, frame);
        held.timerCallback();
        const float level = held.meters[0].level;
        ASSERT_NEAR(level, -6.0f - 1.4f * (float) tick, 1e-3f) << tick;
        if (tick <= 45)
        {
            ASSERT_FLOAT_EQ(held.meters[0].peak, -6.0f) << "tick " << tick;
        }
        else
        {
            EXPECT_FLOAT_EQ(held.meters[0].peak, level);
            EXPECT_EQ(held.meters[0].peakTicks, 0);
        }
    }
}

TEST_F(PanelFixture, GainReductionRisesAtOnceAndItsDisplayAndPeakFollowSlowly)
{
    feedLevels(panel, silence, 10.0f, frame);
    EXPECT_FLOAT_EQ(panel.grFast, 10.0f);
    EXPECT_NEAR(panel.grSlow, 10.0f * (1.0f - 0.55f), 1e-4f);
    EXPECT_FLOAT_EQ(panel.grPeak, 10.0f);

    // Release: grFast decays by 0.65 per frame, the peak marker falls no faster than 2.4 dB/s.
    feedLevels(panel, silence, 0.0f, frame);
    EXPECT_NEAR(panel.grFast, 10.0f * 0.65f, 1e-4f);
    float previousPeak = panel.grPeak;
    for (int i = 1; i < 30; ++i)
    {
        feedLevels(panel, silence, 0.0f, frame);
        EXPECT_LE(previousPeak - panel.grPeak, 2.4f * frame + 1e-5f);
        EXPECT_GE(panel.grPeak, panel.grFast);
        previousPeak = panel.grPeak;
    }
    EXPECT_NEAR(panel.grPeak, 10.0f - 2.4f, 1e-3f); // after one second

    // The smoothing follows time, not the tick count: two half frames equal one frame.
    CompPanel halves;
    feedLevels(halves, silence, 10.0f, frame / 2.0f);
    feedLevels(halves, silence, 10.0f, frame / 2.0f);
    EXPECT_NEAR(halves.grSlow, 4.5f, 1e-4f);

    // At the editor's real pace (a tick per half frame on a 60 Hz screen) the peak marker falls
    // 2.4 dB per second too, not per tick.
    feedLevels(halves, silence, 0.0f, frame / 2.0f);
    const float start = halves.grPeak;
    for (int i = 1; i < 60; ++i)
    {
        const float before = halves.grPeak;
        feedLevels(halves, silence, 0.0f, frame / 2.0f);
        ASSERT_NEAR(before - halves.grPeak, 2.4f * frame / 2.0f, 1e-4f) << "tick " << i;
    }
    EXPECT_NEAR(start - halves.grPeak, 2.4f * 59.0f * frame / 2.0f, 1e-3f);
}

TEST_F(PanelFixture, HeldLevelKeepsTheLoudestForOneSecond)
{
    feedLevels(panel, -6.0f, 0.0f, 0.125f);
    for (int i = 1; i <= 8; ++i) // exactly 1 s in binary-exact steps: not yet past it
    {
        feedLevels(panel, -20.0f, 0.0f, 0.125f);
        ASSERT_FLOAT_EQ(panel.inputHeldDb, -6.0f) << i;
        ASSERT_FLOAT_EQ(panel.outputHeldDb, -6.0f) << i;
    }
    feedLevels(panel, -20.0f, 0.0f, 0.125f);
    EXPECT_FLOAT_EQ(panel.inputHeldDb, -20.0f);
    EXPECT_FLOAT_EQ(panel.outputHeldDb, -20.0f);

    // Only a louder input replaces it early; the two channels count as one.
    panel.updateMeters(-30.0f, -3.0f, -20.0f, -20.0f, 0.0f, 0.125f);
    EXPECT_FLOAT_EQ(panel.inputHeldDb, -3.0f);
}

TEST_F(PanelFixture, EachHistoryPushOfTenMillisecondsWritesExactlyOnePoint)
{
    for (int i = 0; i < 2000; ++i)
    {
        const int before = panel.keyHistoryWrite;
        const float level = -60.0f + (float) (i % 50);
        panel.pushKeyLevel(level, 0.01f);
        ASSERT_EQ(panel.keyHistoryWrite, (before + 1) % 800) << "push " << i;
        ASSERT_FLOAT_EQ(panel.keyHistory[(size_t) before], level) << "push " << i;
    }
    // Shorter pushes gather their maximum into one point.
    CompPanel fine;
    fine.pushKeyLevel(-30.0f, 0.005f);
    EXPECT_EQ(fine.keyHistoryWrite, 0);
    fine.pushKeyLevel(-40.0f, 0.005f);
    EXPECT_EQ(fine.keyHistoryWrite, 1);
    EXPECT_FLOAT_EQ(fine.keyHistory[0], -30.0f);
    EXPECT_FLOAT_EQ(fine.keyPendingMax, silence);
}

TEST_F(PanelFixture, HeldKeyReadoutKeepsItsLoudestPointForOneSecond)
{
    panel.pushKeyLevel(-10.0f, 0.01f);
    for (int i = 1; i <= 99; ++i)
    {
        panel.pushKeyLevel(-30.0f, 0.01f);
        ASSERT_FLOAT_EQ(panel.keyHeldDb, -10.0f) << i;
    }
    panel.pushKeyLevel(-30.0f, 0.01f);
    panel.pushKeyLevel(-30.0f, 0.01f);
    EXPECT_FLOAT_EQ(panel.keyHeldDb, -30.0f);
}

TEST_F(PanelFixture, WithTheDrawerClosedHistoryChangesButNothingIsMarkedOrRepainted)
{
    RepaintLog log(panel);
    for (int i = 0; i < 50; ++i)
        panel.pushKeyLevel(-20.0f + (float) i, 0.01f);
    for (int i = 0; i < 3; ++i)
        panel.timerCallback();
    EXPECT_EQ(panel.keyHistoryWrite, 50);
    EXPECT_FLOAT_EQ(panel.keyHistory[49], 29.0f);
    EXPECT_FALSE(panel.graphDirty);
    EXPECT_FALSE(panel.readoutDirty);
    EXPECT_TRUE(log.empty());

    // The duck page does not show the history either.
    panel.setDrawerState(true, 1);
    log.clear();
    panel.pushKeyLevel(-20.0f, 0.01f);
    panel.timerCallback();
    panel.timerCallback();
    EXPECT_TRUE(log.empty());
}

TEST_F(PanelFixture, HistoryPushOnTheSidechainPageRepaintsTheGraphOnTheSecondTick)
{
    panel.setDrawerState(true, 0);
    RepaintLog log(panel);
    panel.pushKeyLevel(silence, 0.01f); // held readout does not move
    EXPECT_TRUE(panel.graphDirty);
    EXPECT_FALSE(panel.readoutDirty);
    panel.timerCallback();
    EXPECT_TRUE(log.empty());
    panel.timerCallback();
    EXPECT_TRUE(log.onlyArea(layout::drawerGraphRepaint));
    EXPECT_FALSE(panel.graphDirty);

    // A louder point also moves the held readout.
    log.clear();
    panel.pushKeyLevel(-12.0f, 0.01f);
    panel.timerCallback();
    panel.timerCallback();
    EXPECT_EQ(log.requests.size(), 2u);
    EXPECT_TRUE(log.containsArea(layout::drawerGraphRepaint));
    EXPECT_TRUE(log.containsArea(layout::keyReadoutArea));
}

TEST_F(PanelFixture, APaintThatCoveredAMarkedRegionSettlesIt)
{
    setWidth(1072, true);
    panel.setDrawerState(true, 0);
    RepaintLog log(panel);
    const float s = panel.scale();

    panel.pushKeyLevel(-12.0f, 0.01f);
    panel.consumeDirtyRegions(panel.getLocalBounds().toFloat() / s);
    EXPECT_FALSE(panel.graphDirty);
    EXPECT_FALSE(panel.readoutDirty);
    EXPECT_TRUE(log.empty());

    // A paint of only the meters leaves both marked regions to be repainted.
    panel.pushKeyLevel(-6.0f, 0.01f);
    panel.consumeDirtyRegions(panel.layoutRectToPixels(layout::meterArea).toFloat() / s);
    EXPECT_EQ(log.requests.size(), 2u);
    EXPECT_TRUE(log.containsArea(layout::drawerGraphRepaint));
    EXPECT_TRUE(log.containsArea(layout::keyReadoutArea));
}

TEST_F(PanelFixture, MeterUpdatesRepaintOnlyTheMeterAreaAndOnlyWhenAShownValueMoved)
{
    for (int i = 0; i < 10; ++i)
        feedLevels(panel, -6.0f, 3.0f, frame);
    for (int i = 0; i < 300; ++i) // let the gain-reduction display settle
        feedLevels(panel, -6.0f, 3.0f, frame);
    RepaintLog log(panel);

    feedLevels(panel, -6.0f, 3.0f, frame);
    EXPECT_TRUE(log.empty());
    feedLevels(panel, -6.0015f, 3.0f, frame); // below the threshold (the level is the max of fall and input)
    EXPECT_TRUE(log.empty());
    feedLevels(panel, -5.99f, 3.0f, frame);
    EXPECT_TRUE(log.onlyArea(layout::meterArea));
    EXPECT_EQ(log.requests.size(), 1u);

    log.clear();
    feedLevels(panel, -5.99f, 3.1f, frame);   // gain reduction alone
    EXPECT_TRUE(log.onlyArea(layout::meterArea));
}

TEST_F(PanelFixture, SettersRepaintTheirRegions)
{
    RepaintLog log(panel);

    panel.setRmsDetect(true);
    EXPECT_TRUE(log.onlyArea(layout::displayArea));
    log.clear();
    panel.setRmsDetect(true); // always, even unchanged
    EXPECT_TRUE(log.onlyArea(layout::displayArea));

    log.clear();
    panel.setOversampling(false);
    EXPECT_TRUE(log.onlyArea(layout::displayArea));
    log.clear();
    panel.setOversampling(false);
    EXPECT_TRUE(log.empty());

    log.clear();
    panel.setAutoMakeup(true);
    panel.setActive(false);
    EXPECT_EQ(log.requests.size(), 2u);
    EXPECT_TRUE(log.anyWhole());
    log.clear();
    panel.setAutoMakeup(true);
    panel.setActive(false);
    panel.setDuck(false, 1, 0);
    EXPECT_TRUE(log.empty());

    // The threshold line: repainted only while the sidechain page shows, only when it moved.
    log.clear();
    panel.setCurveThreshold(-20.0f);
    EXPECT_TRUE(log.empty());
    EXPECT_FLOAT_EQ(panel.curveThreshold, -20.0f);
    panel.setDrawerState(true, 0);
    log.clear();
    panel.setCurveThreshold(-24.0f);
    EXPECT_TRUE(log.onlyArea(layout::drawerGraphRepaint));
    log.clear();
    panel.setCurveThreshold(std::nextafter(-24.0f, 0.0f));
    EXPECT_TRUE(log.empty());
}

TEST_F(PanelFixture, DrawerStateClearsTheBackgroundOnlyWhenTheDrawerOpensOrCloses)
{
    const auto cached = [] { return juce::Image(juce::Image::ARGB, 4, 4, true); };
    RepaintLog log(panel);

    panel.backgroundCache = cached();
    panel.setDrawerState(true, 0);
    EXPECT_TRUE(panel.backgroundCache.isNull());
    EXPECT_TRUE(log.anyWhole());

    panel.backgroundCache = cached();
    panel.setDrawerState(true, 1);
    EXPECT_FALSE(panel.backgroundCache.isNull());
    EXPECT_EQ(panel.drawerPage, 1);

    log.clear();
    panel.setDrawerState(true, 7); // clamped to page 1: no change at all
    EXPECT_TRUE(log.empty());

    panel.setDrawerState(false, 1);
    EXPECT_TRUE(panel.backgroundCache.isNull());
    EXPECT_FALSE(panel.drawerOpen);
}

TEST_F(PanelFixture, DuckPhaseMarksTheGraphOnlyWhileTheDuckPageShowsAnActiveDuck)
{
    panel.setDuckPhase(0.25f, true);
    EXPECT_FLOAT_EQ(panel.duckPhase, 0.25f);
    EXPECT_FALSE(panel.graphDirty);

    panel.setDrawerState(true, 1);
    panel.setDuck(true, 1, 0);
    panel.setDuckPhase(0.5f, true);
    EXPECT_TRUE(panel.graphDirty);
    RepaintLog log(panel);
    panel.timerCallback();
    panel.timerCallback();
    EXPECT_TRUE(log.onlyArea(layout::drawerGraphRepaint));

    // Same phase: nothing; clamped out-of-range phases; bypassed: no mark.
    panel.setDuckPhase(0.5f, true);
    EXPECT_FALSE(panel.graphDirty);
    panel.setDuckPhase(3.0f, true);
    EXPECT_FLOAT_EQ(panel.duckPhase, 1.0f);
    panel.timerCallback();
    panel.timerCallback();
    panel.setActive(false);
    panel.setDuckPhase(0.1f, false);
    EXPECT_FALSE(panel.graphDirty);
}

TEST_F(PanelFixture, KnobReadoutStaysWhileHeldAndGoes45TicksAfterRelease)
{
    PanelMouse mouse { panel, {}, {} };
    const auto attack = mouse.at(656.0f, 184.0f);
    mouse.down(attack);
    EXPECT_EQ(panel.lastTouchedKnob, 2);
    for (int i = 0; i < 100; ++i)
        panel.timerCallback();
    EXPECT_EQ(panel.readoutHoldTicks, 0);

    mouse.up(attack);
    for (int i = 1; i <= 44; ++i)
    {
        panel.timerCallback();
        ASSERT_LT(panel.readoutHoldTicks, 45) << i;
    }
    panel.timerCallback();
    EXPECT_EQ(panel.readoutHoldTicks, 45);

    // With the setup row shown the strip is repainted as the readout goes.
    panel.showSetup = true;
    mouse.click(attack);
    RepaintLog log(panel);
    for (int i = 0; i < 44; ++i)
        panel.timerCallback();
    EXPECT_TRUE(log.empty());
    panel.timerCallback();
    EXPECT_TRUE(log.onlyArea(layout::readoutStrip));
}

TEST_F(PanelFixture, FullRedrawFiveTicksAfterTheLastResize)
{
    RepaintLog log(panel);
    setWidth(1500);
    panel.timerCallback();
    panel.timerCallback();
    setWidth(1600); // restarts the count
    for (int i = 0; i < 4; ++i)
        panel.timerCallback();
    EXPECT_FALSE(log.anyWhole());
    panel.timerCallback();
    EXPECT_TRUE(log.anyWhole());
    log.clear();
    for (int i = 0; i < 10; ++i)
        panel.timerCallback();
    EXPECT_TRUE(log.empty());
}

TEST_F(PanelFixture, ExternalKeyAccentJumpsWhileHiddenAndGlidesInTenTicksOtherwise)
{
    panel.setExtKey(true, true);
    EXPECT_FLOAT_EQ(panel.extKeyAnim, 1.0f); // not on screen

    CompPanel glide;
    glide.extKey = true; // as if switched on while showing
    for (int i = 1; i <= 9; ++i)
    {
        glide.timerCallback();
        ASSERT_LT(glide.extKeyAnim, 1.0f) << i;
    }
    glide.timerCallback();
    EXPECT_FLOAT_EQ(glide.extKeyAnim, 1.0f);
}

TEST_F(PanelFixture, MeterAndHistoryUpdatesAllocateNothing)
{
    panel.setDrawerState(true, 0);
    panel.setDuck(true, 1, 0);
    std::size_t allocations = 0;
    {
        test::ScopedAllocationCount count;
        for (int i = 0; i < 3000; ++i)
        {
            const float level = -40.0f + 30.0f * (float) ((i * 7) % 13) / 13.0f;
            panel.updateMeters(level, level - 1.0f, level - 3.0f, level - 4.0f, (float) (i % 11), frame);
            panel.pushKeyLevel(level, 0.01f);
            panel.setDuckPhase((float) (i % 100) / 100.0f, true);
            panel.setCurveThreshold(-18.0f - (float) (i % 3));
            panel.timerCallback();
        }
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_NE(panel.keyHistoryWrite, 0); // the loop really wrote history
}

} // namespace
} // namespace vesk
