// The panel's mouse handling: presses, drags, clicks, double clicks, the wheel and hover. What a
// point lies on comes from the hit test; the editor hears of every change through the callbacks.

#include "editor/CompPanel.h"

#include "editor/ApproxEqual.h"
#include "engine/DuckFall.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
using Kind = PanelTargetKind;

// Slots up to mix have a readout the display's setup row shows while they are touched.
constexpr int lastReadoutSlot = layout::slot::mix;
// The duck graph's handle drags two knobs at once.
constexpr int duckHandleSlots[] { layout::slot::duckDepth, layout::slot::duckLength };
// Duck graph drag: a full-height drag spans the depth, 0.8 of the release part spans the length.
constexpr float duckGraphLengthSpan = 0.8f;

template <typename Fn, typename... Args>
void call(const Fn& fn, Args... args)
{
    // Callbacks are optional, and calling an empty std::function would throw.
    if (fn)
        fn(args...);
}

/** Sets a value the panel shows and tells the editor, only when it changes. */
template <typename T, typename Fn>
void setAndNotify(T& field, T value, const Fn& notify)
{
    if (field == value)
        return;
    // The field is written before the callback runs, so an editor that reads the panel from inside
    // it sees the new value.
    field = value;
    call(notify, value);
}

/** A touched knob with a readout keeps it up in the setup row for a while. */
void touchReadout(CompPanel& panel, int slot)
{
    if (slot > lastReadoutSlot)
        return;
    // Setting the count to 0 restarts the hold, so repeated touches keep the readout up.
    panel.lastTouchedKnob = slot;
    panel.readoutHoldTicks = 0;
}
} // namespace

void CompPanel::setKnobValue(int slot, float value)
{
    if (slot < 0 || slot >= knobCount)
        return;
    const float v = juce::jlimit(0.0f, 1.0f, value);
    // Done before the comparison, so a knob pushed against its end still shows its readout
    // although its value stays the same.
    touchReadout(*this, slot);
    auto& knob = knobs[(size_t) slot];
    // A value that is nearly the same causes no callback and no repaint, which keeps small
    // repeated drag events from flooding the editor.
    if (nearlyEqual(v, knob.value))
        return;
    knob.value = v;
    call(onKnobChange, slot, v);
    repaintAll();
}

void CompPanel::setDrawer(bool open, int page)
{
    if (open == drawerOpen && page == drawerPage)
        return;
    page = juce::jlimit(0, 1, page);
    if (open != drawerOpen)
    {
        // The cached background is dropped only when the drawer opens or closes; a change of page
        // keeps it.
        backgroundCache = {};
        drawerOpen = open;
        drawerPage = page;
        repaintAll();
    }
    else if (page != drawerPage)
    {
        drawerPage = page;
        repaintAll();
    }
    call(onDrawerChange, drawerOpen, (int) drawerPage);
}

void CompPanel::setHover(PanelTarget target)
{
    // Just the shape buttons and the duck graph react to hover. Everything else becomes the empty
    // target, so moving between other controls repaints nothing.
    if (target.kind != Kind::duckShapeButton && target.kind != Kind::duckGraph)
        target = {};
    if (target == hover)
        return;
    // The old kind is kept because leaving a control needs a repaint as much as entering one.
    // Moving from a shape button to the graph repaints both areas.
    const Kind oldKind = hover.kind;
    hover = target;
    if (target.kind == Kind::duckShapeButton || oldKind == Kind::duckShapeButton)
        repaintLayoutRect(layout::drawerLeft);
    if (target.kind == Kind::duckGraph || oldKind == Kind::duckGraph)
        repaintLayoutRect(layout::drawerGraphRepaint);
}

float CompPanel::duckAttackFraction() const noexcept
{
    return duckFall::faceFall(duckRate, duckShape);
}

void CompPanel::mouseMove(const juce::MouseEvent& e)
{
    const auto target = hitTest(toLayout(e.position));
    switch (target.kind)
    {
        case Kind::none: setMouseCursor(juce::MouseCursor::NormalCursor); break;
        case Kind::knob: setMouseCursor(juce::MouseCursor::UpDownResizeCursor); break;
        case Kind::duckGraph: setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor); break;
        default: setMouseCursor(juce::MouseCursor::PointingHandCursor); break;
    }
    setHover(target);
}

void CompPanel::mouseExit(const juce::MouseEvent&)
{
    setHover({});
}

void CompPanel::mouseDown(const juce::MouseEvent& e)
{
    const auto target = hitTest(toLayout(e.position));
    dragging = false;
    // When the callback returns true the press belongs to the menu, and clearing it makes the
    // following drag and release do nothing. When it returns false the right button goes on as a
    // normal press, which is how click() can see it on the mode name.
    if (e.mods.isPopupMenu() && onContextMenu && onContextMenu(target, e.position))
    {
        press = {};
        return;
    }
    press = target;

    if (target.kind == Kind::ratioPreset)
    {
        // Presets act on the press itself, so that sliding along the strip can pick others;
        // mouseUp leaves them out for this reason.
        touchReadout(*this, layout::slot::ratio);
        call(onRatioPreset, layout::ratioPresets[(size_t) target.index]);
    }
    else if (target.kind == Kind::knob)
    {
        const int slot = target.index;
        // The drag starts from the value at the press, and mouseDrag adds each further movement to
        // it.
        dragValue = knobs[(size_t) slot].value;
        dragLastOffset = 0.0f;
        touchReadout(*this, slot);
        // Opens the gesture that mouseUp closes. Each start needs its matching end, also when the
        // pointer leaves the knob.
        call(onGestureStart, slot);
    }
    else if (target.kind == Kind::duckGraph)
    {
        dragValue = knobs[layout::slot::duckDepth].value;
        dragValue2 = knobs[layout::slot::duckLength].value;
        dragLastX = 0.0f;
        dragLastY = 0.0f;
        // The handle moves two knobs, so two gestures are opened here and both are closed in
        // mouseUp.
        for (const int slot : duckHandleSlots)
            call(onGestureStart, slot);
    }
    else if (target.kind == Kind::title)
        call(onTitleMenu);
    repaintAll();
}

void CompPanel::mouseDrag(const juce::MouseEvent& e)
{
    // Once past the threshold the press remains a drag until the next mouseDown, even if the
    // pointer comes back to where it started.
    if (e.getDistanceFromDragStart() > dragThresholdPx)
        dragging = true;
    if (! dragging)
        return;

    const float s = scale();
    // The scale is a divisor below, directly or through the travel.
    if (s <= 0.0f)
        return;
    const float fine = e.mods.isShiftDown() ? fineFactor : 1.0f;
    const float dx = (float) e.getDistanceFromDragStartX();
    const float dy = (float) e.getDistanceFromDragStartY();

    if (press.kind == Kind::ratioPreset)
    {
        const int preset = layout::ratioPresetAt(toLayout(e.position).x);
        // press.index holds the last preset sent, so the editor hears of a preset once when the
        // pointer reaches it and not with every movement. Only x counts, so the pointer may drift
        // above or below the strip.
        if (preset != press.index)
        {
            press.index = preset;
            call(onRatioPreset, layout::ratioPresets[(size_t) preset]);
        }
    }
    else if (press.kind == Kind::knob)
    {
        const int slot = press.index;
        // The travel grows with the scale, so a drag covers the same share of the face at any
        // size. Slot 0 has a travel of its own.
        const float travel = (slot == 0 ? thresholdKnobTravelPx : knobTravelPx) * s;
        const float offset = dx - dy; // right and up raise the value
        // Only the movement since the last event is added, so pressing Shift in mid-drag changes
        // the speed without a jump. With a travel of 200, moving 20 adds 0.1. The sum is limited
        // each time: 0.95 plus 0.1 stops at 1.0, and moving 20 back gives 0.9 at once, with no
        // overshoot to undo.
        const float v = juce::jlimit(0.0f, 1.0f, dragValue + (offset - dragLastOffset) / travel * fine);
        dragValue = v;
        dragLastOffset = offset;
        setKnobValue(slot, v);
    }
    else if (press.kind == Kind::duckGraph)
    {
        // Screen y grows downwards, so dragging down raises the depth, the reverse of a knob.
        // Dividing by the scale gives layout units, which match the graph's size.
        const float vertical = (dy - dragLastY) / s * fine;
        const float horizontal = (dx - dragLastX) / s * fine;
        dragLastY = dy;
        dragLastX = dx;
        const float attack = duckAttackFraction();
        dragValue = juce::jlimit(0.0f, 1.0f, dragValue + vertical / layout::drawerGraph.h);
        // The length follows the part of the graph after the attack. With an attack fraction of
        // 0.2, the full range takes (1 - 0.2) * 0.8 = 0.64 of the graph's width.
        dragValue2 = juce::jlimit(0.0f, 1.0f,
                                  dragValue2 + horizontal / ((1.0f - attack) * layout::drawerGraph.w * duckGraphLengthSpan));
        setKnobValue(layout::slot::duckDepth, dragValue);
        setKnobValue(layout::slot::duckLength, dragValue2);
    }
}

void CompPanel::mouseUp(const juce::MouseEvent& e)
{
    const auto target = hitTest(toLayout(e.position));
    const PanelTarget pressed = press;
    // The press is cleared before any callback runs, because the wheel and the step keys do
    // nothing while one is held.
    press = {};

    if (pressed.kind == Kind::knob)
    {
        call(onGestureEnd, pressed.index);
        // A knob released without a drag counts as a click on its value. The true tells the editor
        // that it came from the knob; a click on the value text sends false.
        if (! dragging)
            call(onValueText, pressed.index, true, e.getNumberOfClicks());
    }
    else if (pressed.kind == Kind::duckGraph)
    {
        for (const int slot : duckHandleSlots)
            call(onGestureEnd, slot);
    }
    else if (pressed.kind != Kind::ratioPreset && pressed.kind != Kind::none && target == pressed)
    {
        // Other controls act on release, and only if the pointer is still on the target that was
        // pressed, so sliding off cancels the click.
        click(pressed, e);
    }

    // Dragging updates neither cursor nor hover, so both are brought up to date for the place of
    // release.
    mouseMove(e);
    repaintAll();
}

void CompPanel::click(PanelTarget target, const juce::MouseEvent& e)
{
    // A double click toggles the drawer once, not twice.
    const bool oddClick = (e.getNumberOfClicks() % 2) == 1;
    const int index = target.index;
    switch (target.kind)
    {
        case Kind::releaseAuto: setAndNotify(autoRelease, ! autoRelease, onAutoReleaseSwitch); break;
        case Kind::makeupAuto: setAndNotify(autoMakeup, ! autoMakeup, onAutoMakeupSwitch); break;
        case Kind::bypass: setAndNotify(active, ! active, onActiveSwitch); break;
        case Kind::modePrevious: call(onModeStep, -1); break;
        case Kind::modeNext: call(onModeStep, 1); break;
        case Kind::modeName: call(onModeStep, (e.mods.isShiftDown() || e.mods.isRightButtonDown()) ? -1 : 1); break;
        case Kind::setup:
            showSetup = ! showSetup;
            // touchReadout sets this count to 0 to begin a hold; toggling the row moves it
            // straight to the maximum instead.
            readoutHoldTicks = readoutHoldTicksMax;
            break;
        case Kind::setupSwitchHalf:
        {
            // Unpacks the index made in hitDisplay: 3 is switch 1 with its right half, so the knee
            // goes on; 4 is switch 2 with its left half, so oversampling goes off.
            const bool upperHalf = (index % 2) == 1;
            if (index / 2 == 0)
                setAndNotify(rmsDetect, upperHalf, onRmsSwitch);
            else if (index / 2 == 1)
                setAndNotify(kneeOn, upperHalf, onKneeSwitch);
            else
                setAndNotify(oversamplingOn, upperHalf, onOversamplingSwitch);
            break;
        }
        case Kind::chip:
            // Chip target 1 opens drawer page 0 and target 2 page 1. Target 0 only ever shows the
            // setup row and does not hide it again.
            if (index != 0)
                setDrawer(true, index == 1 ? 0 : 1);
            else if (! showSetup)
            {
                showSetup = true;
                readoutHoldTicks = readoutHoldTicksMax;
            }
            break;
        case Kind::sidechainButton:
            if (oddClick)
                setDrawer(! drawerOpen, drawerPage);
            break;
        case Kind::drawerTab: setDrawer(true, index); break;
        case Kind::statusLink:
            if (oddClick)
                setDrawer(true, 1 - drawerPage);
            break;
        case Kind::extKeyHalf: setAndNotify(extKey, index == 1, onExtKeySwitch); break;
        case Kind::duckRateSegment:
            // Segment 0 switches the duck off; the others pick a rate and switch it on.
            if (index > 0)
                setAndNotify(duckRate, index - 1, onDuckRate);
            // The rate goes out before the switch, so the duck comes on with the chosen rate
            // already set. Segment 3 sets duckRate to 2 and then duckOn; segment 0 leaves the rate
            // alone for the next time.
            setAndNotify(duckOn, index > 0, onDuckSwitch);
            break;
        case Kind::duckShapeButton: setAndNotify(duckShape, index, onDuckShape); break;
        case Kind::valueText: call(onValueText, index, false, e.getNumberOfClicks()); break;
        case Kind::lockedSwitch:
            // Greyed, it changes nothing; the strip says why.
            notice.show(notices::detectorCaption, notices::detectorValue);
            repaintLayoutRect(layout::readoutStrip);
            break;
        case Kind::stereoHalf: setAndNotify(midSide, index == 1, onStereoSwitch); break;
        case Kind::monitorSegment: setAndNotify(monitorMode, index, onMonitor); break;
        default: break;
    }
}

void CompPanel::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto target = hitTest(toLayout(e.position));
    if (target.kind == Kind::knob)
    {
        call(onKnobReset, target.index);
    }
    else if (target.kind == Kind::duckGraph)
    {
        // The graph stands for two knobs, so a double click resets depth and length together.
        for (const int slot : duckHandleSlots)
            call(onKnobReset, slot);
    }
}

void CompPanel::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel step opens and closes a gesture of its own, which must not happen inside the one a
    // drag holds open.
    if (press.kind != Kind::none || e.mods.isAnyMouseButtonDown())
        return;
    const auto target = hitTest(toLayout(e.position));
    const float deltaY = wheel.deltaY;

    if (target.kind == Kind::modePrevious || target.kind == Kind::modeNext || target.kind == Kind::modeName)
    {
        // Momentum events after the fingers have left the trackpad would go on switching modes.
        if (wheel.isInertial)
            return;
        if (wheel.isSmooth)
        {
            // A trackpad reversing direction drops what it gathered the other way.
            if ((deltaY > 0.0f) != (wheelAccum > 0.0f))
                wheelAccum = 0.0f;
            wheelAccum += deltaY;
            // A trackpad sends many small deltas, so they are summed until they amount to one
            // step. The sum then starts from zero again, and whatever exceeded the threshold is
            // dropped.
            if (std::abs(wheelAccum) >= smoothWheelModeThreshold)
            {
                call(onModeStep, wheelAccum > 0.0f ? -1 : 1);
                wheelAccum = 0.0f;
            }
        }
        else if (deltaY != 0.0f)
        {
            const uint32_t now = juce::Time::getMillisecondCounter();
            // A notched wheel steps at most once per interval; notches that come sooner are
            // ignored, not saved up.
            if (now - lastWheelTime > notchedWheelIntervalMs)
            {
                lastWheelTime = now;
                call(onModeStep, deltaY > 0.0f ? -1 : 1);
            }
        }
    }
    else if (target.kind == Kind::knob)
    {
        // A delta of zero has to stop here, because nudgeKnob would take it as downward and lower
        // the knob by the minimum step.
        if (wheel.isInertial || deltaY == 0.0f)
            return;
        nudgeKnob(target.index, deltaY, e.mods.isShiftDown());
    }
}

// Makes one complete gesture of start, change and end, shared by the wheel and the step keys. The
// slot must be valid, since knobs is indexed before setKnobValue checks the range.
void CompPanel::nudgeKnob(int slot, float wheelDelta, bool fine)
{
    // The minimum applies before the fine factor, so a step with Shift held still scales by that
    // factor when the delta is tiny.
    const float magnitude = std::max(wheelStepPerDelta * std::abs(wheelDelta), wheelStepMin) * (fine ? fineFactor : 1.0f);
    call(onGestureStart, slot);
    setKnobValue(slot, knobs[(size_t) slot].value + (wheelDelta > 0.0f ? magnitude : -magnitude));
    call(onGestureEnd, slot);
}

} // namespace vesk
