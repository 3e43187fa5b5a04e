#pragma once
// Shared pieces of the in-process editor tests: the framework around a test, a panel sized to a
// window width, synthetic mouse input in layout units, and a recorder of the repaints the panel
// asks for.

#include "editor/CompPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace vesk::testing
{

/** Window height at a width, drawer closed or open (the fixed aspect of the face). */
inline int panelHeight(int width, bool drawerOpen)
{
    const double aspect = 1072.0 / (272.0 + (drawerOpen ? 180.0 : 0.0));
    return juce::roundToInt(width / aspect);
}

/** A layout point as a component pixel at the panel's current width. */
inline juce::Point<float> toPixel(const CompPanel& panel, float layoutX, float layoutY)
{
    const float s = panel.scale();
    return { (layoutX + layout::originX) * s, (layoutY + layout::originY) * s };
}

/** Mouse events delivered straight to the panel's handlers, positions in component pixels. */
struct PanelMouse
{
    CompPanel& panel;
    juce::Point<float> downPosition;
    juce::Time downTime;
    int clicks = 1;

    juce::MouseEvent event(juce::Point<float> position, juce::ModifierKeys mods, bool dragged = false) const
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                juce::Time::getCurrentTime(), downPosition, downTime, clicks, dragged);
    }

    static juce::ModifierKeys button(juce::ModifierKeys extra = {}, bool right = false)
    {
        return extra.withFlags(right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    }

    void down(juce::Point<float> p, juce::ModifierKeys extra = {}, bool right = false, int clickCount = 1)
    {
        downPosition = p;
        downTime = juce::Time::getCurrentTime();
        clicks = clickCount;
        panel.mouseDown(event(p, button(extra, right)));
    }
    void drag(juce::Point<float> p, juce::ModifierKeys extra = {}) { panel.mouseDrag(event(p, button(extra), true)); }
    // The framework reports the released button in the mouse-up's modifiers.
    void up(juce::Point<float> p, juce::ModifierKeys extra = {}, bool right = false)
    {
        panel.mouseUp(event(p, button(extra, right), p.getDistanceFrom(downPosition) > 2.0f));
    }
    void click(juce::Point<float> p, juce::ModifierKeys extra = {}, bool right = false, int clickCount = 1)
    {
        down(p, extra, right, clickCount);
        up(p, extra, right);
    }
    void doubleClick(juce::Point<float> p)
    {
        click(p, {}, false, 1);
        click(p, {}, false, 2);
        panel.mouseDoubleClick(event(p, {}));
    }
    void wheel(juce::Point<float> p, float deltaY, bool smooth, juce::ModifierKeys mods = {}, bool inertial = false)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = smooth;
        details.isInertial = inertial;
        downPosition = p;
        panel.mouseWheelMove(event(p, mods), details);
    }

    // The same in layout units.
    juce::Point<float> at(float x, float y) const { return toPixel(panel, x, y); }
};

/** Records what the panel asks to repaint. */
struct RepaintLog
{
    std::vector<RepaintRequest> requests;

    explicit RepaintLog(CompPanel& panel)
    {
        panel.onRepaintRequest = [this](const RepaintRequest& r) { requests.push_back(r); };
    }

    void clear() { requests.clear(); }
    bool empty() const { return requests.empty(); }
    bool anyWhole() const
    {
        for (const auto& r : requests)
            if (r.wholePanel)
                return true;
        return false;
    }
    /** True when every request is the given layout rectangle (and there is at least one). */
    bool onlyArea(const layout::Rect& area) const
    {
        if (requests.empty())
            return false;
        for (const auto& r : requests)
            if (r.wholePanel || r.area != area)
                return false;
        return true;
    }
    bool containsArea(const layout::Rect& area) const
    {
        for (const auto& r : requests)
            if (! r.wholePanel && r.area == area)
                return true;
        return false;
    }
};

/** A panel at a window width inside a running framework. */
class PanelFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI framework;
    CompPanel panel;

    void SetUp() override
    {
        setWidth(1072);
        panel.resizeSettleTicks = 0; // tests that count timer ticks start without a pending settle
    }

    void setWidth(int width, bool drawerOpen = false)
    {
        panel.setSize(width, panelHeight(width, drawerOpen));
    }
};

} // namespace vesk::testing
