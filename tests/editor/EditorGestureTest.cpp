// Mouse gestures on the panel as the host sees them: a listener on the processor records gesture
// begins, ends and values while synthetic mouse events drive the editor's panel.

#include "editor/EditorTestSupport.h"
#include "params/ParameterIds.h"

namespace vesk
{
namespace
{
namespace id = params::id;
using testing::EditorFixture;
using Event = testing::HostView::Event;

// Tests send synthetic mouse events through mouse() into the open panel and then check two
// results: the parameter's value, and host.events, the ordered record of begins, values and ends
// the host would see. Click points are layout units that at() converts for the editor's current
// size, while drag offsets are raw pixels. The two agree only at width 1072.
class Gestures : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        open();
        // Cleared last, so that anything recorded while the editor opens is left out and each test
        // counts its events from zero.
        host.clear();
    }

    /** Drags from a layout point by a pixel offset (dx right, dy down) in steps, then releases. */
    void drag(juce::Point<float> from, float dx, float dy, juce::ModifierKeys mods = {}, int steps = 10)
    {
        auto m = mouse();
        m.down(from, mods);
        // Each position is measured from the starting point, not from the previous step, so the
        // last step lands on the full offset and the release adds no movement. With dy = -100 and
        // ten steps the pointer passes -10, -20 and so on to -100.
        for (int i = 1; i <= steps; ++i)
            m.drag(from + juce::Point<float>(dx, dy) * ((float) i / (float) steps), mods);
        m.up(from + juce::Point<float>(dx, dy), mods);
    }

    juce::Point<float> thresholdCentre() { return mouse().at(390.0f, 144.0f); }

    /** A click on a layout point and the value it must leave the parameter `id` at. */
    struct Click
    {
        float x, y;
        const char* id;
        float expected;
    };

    /** Clicks each point in turn, each one's value checked before the next. */
    void expectClicks(std::initializer_list<Click> clicks)
    {
        // The clicks build on each other: a control listed twice is clicked in the state the first
        // click left it in, so the order of the list matters.
        auto m = mouse();
        for (const auto& c : clicks)
        {
            m.click(m.at(c.x, c.y));
            EXPECT_FLOAT_EQ(get(c.id), c.expected) << c.id << " after a click at " << c.x << ", " << c.y;
        }
    }
};

TEST_F(Gestures, AKnobClickWithoutMovementIsOneEmptyGesture)
{
    // A press opens the gesture and a release closes it, even when no value is sent between them.
    // Exactly two events with the begin in front leaves the end as the second.
    const float before = normalised(id::threshold);
    mouse().click(thresholdCentre());
    const int threshold = indexOf(id::threshold);
    EXPECT_EQ(host.count(Event::begin, threshold), 1);
    EXPECT_EQ(host.count(Event::end, threshold), 1);
    EXPECT_EQ(host.countAll(Event::value), 0);
    EXPECT_FLOAT_EQ(normalised(id::threshold), before);
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events.front().kind, Event::begin);

    // A wiggle within the drag threshold moves nothing either.
    host.clear();
    drag(thresholdCentre(), 2.0f, 0.0f);
    EXPECT_EQ(host.countAll(Event::value), 0);
}

// Checks that a full sweep of the knob takes 190 pixels at width 1072 and grows in proportion to
// the width, and that Shift cuts the speed to a fifth. For example, 950 pixels with Shift give 950
// x 0.2 / 190 = 1.0.
TEST_F(Gestures, ThresholdTravelScalesWithWidthAndShift)
{
    struct Case
    {
        // The start value of -60 dB is the bottom of the range, normalised 0, so the expected move
        // can be compared directly with the final normalised value.
        int width;
        float upPixels;
        bool shift;
        float expectedMove; // normalised
    };
    const Case cases[] {
        { 1072, 190.0f, false, 1.0f },
        { 1072, 95.0f, false, 0.5f },
        { 2144, 380.0f, false, 1.0f },
        { 2144, 190.0f, false, 0.5f },
        { 1072, 190.0f, true, 0.2f },
        { 1072, 950.0f, true, 1.0f },
    };
    for (const auto& c : cases)
    {
        set(id::threshold, -60.0f);
        // The size must be set before thresholdCentre() is called, because the knob's pixel
        // position depends on it. The record is cleared after both the value and the size are set,
        // so only the drag is counted.
        editor->setSize(c.width, testing::panelHeight(c.width, false));
        host.clear();
        drag(thresholdCentre(), 0.0f, -c.upPixels, c.shift ? juce::ModifierKeys::shiftModifier : 0, 19);
        const int threshold = indexOf(id::threshold);
        EXPECT_NEAR(normalised(id::threshold), c.expectedMove, 1.0f / 600.0f) << c.width << " " << c.upPixels;
        EXPECT_EQ(host.count(Event::begin, threshold), 1);
        EXPECT_EQ(host.count(Event::end, threshold), 1);
        // Many values inside a single begin and end: the drag arrives in 19 steps, yet the host
        // must see it as one gesture.
        EXPECT_GT(host.count(Event::value, threshold), 1);
        // Values only between the gesture's begin and end.
        ASSERT_FALSE(host.events.empty());
        EXPECT_EQ(host.events.front().kind, Event::begin);
        EXPECT_EQ(host.events.back().kind, Event::end);
    }
}

// Horizontal and vertical travel are summed rather than measured along the diagonal: 50 right plus
// 50 up counts as 100 pixels. Over this knob's 150-pixel sweep that is 0.667 of the range. The
// value goes back to the bottom before the second drag so both start from the same place.
TEST_F(Gestures, RightPlusUpAddsUpLikeAPureUpwardDrag)
{
    set(id::makeup, -12.0f);
    const auto makeup = mouse().at(852.0f, 184.0f);
    drag(makeup, 50.0f, -50.0f);
    const float diagonal = normalised(id::makeup);
    set(id::makeup, -12.0f);
    drag(makeup, 0.0f, -100.0f);
    EXPECT_NEAR(diagonal, 100.0f / 150.0f, 1.0f / 360.0f);
    EXPECT_FLOAT_EQ(diagonal, normalised(id::makeup));
}

TEST_F(Gestures, ShiftDuringADragChangesTheSpeedFromThereWithoutAJump)
{
    set(id::threshold, -60.0f);
    auto m = mouse();
    const auto start = thresholdCentre();
    m.down(start);
    m.drag(start + juce::Point<float>(0.0f, -95.0f));
    EXPECT_NEAR(normalised(id::threshold), 0.5f, 1.0f / 600.0f);
    // The pointer stays where it was and only Shift changes. If the new speed were applied to the
    // whole distance since the press, the value would fall from 0.5 to 95 x 0.2 / 190 = 0.1.
    m.drag(start + juce::Point<float>(0.0f, -95.0f), juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(normalised(id::threshold), 0.5f, 1.0f / 600.0f);
    // Only the 95 pixels travelled since Shift went down run at the slow speed: 0.5 + 95 x 0.2 /
    // 190 = 0.6.
    m.drag(start + juce::Point<float>(0.0f, -190.0f), juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(normalised(id::threshold), 0.6f, 1.0f / 600.0f);
    m.up(start + juce::Point<float>(0.0f, -190.0f));
}

TEST_F(Gestures, ButtonsActOnlyWhenReleasedWhereTheyWerePressed)
{
    auto m = mouse();
    const auto bypass = m.at(940.0f, 250.0f);
    // Pressing alone must send nothing, not even a begin, since the release elsewhere has to leave
    // the record empty.
    m.down(bypass);
    m.up(m.at(600.0f, 250.0f));
    EXPECT_FLOAT_EQ(get(id::bypass), 0.0f);
    EXPECT_TRUE(host.events.empty());

    // Leaving the button while it is held does not cancel the press. What counts is where the
    // release happens, and the whole gesture is sent then.
    m.down(bypass);
    m.drag(m.at(600.0f, 250.0f));
    m.up(bypass); // back on the button
    EXPECT_FLOAT_EQ(get(id::bypass), 1.0f);
    EXPECT_FALSE(editor->panel.active);
    const int index = indexOf(id::bypass);
    EXPECT_EQ(host.count(Event::begin, index), 1);
    EXPECT_EQ(host.count(Event::value, index), 1);
    EXPECT_EQ(host.count(Event::end, index), 1);

    // Each click flips the toggles.
    expectClicks({ { 750.0f, 250.0f, id::autoRelease, 1.0f },
                   { 850.0f, 250.0f, id::autoMakeup, 1.0f },
                   { 850.0f, 250.0f, id::autoMakeup, 0.0f } });
}

TEST_F(Gestures, ModeNameStepsBackWithTheRightButtonOrShift)
{
    auto m = mouse();
    const auto name = m.at(390.0f, 49.0f);
    set(id::mode, 2.0f);
    // The three clicks walk the mode 2, 3, 2, 1, each as its own gesture. The third argument of
    // click() selects the right button, which on this control steps back instead of opening a
    // menu.
    m.click(name);
    EXPECT_FLOAT_EQ(get(id::mode), 3.0f);
    m.click(name, {}, true);
    EXPECT_FLOAT_EQ(get(id::mode), 2.0f);
    m.click(name, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ(get(id::mode), 1.0f);
    const int index = indexOf(id::mode);
    EXPECT_EQ(host.count(Event::begin, index), 3);
    EXPECT_EQ(host.count(Event::end, index), 3);
}

TEST_F(Gestures, WheelStepsAKnobInItsOwnGestureAndIsIgnoredElsewhere)
{
    auto m = mouse();
    set(id::threshold, -30.0f);
    host.clear();
    const float before = normalised(id::threshold);
    // A wheel delta of 0.1 moves the knob by 0.1 x 0.15 = 0.015 of its range.
    m.wheel(thresholdCentre(), 0.1f, false);
    const int threshold = indexOf(id::threshold);
    EXPECT_NEAR(normalised(id::threshold) - before, 0.015f, 1.0f / 600.0f);
    EXPECT_EQ(host.count(Event::begin, threshold), 1);
    EXPECT_EQ(host.count(Event::end, threshold), 1);
    // Scaled the usual way, this notch would give only 0.01 x 0.15 x 0.2 = 0.0003. The expected
    // 0.0012 is the minimum step instead, with Shift's factor of a fifth applied to it.
    m.wheel(thresholdCentre(), -0.01f, false, juce::ModifierKeys::shiftModifier); // minimum step, fine
    EXPECT_NEAR(normalised(id::threshold) - before, 0.015f - 0.0012f, 1.0f / 600.0f);

    // While a button is held, or over buttons, chips and tabs: nothing reaches the host.
    editor->panel.setExtKey(true, false); // an EXT chip
    editor->panel.setDrawerState(true, 0);
    // Read after the external key is set, because the list of chips depends on the panel's state.
    const auto chip = editor->panel.buildChips().chips[0].rect;
    host.clear();
    m.wheel(thresholdCentre(), 0.5f, false, juce::ModifierKeys::leftButtonModifier);
    // In order: bypass, auto release, the sidechain button, the chip, the two drawer tabs and a
    // point among the ratio presets.
    for (const auto& p : { m.at(940.0f, 250.0f), m.at(750.0f, 250.0f), m.at(390.0f, 250.0f),
                           m.at(chip.centreX(), chip.centreY()), m.at(100.0f, 323.0f), m.at(160.0f, 323.0f),
                           m.at(560.0f, 180.0f) })
    {
        m.wheel(p, 0.5f, false);
        m.wheel(p, 0.5f, true);
    }
    EXPECT_TRUE(host.events.empty());

    // Pressed on a knob: the wheel waits for the release.
    m.down(m.at(656.0f, 184.0f));
    // The press on the other knob has already opened a gesture, so its begin is cleared away here.
    // Whatever is recorded next could only come from the wheel.
    host.clear();
    m.wheel(thresholdCentre(), 0.5f, false);
    EXPECT_TRUE(host.events.empty());
    m.up(m.at(656.0f, 184.0f));
}

TEST_F(Gestures, DuckRateSegmentsSwitchTheDuckOnAndOff)
{
    editor->setSize(1072, 452);
    editor->panel.setDrawerState(true, 1);
    auto m = mouse();
    // Segment 0 is the off position, so segment i + 1 selects rate i. Segment 3 has its centre at
    // 66 + 26 x 3.5 = 157 and stands for rate 2.
    const auto segment = [&](int i) { return m.at(66.0f + 26.0f * ((float) i + 0.5f), 362.0f); };
    set(id::duckRate, 1.0f);
    host.clear();

    m.click(segment(3)); // rate 2 while off: selected and switched on
    EXPECT_FLOAT_EQ(get(id::duckRate), 2.0f);
    EXPECT_FLOAT_EQ(get(id::duck), 1.0f);
    EXPECT_EQ(host.count(Event::begin, indexOf(id::duckRate)), 1);
    EXPECT_EQ(host.count(Event::begin, indexOf(id::duck)), 1);

    m.click(segment(0)); // off, rate kept
    EXPECT_FLOAT_EQ(get(id::duck), 0.0f);
    EXPECT_FLOAT_EQ(get(id::duckRate), 2.0f);

    m.click(segment(3)); // same rate: only the duck switches on
    host.clear();
    // The segment of the running rate is not a toggle: clicking it again sends nothing and leaves
    // the duck on.
    m.click(segment(3));
    EXPECT_TRUE(host.events.empty());
    EXPECT_FLOAT_EQ(get(id::duck), 1.0f);

    m.click(m.at(63.0f + 58.0f * 3.5f, 410.0f)); // shape HOLD
    EXPECT_FLOAT_EQ(get(id::duckShape), 3.0f);
}

TEST_F(Gestures, StereoAndMonitorAreCompleteGesturesAndTheLowPassAndLinkDragAsValues)
{
    editor->setSize(1072, 452);
    editor->panel.setDrawerState(true, 0);
    auto m = mouse();
    m.click(m.at(195.0f, 405.0f)); // M/S half
    EXPECT_FLOAT_EQ(get(id::stereo), 1.0f);
    EXPECT_EQ(host.count(Event::begin, indexOf(id::stereo)), 1);
    EXPECT_EQ(host.count(Event::end, indexOf(id::stereo)), 1);
    m.click(m.at(160.0f, 405.0f));
    EXPECT_FLOAT_EQ(get(id::stereo), 0.0f);

    // Runs from the highest choice down to 0, so every click lands on a choice other than the
    // current one and the three gestures counted below are all real changes.
    for (int segment : { 2, 1, 0 })
    {
        m.click(m.at(218.0f + 44.0f * ((float) segment + 0.5f), 405.0f));
        EXPECT_FLOAT_EQ(get(id::monitor), (float) segment);
    }
    EXPECT_EQ(host.count(Event::begin, indexOf(id::monitor)), 3);

    // Dragged down from their rest at the top: a lower link, a low-pass that comes on.
    host.clear();
    drag(m.at(300.0f, 362.0f), 0.0f, 60.0f);
    EXPECT_LT(get(id::link), 100.0f);
    EXPECT_EQ(host.count(Event::begin, indexOf(id::link)), 1);
    drag(m.at(230.0f, 362.0f), 0.0f, 60.0f);
    EXPECT_LT(get(id::sclpf), 19999.5f);
    EXPECT_EQ(editor->panel.knobs[layout::slot::sclpf].readout.endsWith(" Hz"), true);
}

TEST_F(Gestures, DuckGraphDragsDepthAndLengthInOneGestureEachAndDoubleClickResetsBoth)
{
    editor->setSize(1072, 452);
    editor->panel.setDrawerState(true, 1);
    set(id::duckDepth, 50.0f);
    set(id::duckLength, 50.0f);
    host.clear();

    const auto graph = mouse().at(600.0f, 380.0f);
    drag(graph, 40.0f, 60.0f); // down deepens, right lengthens
    const int depth = indexOf(id::duckDepth);
    const int length = indexOf(id::duckLength);
    EXPECT_EQ(host.count(Event::begin, depth), 1);
    EXPECT_EQ(host.count(Event::begin, length), 1);
    EXPECT_EQ(host.count(Event::end, depth), 1);
    EXPECT_EQ(host.count(Event::end, length), 1);
    // Depth: 60 units of a 120-unit graph. Length: 40 units of (1 - 0.012) x 580 x 0.8 at rate 1/4.
    EXPECT_NEAR(normalised(id::duckDepth), 0.5f + 60.0f / 120.0f, 1e-3f);
    // The start, 50 % in a range of 20 to 100 %, is 30 / 80 = 0.375. The handle cannot use the
    // 0.012 of the width taken by the fall, and the length range covers 0.8 of the rest, so full
    // travel is 0.988 x 580 x 0.8 = 458.4 units. Moving 40 adds 0.087, which ends near 0.462, or
    // about 57 %.
    EXPECT_NEAR(normalised(id::duckLength), 0.375f + 40.0f / ((1.0f - 0.012f) * 580.0f * 0.8f), 2e-3f);

    mouse().doubleClick(graph);
    EXPECT_FLOAT_EQ(get(id::duckDepth), 100.0f);
    EXPECT_FLOAT_EQ(get(id::duckLength), 50.0f);
}

TEST_F(Gestures, DetectorSwitchRespondsOnlyInClean)
{
    editor->panel.showSetup = true;
    auto m = mouse();
    const auto rmsHalf = m.at(560.0f, 115.0f);
    set(id::mode, 2.0f); // FET
    host.clear();
    // Outside mode 0 the click must not even produce an empty gesture, so the whole record is
    // checked as well as the value.
    m.click(rmsHalf);
    EXPECT_FLOAT_EQ(get(id::rms), 0.0f);
    EXPECT_TRUE(host.events.empty());

    set(id::mode, 0.0f);
    m.click(rmsHalf);
    EXPECT_FLOAT_EQ(get(id::rms), 1.0f);
    EXPECT_TRUE(editor->panel.rmsDetect);
    // The other half, then oversampling: left half off (first choice), right half on (second).
    expectClicks({ { 520.0f, 115.0f, id::rms, 0.0f },
                   { 750.0f, 115.0f, id::oversampling, 0.0f },
                   { 800.0f, 115.0f, id::oversampling, 1.0f } });
}

TEST_F(Gestures, RatioPresetsAreCompleteGesturesEvenWhenSwept)
{
    auto m = mouse();
    const auto first = m.at(504.0f, 184.0f);
    // Presets act on the press, unlike the buttons, which wait for the release.
    m.down(first);
    EXPECT_FLOAT_EQ(get(id::ratio), 2.0f);
    // Steps of 4 units put several moves on each preset. Only entering a new one starts a gesture,
    // so the six presets give six begins, the one from the press included.
    for (float x = 504.0f; x <= 590.0f; x += 4.0f)
        m.drag(m.at(x, 184.0f));
    m.up(m.at(590.0f, 184.0f));
    EXPECT_FLOAT_EQ(get(id::ratio), 100.0f);
    const int ratio = indexOf(id::ratio);
    EXPECT_EQ(host.count(Event::begin, ratio), 6); // 2, 4, 10, 20, 50, 100
    EXPECT_EQ(host.count(Event::end, ratio), 6);
    EXPECT_EQ(editor->panel.lastTouchedKnob, 1);
}

TEST_F(Gestures, DrawerControlsAndASidechainDoubleClickTogglesOnce)
{
    auto m = mouse();
    const auto sidechain = m.at(390.0f, 250.0f);
    m.click(sidechain, {}, false, 1);
    // If this click toggled as well, the drawer would be closed again and the height would not be
    // 452.
    m.click(sidechain, {}, false, 2); // the second click of a double click
    EXPECT_TRUE(editor->panel.drawerOpen);
    EXPECT_EQ(editor->getHeight(), 452);

    m.click(m.at(160.0f, 323.0f)); // duck tab
    EXPECT_EQ(editor->panel.drawerPage, 1);
    EXPECT_EQ(processor->editorFeed.drawerPage.load(), 1);
    m.click(m.at(100.0f, 323.0f));
    EXPECT_EQ(processor->editorFeed.drawerPage.load(), 0);

    host.clear();
    m.click(m.at(120.0f, 362.0f)); // external key half
    EXPECT_FLOAT_EQ(get(id::extKey), 1.0f);
    // Clicking the half that is already selected starts no second gesture, hence the count of one.
    m.click(m.at(120.0f, 362.0f));
    EXPECT_EQ(host.count(Event::begin, indexOf(id::extKey)), 1);
    m.click(m.at(80.0f, 362.0f));
    EXPECT_FLOAT_EQ(get(id::extKey), 0.0f);

    // Display chips: EXT opens page 0, DUCK page 1, a setup chip shows the setup row.
    set(id::duck, 1.0f);
    set(id::range, 12.0f);
    // Closes the drawer, so that the DUCK chip below has to open it as well as choose the page.
    m.click(sidechain);
    ASSERT_FALSE(editor->panel.drawerOpen);
    const auto chips = editor->panel.buildChips();
    ASSERT_EQ(chips.count, 2);
    m.click(m.at(chips.chips[1].rect.centreX(), chips.chips[1].rect.centreY())); // DUCK
    EXPECT_TRUE(editor->panel.drawerOpen);
    EXPECT_EQ(editor->panel.drawerPage, 1);
    m.click(m.at(chips.chips[0].rect.centreX(), chips.chips[0].rect.centreY())); // RANGE
    EXPECT_TRUE(editor->panel.showSetup);

    // The status link switches pages.
    const auto link = editor->panel.drawerStatus();
    // With the external key off again, page 1 has nothing on page 0 to point to. Back on page 0
    // the duck is still on, so the status there links to page 1, and its area is read only after
    // that switch.
    ASSERT_FALSE(link.hasLink); // page 1 without key or filter
    m.click(m.at(100.0f, 323.0f));
    const auto duckLink = editor->panel.drawerStatus().link;
    m.click(m.at(duckLink.centreX(), duckLink.centreY()));
    EXPECT_EQ(editor->panel.drawerPage, 1);
}

} // namespace
} // namespace vesk
