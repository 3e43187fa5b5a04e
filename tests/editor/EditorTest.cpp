// The editor on a real processor without a window: window size and limits, parameter bindings
// and readouts, the drawer-fit check, the feed pull and history pacing.

#include "editor/EditorTestSupport.h"
#include "params/ParameterIds.h"

#include <cmath>

namespace vesk
{
namespace
{
namespace id = params::id;
using testing::EditorFixture;

TEST_F(EditorFixture, OpensAtTheStoredDrawerStateSize)
{
    open();
    EXPECT_EQ(editor->getWidth(), 1072);
    EXPECT_EQ(editor->getHeight(), 272);
    EXPECT_EQ(editor->panel.getBounds(), editor->getLocalBounds());
    editor.reset();

    processor->editorFeed.drawerOpen.store(1);
    processor->editorFeed.drawerPage.store(1);
    open();
    EXPECT_EQ(editor->getWidth(), 1072);
    EXPECT_EQ(editor->getHeight(), 452);
    EXPECT_TRUE(editor->panel.drawerOpen);
    EXPECT_EQ(editor->panel.drawerPage, 1);
}

TEST_F(EditorFixture, ResizingKeepsTheAspectWithinTheLimits)
{
    open();
    ASSERT_TRUE(editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);

    editor->setBoundsConstrained({ 0, 0, 804, 204 });
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 804, 204));
    EXPECT_EQ(constrainer->getMinimumHeight(), 204);
    EXPECT_EQ(constrainer->getMaximumHeight(), 544);

    // Opening the drawer at width 804 keeps the width.
    auto mouse = this->mouse();
    mouse.click(mouse.at(390.0f, 250.0f)); // SIDECHAIN
    EXPECT_EQ(editor->getWidth(), 804);
    EXPECT_EQ(editor->getHeight(), 339);
    EXPECT_EQ(constrainer->getMinimumHeight(), 339);
    EXPECT_EQ(constrainer->getMaximumHeight(), 904);
    EXPECT_NEAR(constrainer->getFixedAspectRatio(), 1072.0 / 452.0, 1e-12);

    // Beyond the limits the host's request is cut back to them, aspect kept.
    editor->setBoundsConstrained({ 0, 0, 3000, 1265 });
    EXPECT_EQ(editor->getWidth(), 2144);
    EXPECT_EQ(editor->getHeight(), 904);
    editor->setBoundsConstrained({ 0, 0, 500, 211 });
    EXPECT_EQ(editor->getWidth(), 804);
    EXPECT_EQ(editor->getHeight(), 339);

    mouse.click(mouse.at(390.0f, 250.0f)); // closes again
    EXPECT_EQ(editor->getHeight(), 204);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2144);
    EXPECT_EQ(processor->editorFeed.drawerOpen.load(), 0);
}

TEST_F(EditorFixture, AttackReadoutShowsTheModesEffectiveTime)
{
    struct Case
    {
        int mode;
        float attackMs;
        juce::String expected; // empty: the parameter's own text
    };
    const Case cases[] {
        { 2, 10.0f, juce::String::fromUTF8("833 \xc2\xb5s") }, // 0.02 * 500^0.6 = 0.8326 ms
        { 3, 1.0f, "3.16 ms" },                                 // 10 * sqrt(0.1)
        { 0, 1.0f, {} }, { 1, 10.0f, {} }, { 4, 30.0f, {} },
    };
    open();
    for (const auto& c : cases)
    {
        set(id::mode, (float) c.mode);
        set(id::attack, c.attackMs);
        const auto& p = parameter(id::attack);
        const auto expected = c.expected.isEmpty() ? p.getText(p.getValue(), 0) : c.expected;
        EXPECT_EQ(editor->panel.knobs[2].readout, expected) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(editor->panel.knobs[2].value, p.getValue());
    }
}

TEST_F(EditorFixture, ReleaseReadsAutoOnlyInBusWithAutoRelease)
{
    open();
    set(id::release, 120.0f);
    set(id::mode, 1.0f);
    EXPECT_EQ(editor->panel.knobs[3].readout, "120 ms");
    set(id::autoRelease, 1.0f);
    EXPECT_EQ(editor->panel.knobs[3].readout, "AUTO");
    EXPECT_TRUE(editor->panel.autoRelease);
    for (int mode : { 0, 2, 3, 4 })
    {
        set(id::mode, (float) mode);
        EXPECT_EQ(editor->panel.knobs[3].readout, "120 ms") << mode;
    }
    set(id::mode, 1.0f);
    EXPECT_EQ(editor->panel.knobs[3].readout, "AUTO");
    set(id::autoRelease, 0.0f);
    EXPECT_EQ(editor->panel.knobs[3].readout, "120 ms");
}

TEST_F(EditorFixture, ModeOutsideTheFiveShowsAsClean)
{
    open();
    set(id::mode, 6.0f);
    EXPECT_EQ(editor->panel.modeIndex, 0);
    EXPECT_EQ(editor->panel.modeName, "CLEAN");
    EXPECT_TRUE(editor->panel.rmsAvailable);
    EXPECT_EQ(editor->currentMode(), 0);
    set(id::mode, 2.0f);
    EXPECT_EQ(editor->panel.modeName, "FET");
    EXPECT_FALSE(editor->panel.rmsAvailable);
}

TEST_F(EditorFixture, KneeSwitchRestoresTheLastKneeAboveTheThreshold)
{
    // Nothing above 0.05 dB seen since opening: the switch restores 6 dB.
    set(id::knee, 0.0f);
    open();
    EXPECT_FALSE(editor->panel.kneeOn);
    auto mouse = this->mouse();
    editor->panel.showSetup = true;
    const auto kneeOff = mouse.at(630.0f, 115.0f);
    const auto kneeOn = mouse.at(670.0f, 115.0f);
    mouse.click(kneeOn);
    EXPECT_FLOAT_EQ(get(id::knee), 6.0f);
    EXPECT_TRUE(editor->panel.kneeOn);

    set(id::knee, 9.5f);
    set(id::knee, 0.0f); // off: not remembered
    EXPECT_FALSE(editor->panel.kneeOn);
    mouse.click(kneeOn);
    EXPECT_FLOAT_EQ(get(id::knee), 9.5f);
    mouse.click(kneeOff);
    EXPECT_FLOAT_EQ(get(id::knee), 0.0f);
    mouse.click(kneeOn);
    EXPECT_FLOAT_EQ(get(id::knee), 9.5f);
}

TEST_F(EditorFixture, ModeSteppingWrapsBothWays)
{
    open();
    auto mouse = this->mouse();
    const auto previous = mouse.at(320.0f, 49.0f);
    const auto next = mouse.at(460.0f, 49.0f);
    set(id::mode, 0.0f);
    mouse.click(previous);
    EXPECT_FLOAT_EQ(get(id::mode), 4.0f);
    EXPECT_EQ(editor->panel.modeName, "VARI-MU");
    mouse.click(next);
    EXPECT_FLOAT_EQ(get(id::mode), 0.0f);
    mouse.click(next);
    EXPECT_FLOAT_EQ(get(id::mode), 1.0f);
    set(id::mode, 7.0f); // reserved step counts as CLEAN
    mouse.click(previous);
    EXPECT_FLOAT_EQ(get(id::mode), 4.0f);
}

TEST_F(EditorFixture, AHostThatDoesNotGrowTheWindowGetsTheDrawerClosedAfter30Ticks)
{
    // The host's window stays at the closed height.
    juce::Component hostWindow;
    hostWindow.setSize(1072, 272);
    open();
    hostWindow.addAndMakeVisible(*editor);
    auto mouse = this->mouse();
    mouse.click(mouse.at(390.0f, 250.0f));
    ASSERT_TRUE(editor->panel.drawerOpen);
    ASSERT_EQ(processor->editorFeed.drawerOpen.load(), 1);
    EXPECT_EQ(editor->getHeight(), 452);

    for (int tick = 1; tick < 30; ++tick)
    {
        editor->timerCallback();
        ASSERT_TRUE(editor->panel.drawerOpen) << tick;
    }
    editor->timerCallback();
    EXPECT_FALSE(editor->panel.drawerOpen);
    EXPECT_EQ(processor->editorFeed.drawerOpen.load(), 0);
    EXPECT_EQ(editor->getHeight(), 272);
    editor->timerCallback();
    EXPECT_FALSE(editor->panel.drawerOpen); // stays closed: the processor agrees

    // A host that made room keeps the drawer open.
    hostWindow.setSize(1072, 452);
    mouse.click(mouse.at(390.0f, 250.0f));
    for (int tick = 0; tick < 40; ++tick)
        editor->timerCallback();
    EXPECT_TRUE(editor->panel.drawerOpen);
    hostWindow.removeChildComponent(editor.get());
}

TEST_F(EditorFixture, DrawerStateWrittenElsewhereIsFollowedOnTheNextTimerTick)
{
    open();
    processor->editorFeed.drawerOpen.store(1);
    processor->editorFeed.drawerPage.store(1);
    editor->timerCallback();
    EXPECT_TRUE(editor->panel.drawerOpen);
    EXPECT_EQ(editor->panel.drawerPage, 1);
    EXPECT_EQ(editor->getHeight(), 452);

    processor->editorFeed.sidechainConnected.store(1);
    set(id::extKey, 1.0f);
    EXPECT_FALSE(editor->panel.sidechainConnected);
    editor->timerCallback();
    EXPECT_TRUE(editor->panel.sidechainConnected);
    EXPECT_TRUE(editor->panel.extKey);
}

/** Publishes one block's meters as the audio thread would. */
void publishBlock(EditorFeed& feed, float levelDb, float grDb)
{
    BlockMeters meters;
    meters.inputPeakDb = meters.outputPeakDb = levelDb;
    meters.inputLeftDb = meters.inputRightDb = meters.outputLeftDb = meters.outputRightDb = levelDb;
    meters.keyPeakDb = levelDb;
    meters.gainReductionDb = grDb;
    feed.fold(meters);
}

TEST_F(EditorFixture, WithoutBlocksTheMetersStartFallingAfterSeventeenHundredthsOfASecond)
{
    open();
    auto& feed = processor->editorFeed;
    publishBlock(feed, -6.0f, 4.0f);
    editor->tick(0.02f);
    EXPECT_FLOAT_EQ(editor->panel.meters[0].level, -6.0f);
    EXPECT_FLOAT_EQ(editor->feedSnapshot.gainReductionDb, 4.0f);
    EXPECT_FLOAT_EQ(feed.inputLeftDb.load(), -100.0f); // taken, idle value put back

    // No new block: the last snapshot keeps feeding the meters for 0.17 s.
    for (int i = 1; i <= 8; ++i) // 0.16 s
    {
        editor->tick(0.02f);
        ASSERT_FLOAT_EQ(editor->panel.meters[0].level, -6.0f) << i;
    }
    editor->tick(0.02f); // 0.18 s: idle, the reset values are pulled
    EXPECT_FLOAT_EQ(editor->feedSnapshot.inputLeftDb, -100.0f);
    EXPECT_FLOAT_EQ(editor->feedSnapshot.gainReductionDb, 0.0f);
    EXPECT_NEAR(editor->panel.meters[0].level, -6.0f - 42.0f * 0.02f, 1e-4f);
}

TEST_F(EditorFixture, AnEmptyHistoryRingMakesTheGraphFallFromTheSixteenthStep)
{
    open();
    editor->vblankFast = true; // every tick runs the history work
    auto& panel = editor->panel;
    // Count history steps, not ticks: a tick of 0.01 s in float is a hair short of one step.
    for (int tick = 0; tick < 30; ++tick)
    {
        editor->tick(0.01f);
        const int starved = editor->starvedSteps;
        ASSERT_EQ(panel.keyHistoryWrite, std::max(0, starved - 15)) << "after " << starved << " empty steps";
    }
    EXPECT_GE(editor->starvedSteps, 25);
    EXPECT_FLOAT_EQ(panel.keyHistory[0], -100.0f);

    // A point arriving ends the starvation.
    panel.keyHistory.fill(0.0f);
    processor->editorFeed.historyRing.push(-12.0f);
    const int before = panel.keyHistoryWrite;
    editor->tick(0.01f);
    EXPECT_EQ(panel.keyHistoryWrite, before + 1);
    EXPECT_FLOAT_EQ(panel.keyHistory[(size_t) before], -12.0f);
    EXPECT_EQ(editor->starvedSteps, 0);
}

TEST_F(EditorFixture, HistoryIsConsumedAtTheProductionRateAndABacklogIsFlushed)
{
    auto& ring = processor->editorFeed.historyRing;
    for (int i = 0; i < 30; ++i)
        ring.push(-50.0f); // before the editor: dropped
    open();
    EXPECT_EQ(ring.size(), 0u);

    for (int i = 0; i < 40; ++i)
        ring.push(-40.0f + (float) i);
    editor->vblankFast = true;
    editor->tick(0.01f);
    // Flushed at once down to 25 (and at most one paced step), every point into the history.
    EXPECT_LE(ring.size(), 25u);
    EXPECT_GE(ring.size(), 24u);
    EXPECT_EQ(editor->panel.keyHistoryWrite, 40 - (int) ring.size());
    EXPECT_FLOAT_EQ(editor->panel.keyHistory[14], -40.0f + 14.0f);

    // A 60 Hz screen (slow: the work runs every second tick) still takes 100 points a second.
    CompPanel& panel = editor->panel;
    while (ring.size() > 0)
        editor->tick(0.01f);
    const int start = panel.keyHistoryWrite;
    editor->vblankFast = false;
    int produced = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        // The audio thread keeps a few points ahead.
        while (produced < (frame + 1) * 100 / 60 + 3)
        {
            ring.push(-30.0f);
            ++produced;
        }
        editor->tick(1.0f / 60.0f);
    }
    const int consumed = (panel.keyHistoryWrite - start + 800) % 800;
    EXPECT_NEAR(consumed, 100, 1);
}

TEST_F(EditorFixture, VerticalBlanksTickAtMostEvery14Point5MsAndTheTimerTakesOverWhenTheyStop)
{
    open();
    struct Blank
    {
        double t;
        bool ticks, fast;
    };
    const Blank blanks[] {
        { 10.000, true, false },
        { 10.008, false, true },  // 8 ms after the serviced one: skipped
        { 10.016, true, true },   // 16 ms after it: ticks, blanks still come fast
        { 10.040, true, false },  // 24 ms apart: a slow screen
        { 10.050, false, true },
    };
    for (const auto& b : blanks)
    {
        const double servicedBefore = editor->lastServicedVBlankTime;
        editor->vblankCallback(b.t);
        EXPECT_EQ(editor->lastServicedVBlankTime, b.ticks ? b.t : servicedBefore) << b.t;
        EXPECT_EQ(editor->vblankFast, b.fast) << b.t;
        EXPECT_EQ(editor->lastVBlankTime, b.t);
    }

    // Blanks arrive: the timer leaves the ticking to them. (The clock counts microseconds, which
    // this loop may not outlast, so the last tick is moved back to see whether a new one comes.)
    editor->lastTickWallMs -= 50.0;
    const double tickedAt = editor->lastTickWallMs;
    editor->timerCallback();
    EXPECT_EQ(editor->lastTickWallMs, tickedAt);
    // No blank for more than 100 ms: the timer ticks, as a slow display.
    editor->lastVBlankWallMs -= 150.0;
    editor->vblankFast = true;
    editor->timerCallback();
    EXPECT_GT(editor->lastTickWallMs, tickedAt);
    EXPECT_FALSE(editor->vblankFast);
}

TEST_F(EditorFixture, ParameterChangesReachThePanel)
{
    open();
    auto& panel = editor->panel;
    set(id::bypass, 1.0f);
    EXPECT_FALSE(panel.active);
    set(id::autoMakeup, 1.0f);
    EXPECT_TRUE(panel.autoMakeup);
    set(id::rms, 1.0f);
    EXPECT_TRUE(panel.rmsDetect);
    set(id::oversampling, 0.0f);
    EXPECT_FALSE(panel.oversamplingOn);
    set(id::oversampling, 3.0f);
    EXPECT_TRUE(panel.oversamplingOn);
    set(id::duck, 1.0f);
    set(id::duckRate, 6.0f);  // reserved: clamped to the last rate
    set(id::duckShape, 6.0f); // reserved: first shape
    EXPECT_TRUE(panel.duckOn);
    EXPECT_EQ(panel.duckRate, 3);
    EXPECT_EQ(panel.duckShape, 0);
    set(id::ratio, 10.0f);
    EXPECT_FLOAT_EQ(panel.ratioValue, 10.0f);
    EXPECT_EQ(panel.knobs[1].readout, "10.0:1");
    set(id::threshold, -30.0f);
    EXPECT_EQ(panel.knobs[0].readout, "-30.0 dB");
    set(id::mode, 0.0f); // CLEAN leaves the curve as it is
    EXPECT_FLOAT_EQ(panel.curveThreshold, -30.0f);
    set(id::range, 12.0f);
    EXPECT_EQ(panel.knobs[11].readout, "12.0 dB");
    set(id::link, 40.0f);
    EXPECT_EQ(panel.knobs[14].readout, "40%");
    set(id::sclpf, 2000.0f);
    EXPECT_EQ(panel.knobs[15].readout, "2000 Hz");
    set(id::stereo, 1.0f);
    set(id::monitor, 2.0f);
    EXPECT_TRUE(panel.midSide);
    EXPECT_EQ(panel.monitorMode, 2);
}

} // namespace
} // namespace vesk
