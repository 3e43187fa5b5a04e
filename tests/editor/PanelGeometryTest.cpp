// The panel's geometry: the layout-to-pixel mapping, the hit test over every target kind at two
// window widths, the display chips and the drawer status line, and the repaint rectangles.

#include "editor/ApproxEqual.h"
#include "face/FaceFonts.h"
#include "editor/PanelTestSupport.h"

#include <cmath>
#include <functional>
#include <string>

namespace vesk
{
namespace
{
using testing::PanelFixture;
using kind = PanelTargetKind;

// Each pair is compared in both argument orders, so a comparison that scales its tolerance by one
// operand alone would show up as a mismatch between the two checks. A new pair needs a single row.
TEST(NearlyEqual, RoundingStepsAreEqualAtAnySignAndRealMovesAreNot)
{
    struct Case
    {
        float a, b;
        bool equal;
    };
    // The rows bracket the tolerance from both sides. nextafter gives the neighbouring float,
    // about 0.0000005 away at -6 and 0.000008 away at -100, and both must count as equal. Moves of
    // 0.001 at -6 and 0.01 at -100 must not. The row with 0.001 against 0.002 keeps a small value
    // from being swallowed by an absolute tolerance, and a NaN equals nothing.
    const Case cases[] {
        { -6.0f, std::nextafter(-6.0f, 0.0f), true },      // the framework's own test fails this one
        { -100.0f, std::nextafter(-100.0f, -200.0f), true },
        { -48.0f, -48.0f, true },
        { 18.5f, std::nextafter(18.5f, 100.0f), true },
        { 0.0f, 1.0e-40f, true },                           // below the smallest normal float
        { 0.0f, -0.0f, true },
        { -6.0f, -6.001f, false },
        { -100.0f, -99.99f, false },
        { 1.0e-3f, 2.0e-3f, false },
        { -1.0f, 1.0f, false },
        { 0.5f, std::nanf(""), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(nearlyEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(nearlyEqual(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

// A pixel maps to layout units by dividing by the scale, then shifting by -20 across and +14 down.
// At width 1072 the scale is 1, so 410 - 20 = 390 and 130 + 14 = 144.
TEST_F(PanelFixture, MouseAtTheThresholdCentreAtBothScales)
{
    const auto atScale1 = panel.toLayout({ 410.0f, 130.0f });
    EXPECT_FLOAT_EQ(atScale1.x, 390.0f);
    EXPECT_FLOAT_EQ(atScale1.y, 144.0f);
    EXPECT_EQ(panel.hitTest(atScale1), (PanelTarget { kind::knob, 0 }));

    // At twice the width the scale is 2: 820 / 2 - 20 = 390 and 260 / 2 + 14 = 144. The hit test
    // works in layout units, so the same knob must answer without knowing the window size.
    setWidth(2144);
    const auto atScale2 = panel.toLayout({ 820.0f, 260.0f });
    EXPECT_FLOAT_EQ(atScale2.x, 390.0f);
    EXPECT_FLOAT_EQ(atScale2.y, 144.0f);
    EXPECT_EQ(panel.hitTest(atScale2), (PanelTarget { kind::knob, 0 }));
}

// Panel states the hit table sets up.
enum class State
{
    plain,       // drawer closed, display shows ratio box, no chips
    setup,       // setup row shown, mode CLEAN
    setupFet,    // setup row shown, mode FET (detector switch unavailable)
    drawer0,     // drawer open on the sidechain page
    drawer1,     // drawer open on the duck page
};

// Expects a freshly built panel: each case sets only what differs from the defaults and nothing
// undoes an earlier state. Call it before sizing the panel, because the drawer states change the
// height the panel needs.
void apply(CompPanel& panel, State state)
{
    switch (state)
    {
        case State::plain: break;
        case State::setup:
            panel.showSetup = true;
            // The mode is set along with the row because the last argument decides how the
            // detector switch answers: true makes its halves ordinary switch targets, false turns
            // both into the locked one.
            panel.setMode(0, "CLEAN", true);
            break;
        case State::setupFet:
            panel.showSetup = true;
            panel.setMode(2, "FET", false);
            break;
        case State::drawer0: panel.setDrawerState(true, 0); break;
        case State::drawer1: panel.setDrawerState(true, 1); break;
    }
}

// One probe of the hit test. Most rows come in pairs around an edge, and together they fix areas
// as closed at the left and top and open at the right and bottom: the ratio box answers at 500 and
// 591.5 but not at 499.5 or 592.
struct HitCase
{
    State state;
    float x, y;
    // An empty initialiser is a default target, meaning nothing is hit there. Kinds that exist
    // once carry index -1; the others carry the knob slot, half, segment or button number, and
    // equality compares both parts.
    PanelTarget expected;
};

// Points in layout units; "outside" points sit half a unit beyond an edge.
const HitCase hitCases[] {
    // Round knobs: reach is radius + 2.
    { State::plain, 390 + 55, 144, { kind::knob, 0 } },
    { State::plain, 390 + 57, 144, {} },
    { State::plain, 390, 144 - 55, { kind::knob, 0 } },
    { State::plain, 656, 184, { kind::knob, 2 } },
    { State::plain, 656 + 25.5f, 184, {} },
    { State::plain, 754 + 25, 184, { kind::knob, 3 } },
    { State::plain, 754, 184 + 25.5f, {} },
    { State::plain, 852, 184 - 21.5f, { kind::knob, 5 } },
    { State::plain, 852, 184 - 22.5f, {} },
    { State::plain, 944 - 21.5f, 184, { kind::knob, 6 } },
    { State::plain, 944 + 22.5f, 184, {} },
    // Mode strip: 30 units each end step, the middle is the name.
    { State::plain, 312, 49, { kind::modePrevious, -1 } },
    { State::plain, 311.5f, 49, {} },
    { State::plain, 341.5f, 49, { kind::modePrevious, -1 } },
    { State::plain, 342, 49, { kind::modeName, -1 } },
    { State::plain, 438, 49, { kind::modeName, -1 } },
    { State::plain, 438.5f, 49, { kind::modeNext, -1 } },
    { State::plain, 467.5f, 59.5f, { kind::modeNext, -1 } },
    { State::plain, 468, 49, {} },
    { State::plain, 400, 37.5f, {} },
    { State::plain, 400, 60, {} },
    // SETUP, grown by 3; the rest of the display is nothing unless a control is there.
    { State::plain, 912, 40, { kind::setup, -1 } },
    { State::plain, 974.5f, 63.5f, { kind::setup, -1 } },
    { State::plain, 911.5f, 50, {} },
    { State::plain, 950, 64, {} },
    // Ratio box (not in setup).
    { State::plain, 500, 66, { kind::knob, 1 } },
    { State::plain, 591.5f, 109.5f, { kind::knob, 1 } },
    { State::plain, 592, 80, {} },
    { State::plain, 499.5f, 80, {} },
    { State::plain, 540, 65.5f, {} },
    // Ratio presets: round((x - 504) / 16.8) clamped.
    { State::plain, 492, 166, { kind::ratioPreset, 0 } },
    { State::plain, 521, 184, { kind::ratioPreset, 1 } },
    { State::plain, 530, 184, { kind::ratioPreset, 2 } },
    { State::plain, 599.5f, 201.5f, { kind::ratioPreset, 5 } },
    { State::plain, 491.5f, 180, {} },
    { State::plain, 600, 180, {} },
    { State::plain, 540, 165.5f, {} },
    { State::plain, 540, 202, {} },
    // Buttons on the plate.
    { State::plain, 348, 238, { kind::sidechainButton, -1 } },
    { State::plain, 431.5f, 261.5f, { kind::sidechainButton, -1 } },
    { State::plain, 347.5f, 250, {} },
    { State::plain, 432, 250, {} },
    { State::plain, 727, 238, { kind::releaseAuto, -1 } },
    { State::plain, 780.5f, 261.5f, { kind::releaseAuto, -1 } },
    { State::plain, 726.5f, 250, {} },
    { State::plain, 781, 250, {} },
    { State::plain, 825, 250, { kind::makeupAuto, -1 } },
    { State::plain, 878.5f, 250, { kind::makeupAuto, -1 } },
    { State::plain, 824.5f, 250, {} },
    { State::plain, 879, 250, {} },
    { State::plain, 911, 250, { kind::bypass, -1 } },
    { State::plain, 976.5f, 261.5f, { kind::bypass, -1 } },
    { State::plain, 910.5f, 250, {} },
    { State::plain, 977, 250, {} },
    { State::plain, 940, 262, {} },
    { State::plain, 940, 237.5f, {} },
    // The title with the marks beside it opens the plug-in menu; the release AUTO button keeps its own.
    { State::plain, 491, 240, { kind::title, -1 } },
    { State::plain, 712.5f, 259.5f, { kind::title, -1 } },
    { State::plain, 490.5f, 250, {} },
    { State::plain, 713, 250, {} },
    { State::plain, 600, 239.5f, {} },
    { State::plain, 600, 260, {} },
    // Drawer closed: below the face nothing counts.
    { State::plain, 100, 360, {} },
    { State::plain, 300, 350, {} },
    { State::plain, 100, 320, {} },
    { State::plain, 600, 380, {} },
    // Setup row: knobs 9, 10, 11, 8 and the switch halves.
    { State::setup, 504, 61, { kind::knob, 9 } },
    { State::setup, 540, 80, { kind::knob, 9 } },
    { State::setup, 503.5f, 70, {} },
    { State::setup, 670, 75, { kind::knob, 10 } },
    { State::setup, 839.5f, 90.5f, { kind::knob, 11 } },
    { State::setup, 852, 61, { kind::knob, 8 } },
    { State::setup, 956, 70, {} },
    { State::setup, 600, 91, {} },
    { State::setup, 502, 104, { kind::setupSwitchHalf, 0 } },
    { State::setup, 538.5f, 110, { kind::setupSwitchHalf, 0 } },
    { State::setup, 539, 110, { kind::setupSwitchHalf, 1 } },
    { State::setup, 575.5f, 125.5f, { kind::setupSwitchHalf, 1 } },
    { State::setup, 576, 110, {} },
    { State::setup, 501.5f, 110, {} },
    { State::setup, 640, 110, { kind::setupSwitchHalf, 2 } },
    { State::setup, 655, 110, { kind::setupSwitchHalf, 3 } },
    { State::setup, 750, 110, { kind::setupSwitchHalf, 4 } },
    { State::setup, 800, 110, { kind::setupSwitchHalf, 5 } },
    { State::setup, 808, 110, {} },
    { State::setup, 750, 103.5f, {} },
    // Outside CLEAN the detector switch is greyed: it is hit only to say why it does nothing.
    { State::setupFet, 520, 110, { kind::lockedSwitch, 0 } },
    { State::setupFet, 560, 110, { kind::lockedSwitch, 0 } },
    { State::setupFet, 640, 110, { kind::setupSwitchHalf, 2 } },
    { State::setupFet, 800, 110, { kind::setupSwitchHalf, 5 } },
    // The threshold's value beside its caption opens typed entry.
    { State::plain, 410, 224.5f, { kind::valueText, 0 } },
    { State::plain, 462, 224.5f, { kind::valueText, 0 } },
    { State::plain, 464, 224.5f, {} },
    { State::plain, 410, 233, {} },
    // Drawer tabs, grown by 3; the first tab wins where the grown areas overlap.
    { State::drawer0, 63, 311, { kind::drawerTab, 0 } },
    { State::drawer0, 135.5f, 334.5f, { kind::drawerTab, 0 } },
    { State::drawer0, 62.5f, 320, {} },
    { State::drawer0, 136, 320, { kind::drawerTab, 1 } },
    { State::drawer0, 186.5f, 320, { kind::drawerTab, 1 } },
    { State::drawer0, 187, 320, {} },
    { State::drawer0, 150, 310.5f, {} },
    { State::drawer1, 100, 320, { kind::drawerTab, 0 } },
    { State::drawer1, 160, 320, { kind::drawerTab, 1 } },
    // Sidechain page: key switch halves and the filter knob.
    { State::drawer0, 64, 351, { kind::extKeyHalf, 0 } },
    { State::drawer0, 100.5f, 360, { kind::extKeyHalf, 0 } },
    { State::drawer0, 101, 360, { kind::extKeyHalf, 1 } },
    { State::drawer0, 137.5f, 372.5f, { kind::extKeyHalf, 1 } },
    { State::drawer0, 138, 360, {} },
    { State::drawer0, 63.5f, 360, {} },
    { State::drawer0, 80, 350.5f, {} },
    // The upper row's values: high-pass (slot 7), low-pass (15), link (14).
    { State::drawer0, 146, 340, { kind::knob, 7 } },
    { State::drawer0, 205.5f, 371.5f, { kind::knob, 7 } },
    { State::drawer0, 145.5f, 350, {} },
    { State::drawer0, 206, 340, { kind::knob, 15 } },
    { State::drawer0, 279.5f, 371.5f, { kind::knob, 15 } },
    { State::drawer0, 280, 340, { kind::knob, 14 } },
    { State::drawer0, 349.5f, 371.5f, { kind::knob, 14 } },
    { State::drawer0, 350, 350, {} },
    { State::drawer0, 300, 339.5f, {} },
    { State::drawer0, 300, 372, {} },
    // The lower row: stereo halves split at 180, monitor segments trunc((x - 218) / 44).
    { State::drawer0, 148, 394, { kind::stereoHalf, 0 } },
    { State::drawer0, 179.5f, 400, { kind::stereoHalf, 0 } },
    { State::drawer0, 180, 400, { kind::stereoHalf, 1 } },
    { State::drawer0, 211.5f, 415.5f, { kind::stereoHalf, 1 } },
    { State::drawer0, 147.5f, 400, {} },
    { State::drawer0, 212, 400, {} },
    { State::drawer0, 218, 394, { kind::monitorSegment, 0 } },
    { State::drawer0, 261.5f, 400, { kind::monitorSegment, 0 } },
    { State::drawer0, 262, 400, { kind::monitorSegment, 1 } },
    { State::drawer0, 306, 400, { kind::monitorSegment, 2 } },
    { State::drawer0, 349.5f, 415.5f, { kind::monitorSegment, 2 } },
    { State::drawer0, 350, 400, {} },
    { State::drawer0, 300, 393.5f, {} },
    { State::drawer0, 300, 416, {} },
    { State::drawer0, 100, 410, {} },
    { State::drawer0, 600, 380, {} },
    // Duck page: rate segments trunc((x - 66) / 26), boxes, shapes, graph.
    { State::drawer1, 66, 351, { kind::duckRateSegment, 0 } },
    { State::drawer1, 91.5f, 360, { kind::duckRateSegment, 0 } },
    { State::drawer1, 92, 360, { kind::duckRateSegment, 1 } },
    { State::drawer1, 120, 360, { kind::duckRateSegment, 2 } },
    { State::drawer1, 66 + 26 * 4.5f, 360, { kind::duckRateSegment, 4 } },
    { State::drawer1, 195.5f, 372.5f, { kind::duckRateSegment, 4 } },
    { State::drawer1, 196, 360, {} },
    { State::drawer1, 65.5f, 360, {} },
    { State::drawer1, 236, 340, { kind::knob, 12 } },
    { State::drawer1, 289.5f, 371.5f, { kind::knob, 12 } },
    { State::drawer1, 290, 350, {} },
    { State::drawer1, 294, 350, { kind::knob, 13 } },
    { State::drawer1, 349.5f, 371.5f, { kind::knob, 13 } },
    { State::drawer1, 350, 350, {} },
    { State::drawer1, 235.5f, 350, {} },
    { State::drawer1, 63, 394, { kind::duckShapeButton, 0 } },
    { State::drawer1, 120.5f, 400, { kind::duckShapeButton, 0 } },
    { State::drawer1, 121, 400, { kind::duckShapeButton, 1 } },
    { State::drawer1, 200, 420, { kind::duckShapeButton, 2 } },
    { State::drawer1, 240, 420, { kind::duckShapeButton, 3 } },
    { State::drawer1, 352.5f, 437.5f, { kind::duckShapeButton, 4 } },
    { State::drawer1, 62.5f, 400, {} },
    { State::drawer1, 353, 400, {} },
    { State::drawer1, 200, 438, {} },
    { State::drawer1, 380, 312, { kind::duckGraph, -1 } },
    { State::drawer1, 967.5f, 439.5f, { kind::duckGraph, -1 } },
    { State::drawer1, 379.5f, 350, {} },
    { State::drawer1, 968, 400, {} },
    { State::drawer1, 600, 311.5f, {} },
    { State::drawer1, 600, 440, {} },
    // The drawer's hit area ends at drawerContent.
    { State::drawer1, 51.5f, 400, {} },
    { State::drawer1, 981, 400, {} },
};

// The parameter is the window width. The fixture already brings in the test base class, so just
// the parameter interface is mixed in; deriving from TestWithParam as well would add a second test
// base.
class HitTable : public PanelFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P(HitTable, EveryTargetKindFromThePixelUnderTheMouse)
{
    const int width = GetParam();
    for (const auto& c : hitCases)
    {
        // A new panel for each row keeps states from leaking into the next one. The fixture's own
        // panel is not used here.
        CompPanel p;
        apply(p, c.state);
        // Sized after the state is applied, since the height is computed from whether the drawer
        // is open.
        p.setSize(width, testing::panelHeight(width, p.drawerOpen));
        // Layout to pixel by the mapping written out here, then back through the panel.
        const float s = (float) width / 1072.0f;
        // For the knob edge at (445, 144) this gives pixel (465, 130) at width 1072 and (930, 260)
        // at 2144. Both must come back as (445, 144), so an error in the panel's own mapping moves
        // edge points onto the wrong side.
        const juce::Point<float> pixel { (c.x + 20.0f) * s, (c.y - 14.0f) * s };
        const auto target = p.hitTest(p.toLayout(pixel));
        EXPECT_EQ(target, c.expected) << "state " << (int) c.state << " at (" << c.x << ", " << c.y
                                      << ") width " << width << ": got kind " << static_cast<int>(target.kind) << " index "
                                      << target.index;
    }
}

// These widths give scales of exactly 1 and 2, and the table's points are multiples of 0.5, so the
// trip to pixels and back loses nothing. With a scale that is not a power of two, rounding could
// push a point lying right on an edge across it and fail a correct hit test.
INSTANTIATE_TEST_SUITE_P(Widths, HitTable, ::testing::Values(1072, 2144));

// Text width in layout units, from which the chip tests derive the positions they expect. The font
// arguments have to stay the same as those the panel measures its chips with, or the comparisons
// to within 0.001 fail.
float chipTextWidth(const char* text)
{
    return face::textWidth(face::faceFont(8.415f, true, 0.03f), text);
}

TEST_F(PanelFixture, NoChipsWithEverythingOffAndTheDisplayIsEmptyAroundTheRatioBox)
{
    // Checked before the scan, because the scan's expectations have no entry for a chip.
    EXPECT_EQ(panel.buildChips().count, 0);
    // A coarse grid over the display, 7 units across and 5 down, looks for stray targets between
    // the known ones. Whole-number steps keep the float loop variables exact.
    for (float x = 493.0f; x < 980.0f; x += 7.0f)
        for (float y = 39.0f; y < 132.0f; y += 5.0f)
        {
            const auto t = panel.hitTest({ x, y });
            const bool inRatioBox = layout::ratioBox.contains(x, y);
            const bool inSetup = layout::setupButton.grown(3.0f).contains(x, y);
            // The ratio box and the grown SETUP button do not overlap, so the order of these two
            // tests does not matter. Slot 1 is the ratio knob, which the box stands in for.
            const PanelTarget expected = inRatioBox ? PanelTarget { kind::knob, 1 }
                                       : inSetup  ? PanelTarget { kind::setup, -1 }
                                                  : PanelTarget {};
            EXPECT_EQ(t, expected) << x << ", " << y;
        }
}

// Chips are stored in the order they are laid, so index 0 is the rightmost. A cursor starts at 906
// and marks the right end of each text; the next chip starts one text width plus 12 further left.
TEST_F(PanelFixture, ExtAndDuckChipsLayRightToLeftAndHitTheirTargets)
{
    panel.setExtKey(true, false);
    panel.setDuck(true, 1, 0);
    const auto chips = panel.buildChips();
    ASSERT_EQ(chips.count, 2);

    const auto& ext = chips.chips[0];
    const auto& duck = chips.chips[1];
    EXPECT_STREQ(ext.text, "EXT");
    EXPECT_STREQ(duck.text, "DUCK");
    EXPECT_TRUE(ext.warning);   // no key connected
    EXPECT_FALSE(duck.warning);

    const float bExt = chipTextWidth("EXT");
    const float bDuck = chipTextWidth("DUCK");
    // The panel and the expectations measure with the same font code, so a missing or substituted
    // font could agree with itself. This range stops the test before such widths are used.
    ASSERT_GT(bExt, 10.0f);     // Arial-metric bold at 8.4 units: "EXT" is about 18 wide
    ASSERT_LT(bExt, 30.0f);
    // The rectangle is centred on the text, not on its padding. Taking EXT as 18 wide, the centre
    // is 906 - 9 = 897 and the width is 18 + 6 = 24, running from 885 to 909. A text narrower than
    // 14 gets the minimum width of 20 instead.
    EXPECT_NEAR(ext.rect.centreX(), 906.0f - bExt / 2.0f, 1e-3f);
    EXPECT_NEAR(ext.rect.w, std::max(bExt + 6.0f, 20.0f), 1e-3f);
    // With EXT 18 wide the cursor for DUCK is 906 - 18 - 12 = 876. Its padding reaches 879, which
    // leaves 6 units free before EXT begins at 885.
    EXPECT_NEAR(duck.rect.centreX(), 906.0f - bExt - 12.0f - bDuck / 2.0f, 1e-3f);
    EXPECT_LT(duck.rect.right(), ext.rect.x);
    for (const auto& chip : chips)
    {
        EXPECT_FLOAT_EQ(chip.rect.y, 45.0f);
        EXPECT_FLOAT_EQ(chip.rect.h, 14.0f);
    }

    // The hit index is the chip's target number, not its place in the row: EXT is stored first but
    // reports 1, and DUCK reports 2.
    EXPECT_EQ(panel.hitTest({ ext.rect.centreX(), ext.rect.centreY() }), (PanelTarget { kind::chip, 1 }));
    EXPECT_EQ(panel.hitTest({ duck.rect.centreX(), duck.rect.centreY() }), (PanelTarget { kind::chip, 2 }));
    EXPECT_EQ(panel.hitTest({ ext.rect.right() + 0.5f, ext.rect.centreY() }), PanelTarget {});
    EXPECT_EQ(panel.hitTest({ duck.rect.x - 0.5f, duck.rect.centreY() }), PanelTarget {});

    // With a key connected the chip stays and loses its warning. The list is built again because
    // the one taken above describes the earlier state.
    panel.setExtKey(true, true);
    EXPECT_FALSE(panel.buildChips().chips[0].warning);
}

TEST_F(PanelFixture, AllFiveChipsInOrderWithoutOverlap)
{
    panel.setKnob(11, 0.5f, "12.0 dB");  // range
    panel.setKnob(9, 0.5f, "5.0 ms");    // lookahead
    panel.setKnob(7, 0.5f, "120 Hz");    // sidechain filter
    panel.setExtKey(true, true);
    panel.setDuck(true, 1, 0);
    const auto chips = panel.buildChips();
    ASSERT_EQ(chips.count, 5);
    const char* order[] { "RANGE", "LOOKAHEAD", "SC HPF", "EXT", "DUCK" };
    // Several chips can share a target: 0 goes with the two whose knobs sit in the setup row, 1
    // with the sidechain page and 2 with the duck page.
    const int targets[] { 0, 0, 1, 1, 2 };
    // Steps along independently of the panel, so a wrong advance after one chip shows in every
    // later one. A text 30 wide would move it from 906 to 864.
    float cursor = 906.0f;
    for (int i = 0; i < 5; ++i)
    {
        const auto& chip = chips.chips[(size_t) i];
        EXPECT_STREQ(chip.text, order[i]);
        EXPECT_EQ(chip.target, targets[i]);
        EXPECT_NEAR(chip.cursor, cursor, 1e-3f);
        cursor -= chipTextWidth(order[i]) + 12.0f;
        if (i > 0)
        {
            // Checked directly rather than inferred from the 12-unit advance, because the minimum
            // width lets a short text's rectangle stick out further than the usual 3 units on each
            // side. The first chip has no neighbour to its right.
            EXPECT_LE(chip.rect.right(), chips.chips[(size_t) i - 1].rect.x) << order[i];
        }
    }
}

TEST_F(PanelFixture, StereoChipsFollowTheOthersAndTheMonitorWarns)
{
    panel.setExtKey(true, true);
    panel.setKnob(14, 0.5f, "50%"); // link
    // A link value below full is what brings up the LINK chip; at 1.0, further down, it
    // disappears.
    panel.setStereo(true, 1);
    auto chips = panel.buildChips();
    ASSERT_EQ(chips.count, 4);
    const char* order[] { "EXT", "LINK", "M/S", "KEY" };
    for (int i = 0; i < 4; ++i)
    {
        const auto& chip = chips.chips[(size_t) i];
        EXPECT_STREQ(chip.text, order[i]);
        EXPECT_EQ(chip.target, 1) << order[i]; // the sidechain page
        EXPECT_EQ(chip.warning, i == 3) << order[i];
        if (i > 0)
        {
            EXPECT_LE(chip.rect.right(), chips.chips[(size_t) i - 1].rect.x) << order[i];
        }
    }
    // Leaving mid/side removes the M/S chip and monitor 2 replaces KEY with DELTA, so the row
    // closes up to EXT, LINK, DELTA and the monitor chip moves from index 3 to 2.
    panel.setStereo(false, 2);
    chips = panel.buildChips();
    ASSERT_EQ(chips.count, 3);
    EXPECT_STREQ(chips.chips[2].text, "DELTA");
    panel.setKnob(14, 1.0f, "100%");
    // With the link full and a monitor number that has no chip, just EXT is left of the row.
    panel.setStereo(false, 7); // not a monitor: normal
    EXPECT_EQ(panel.buildChips().count, 1);
}

// The status line on each page reports on the other page: the sidechain page describes the duck,
// and the duck page describes the key and its filter. That is why a running duck gives no text on
// page 1.
TEST_F(PanelFixture, DrawerStatusTextsOnBothPages)
{
    // The wrapper makes the string decode its bytes as UTF-8. The two bytes of the middle dot must
    // become one character, giving length 3 with the spaces; read byte by byte it would be 4, and
    // every text comparison below would fail for the wrong reason.
    const juce::String dot = juce::String(juce::CharPointer_UTF8(" \xc2\xb7 "));
    ASSERT_EQ(dot.length(), 3);
    ASSERT_EQ((int) dot[1], 0xb7);

    struct Case
    {
        const char* name;
        std::function<void(CompPanel&)> set;
        juce::String text;
        bool warning;
    };
    // Rate 9 falls back to the last rate, 1/1, while shape 7 falls back to the first, SMOOTH. The
    // percentage is the readout of knob 12, which is 100% until a case sets it. The page 0 cases
    // leave the drawer closed, so the text depends on the page and not on the drawer being open.
    const Case cases[] {
        { "page 0, duck off", [](CompPanel&) {}, "", false },
        { "page 0, duck on", [](CompPanel& p) { p.setDuck(true, 1, 0); },
          "DUCK 1/4" + dot + "SMOOTH" + dot + "100%", false },
        { "page 0, out-of-range rate and shape",
          [](CompPanel& p) { p.setDuck(true, 9, 7); p.setKnob(12, 0.5f, "50%"); },
          "DUCK 1/1" + dot + "SMOOTH" + dot + "50%", false },
        { "page 0, rate 0 shape 4", [](CompPanel& p) { p.setDuck(true, 0, 4); },
          "DUCK 1/8" + dot + "SOFT" + dot + "100%", false },
        { "page 1, nothing", [](CompPanel& p) { p.setDrawerState(true, 1); p.setDuck(true, 1, 0); }, "", false },
        { "page 1, key without signal", [](CompPanel& p) { p.setDrawerState(true, 1); p.setExtKey(true, false); },
          "EXT NO KEY", true },
        { "page 1, key connected", [](CompPanel& p) { p.setDrawerState(true, 1); p.setExtKey(true, true); },
          "EXT", false },
        { "page 1, key and filter",
          [](CompPanel& p) { p.setDrawerState(true, 1); p.setExtKey(true, true); p.setKnob(7, 0.3f, "120 Hz"); },
          "EXT" + dot + "SC HPF 120 Hz", false },
        { "page 1, filter only", [](CompPanel& p) { p.setDrawerState(true, 1); p.setKnob(7, 0.3f, "80 Hz"); },
          "SC HPF 80 Hz", false },
    };
    for (const auto& c : cases)
    {
        CompPanel p;
        c.set(p);
        const auto status = p.drawerStatus();
        EXPECT_EQ(status.text, c.text) << c.name;
        EXPECT_EQ(status.warning, c.warning) << c.name;
        EXPECT_EQ(status.hasLink, c.text.isNotEmpty()) << c.name;
        if (status.hasLink)
        {
            // The text is right-aligned to 350 and the link area adds 4 units on each side. A text
            // 60 wide gives a link from 286 to 354, 68 wide.
            const float b = face::textWidth(face::faceFont(8.415f, true, 0.03f), c.text);
            EXPECT_NEAR(status.link.x, 350.0f - b - 4.0f, 1e-3f) << c.name;
            EXPECT_NEAR(status.link.w, b + 8.0f, 1e-3f) << c.name;
            EXPECT_EQ(status.link.y, 315.0f);
            EXPECT_EQ(status.link.h, 16.0f);
        }
    }
}

// The link's area follows the length of its text, so the test takes the rectangle from the panel
// instead of fixed coordinates.
TEST_F(PanelFixture, StatusLinkIsHitOnlyWhereItIsDrawn)
{
    setWidth(1072, true);
    panel.setDrawerState(true, 0);
    EXPECT_FALSE(panel.drawerStatus().hasLink);
    // This point lies in the band the link would occupy, from 315 to 331 down, so it shows that no
    // target remains when there is no text.
    EXPECT_EQ(panel.hitTest({ 300.0f, 323.0f }), PanelTarget {});

    panel.setDuck(true, 2, 1);
    const auto link = panel.drawerStatus().link;
    EXPECT_EQ(panel.hitTest({ link.centreX(), link.centreY() }), (PanelTarget { kind::statusLink, -1 }));
    // The top edge belongs to the link, while the bottom edge tested below does not, as with the
    // other areas.
    EXPECT_EQ(panel.hitTest({ link.right() - 0.5f, link.y }), (PanelTarget { kind::statusLink, -1 }));
    EXPECT_EQ(panel.hitTest({ link.x - 0.5f, link.centreY() }), PanelTarget {});
    EXPECT_EQ(panel.hitTest({ link.centreX(), link.bottom() }), PanelTarget {});
}

TEST_F(PanelFixture, RepaintRectangleEnclosesTheScaledAreaWithTwoPixelsToSpare)
{
    // 1000 and 1500 give scales that put edges between whole pixels, which is where rounding
    // inwards would show. 804 and 2144 are the narrowest and widest windows the editor allows.
    for (int width : { 804, 1000, 1072, 1500, 2144 })
    {
        setWidth(width);
        const float s = (float) width / 1072.0f;
        for (const auto& r : { layout::meterArea, layout::displayArea, layout::keyReadoutArea, layout::readoutStrip })
        {
            const auto pixels = panel.layoutRectToPixels(r).toFloat();
            const juce::Rectangle<float> exact { (r.x + 20.0f) * s, (r.y - 14.0f) * s, r.w * s, r.h * s };
            // Too small a rectangle would leave stale pixels along the edge of a redrawn area, so
            // at least 2 pixels must surround it.
            EXPECT_TRUE(pixels.contains(exact.expanded(2.0f))) << width;
            // The upper bound keeps repaints from growing: rounding outwards to whole pixels adds
            // less than 1 to the margin of 2, so 3 is enough at any scale.
            EXPECT_TRUE(exact.expanded(3.0f).contains(pixels)) << width;
        }
    }
    setWidth(1072);
    // The loop derives its expectation from the layout constants and would follow a change to
    // them; these literal pixels would not.
    EXPECT_EQ(panel.layoutRectToPixels(layout::meterArea), juce::Rectangle<int>(70, 22, 240, 228));
}

} // namespace
} // namespace vesk
