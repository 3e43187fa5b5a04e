// Panel-side mouse handling that the host never sees directly: wheel pacing over the mode strip,
// hover bookkeeping, the setup button, and what the duck graph drag scales by.

#include "editor/PanelTestSupport.h"

#include <vector>

namespace vesk
{
namespace
{
using testing::PanelFixture;
using testing::PanelMouse;
using testing::RepaintLog;

class ModeWheel : public PanelFixture
{
protected:
    std::vector<int> steps;
    PanelMouse mouse { panel, {}, {} };

    void SetUp() override
    {
        PanelFixture::SetUp();
        panel.onModeStep = [this](int delta) { steps.push_back(delta); };
    }
    juce::Point<float> strip() const { return mouse.at(390.0f, 49.0f); }
};

TEST_F(ModeWheel, NotchedWheelStepsAtMostOncePer140Milliseconds)
{
    mouse.wheel(strip(), 0.2f, false);  // up: back
    mouse.wheel(strip(), 0.2f, false);  // too soon
    mouse.wheel(strip(), -0.2f, false); // too soon
    EXPECT_EQ(steps, (std::vector<int> { -1 }));

    panel.lastWheelTime -= 141; // as if 141 ms had passed
    mouse.wheel(strip(), -0.2f, false); // down: forward
    EXPECT_EQ(steps, (std::vector<int> { -1, 1 }));
    panel.lastWheelTime -= 100; // 100 ms later: still too soon
    mouse.wheel(strip(), -0.2f, false);
    EXPECT_EQ(steps.size(), 2u);

    // Over either end of the strip as well; never for inertial or zero movement.
    panel.lastWheelTime -= 1000;
    mouse.wheel(mouse.at(320.0f, 49.0f), 0.0f, false);
    mouse.wheel(mouse.at(320.0f, 49.0f), 0.3f, false, {}, true);
    EXPECT_EQ(steps.size(), 2u);
    mouse.wheel(mouse.at(460.0f, 49.0f), 0.3f, false);
    EXPECT_EQ(steps, (std::vector<int> { -1, 1, -1 }));
}

TEST_F(ModeWheel, TrackpadStepsPerTenthOfTravelAndAReversalDropsTheRest)
{
    for (int i = 0; i < 3; ++i)
        mouse.wheel(strip(), 0.03f, true);
    EXPECT_TRUE(steps.empty());
    mouse.wheel(strip(), 0.03f, true); // 0.12 gathered
    EXPECT_EQ(steps, (std::vector<int> { -1 }));
    EXPECT_FLOAT_EQ(panel.wheelAccum, 0.0f);

    mouse.wheel(strip(), 0.08f, true);
    mouse.wheel(strip(), -0.05f, true); // reversal: the 0.08 is gone
    EXPECT_FLOAT_EQ(panel.wheelAccum, -0.05f);
    mouse.wheel(strip(), -0.04f, true);
    EXPECT_EQ(steps.size(), 1u);
    mouse.wheel(strip(), -0.02f, true);
    EXPECT_EQ(steps, (std::vector<int> { -1, 1 }));

    mouse.wheel(strip(), 0.5f, true, {}, true); // inertial tail: ignored
    EXPECT_EQ(steps.size(), 2u);
}

TEST_F(PanelFixture, HoverFollowsOnlyShapeButtonsAndTheDuckGraph)
{
    setWidth(1072, true);
    panel.setDrawerState(true, 1);
    PanelMouse mouse { panel, {}, {} };
    RepaintLog log(panel);

    panel.mouseMove(mouse.event(mouse.at(390.0f, 144.0f), {})); // a knob: no hover state
    EXPECT_EQ(panel.hover.kind, PanelTargetKind::none);
    EXPECT_TRUE(log.empty());

    panel.mouseMove(mouse.event(mouse.at(100.0f, 410.0f), {}));
    EXPECT_EQ(panel.hover.kind, PanelTargetKind::duckShapeButton);
    EXPECT_EQ(panel.hover.index, 0);
    EXPECT_TRUE(log.onlyArea(layout::drawerLeft));

    log.clear();
    panel.mouseMove(mouse.event(mouse.at(600.0f, 380.0f), {}));
    EXPECT_EQ(panel.hover.kind, PanelTargetKind::duckGraph);
    EXPECT_TRUE(log.containsArea(layout::drawerLeft));
    EXPECT_TRUE(log.containsArea(layout::drawerGraphRepaint));

    log.clear();
    panel.mouseMove(mouse.event(mouse.at(610.0f, 390.0f), {})); // same target
    EXPECT_TRUE(log.empty());
    panel.mouseExit(mouse.event(mouse.at(0.0f, 0.0f), {}));
    EXPECT_EQ(panel.hover.kind, PanelTargetKind::none);
    EXPECT_EQ(panel.hover.index, -1);
    EXPECT_TRUE(log.onlyArea(layout::drawerGraphRepaint));
}

TEST_F(PanelFixture, SetupButtonTogglesTheRowAndHidesTheReadout)
{
    PanelMouse mouse { panel, {}, {} };
    const auto setup = mouse.at(940.0f, 52.0f);
    panel.readoutHoldTicks = 0;
    mouse.click(setup);
    EXPECT_TRUE(panel.showSetup);
    EXPECT_EQ(panel.readoutHoldTicks, 45);
    mouse.click(setup);
    EXPECT_FALSE(panel.showSetup);
}

TEST_F(PanelFixture, DuckAttackFractionPerRateAndTheSoftShapeWidensTheDragSpan)
{
    const float expected[] { 0.024f, 0.012f, 0.006f, 0.003f, 0.003f };
    for (int rate = 0; rate < 5; ++rate)
    {
        panel.duckRate = rate;
        EXPECT_NEAR(panel.duckAttackFraction(), expected[rate], 1e-7f) << rate;
    }

    // SOFT takes at least 0.125 of the cycle for its attack: the same drag lengthens more.
    setWidth(1072, true);
    panel.setDrawerState(true, 1);
    panel.duckRate = 1;
    std::vector<float> lengths;
    panel.onKnobChange = [&](int slot, float v) {
        if (slot == 13)
            lengths.push_back(v);
    };
    PanelMouse mouse { panel, {}, {} };
    for (int shape : { 0, 4 })
    {
        panel.duckShape = shape;
        panel.knobs[13].value = 0.0f;
        const auto from = mouse.at(600.0f, 380.0f);
        mouse.down(from);
        mouse.drag(from + juce::Point<float>(30.0f, 0.0f));
        mouse.up(from + juce::Point<float>(30.0f, 0.0f));
    }
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_NEAR(lengths[0], 30.0f / ((1.0f - 0.012f) * 464.0f), 1e-5f);
    EXPECT_NEAR(lengths[1], 30.0f / ((1.0f - 0.125f) * 464.0f), 1e-5f);
}

} // namespace
} // namespace vesk
