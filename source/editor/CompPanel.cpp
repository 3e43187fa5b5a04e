#include "editor/CompPanel.h"

#include "editor/ApproxEqual.h"
#include "engine/DuckFall.h"
#include "face/FaceFonts.h"
#include "face/MainFace.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
namespace kind = PanelTargetKind;

const char* const duckRateNames[] { "1/8", "1/4", "1/2", "1/1" };
const char* const duckShapeNames[] { "SMOOTH", "FAST", "LATE", "HOLD", "SOFT" };

// Slots whose readouts decide the chips and the status line.
constexpr int lastReadoutSlot = layout::slot::mix; // slots up to mix have a readout the display can highlight

// 1/30 s as the float the gain-reduction smoothing counts its frames in.
constexpr float frameSeconds = 0.033333335f;
// Duck graph drag: a full-height drag spans the depth, 0.8 of the release part spans the length.
constexpr float duckGraphLengthSpan = 0.8f;

bool isOff(const juce::String& readout) { return readout == "Off"; }

juce::Font chipFont()
{
    return face::faceFont(layout::chipFontHeight, true, layout::chipFontKerning);
}

const juce::String& statusSeparator()
{
    static const juce::String separator(juce::CharPointer_UTF8(" \xc2\xb7 "));
    return separator;
}

template <typename Fn, typename... Args>
void call(const Fn& fn, Args... args)
{
    if (fn)
        fn(args...);
}

int roundToIndex(float x) noexcept { return (int) std::lround(x); }
} // namespace

CompPanel::CompPanel()
{
    knobs = { {
        { 0.7f, "-18.0 dB" }, { 0.5f, "4.0:1" }, { 0.5f, "10.0 ms" }, { 0.45f, "120 ms" },
        { 0.25f, "6.0 dB" }, { 0.333f, "+0.0 dB" }, { 1.0f, "100%" }, { 0.0f, "Off" },
        { 0.5f, "50%" }, { 0.0f, "Off" }, { 0.0f, "Off" }, { 1.0f, "Off" },
        { 1.0f, "100%" }, { 0.375f, "50%" },
    } };
    keyHistory.fill(silenceDb);
    setOpaque(true);
    startTimerHz(timerHz);
}

CompPanel::~CompPanel() = default;

// ---------------------------------------------------------------------------------------------
// Setters.

void CompPanel::setKnob(int slot, float value, const juce::String& text)
{
    if (slot < 0 || slot >= knobCount)
        return;
    knobs[(size_t) slot] = { juce::jlimit(0.0f, 1.0f, value), text };
    repaintAll();
}

void CompPanel::setRatioAndKnee(float ratio, float kneeDb)
{
    ratioValue = ratio;
    kneeOn = kneeDb > 0.05f;
    repaintAll();
}

void CompPanel::setMode(int index, const juce::String& name, bool rmsIsAvailable)
{
    modeIndex = index;
    modeName = name;
    rmsAvailable = rmsIsAvailable;
    repaintAll();
}

void CompPanel::setAutoMakeup(bool on)
{
    if (autoMakeup == on)
        return;
    autoMakeup = on;
    repaintAll();
}

void CompPanel::setAutoRelease(bool on)
{
    if (autoRelease == on)
        return;
    autoRelease = on;
    repaintAll();
}

void CompPanel::setActive(bool isActive)
{
    if (active == isActive)
        return;
    active = isActive;
    repaintAll();
}

void CompPanel::setRmsDetect(bool on)
{
    rmsDetect = on;
    repaintLayoutRect(layout::displayArea);
}

void CompPanel::setOversampling(bool on)
{
    if (oversamplingOn == on)
        return;
    oversamplingOn = on;
    repaintLayoutRect(layout::displayArea);
}

void CompPanel::setExtKey(bool isOn, bool connected)
{
    if (extKey != isOn || sidechainConnected != connected)
    {
        extKey = isOn;
        sidechainConnected = connected;
        repaintAll();
    }
    // A hidden panel has nothing to animate: it shows the end state when it appears.
    if (! isShowing())
        extKeyAnim = extKey ? 1.0f : 0.0f;
}

void CompPanel::setDuck(bool on, int rate, int shape)
{
    if (duckOn == on && duckRate == rate && duckShape == shape)
        return;
    duckOn = on;
    duckRate = rate;
    duckShape = shape;
    repaintAll();
}

void CompPanel::setDrawerState(bool open, int page)
{
    page = juce::jlimit(0, 1, page);
    if (open == drawerOpen && page == drawerPage)
        return;
    if (open != drawerOpen)
        backgroundCache = {};
    drawerOpen = open;
    drawerPage = page;
    repaintAll();
}

// ---------------------------------------------------------------------------------------------
// Time-driven updates.

void CompPanel::updateMeters(float inputLeft, float inputRight, float outputLeft, float outputRight,
                             float gainReduction, float seconds) noexcept
{
    const std::array<float, 8> before { meters[0].level, meters[1].level, meters[2].level, meters[3].level,
                                        inputHeldDb, outputHeldDb, grPeak, grSlow };

    const float fall = meterFallDbPerSecond * seconds;
    const std::array<float, meterCount> incoming { inputLeft, inputRight, outputLeft, outputRight };
    for (size_t i = 0; i < meters.size(); ++i)
    {
        auto& meter = meters[i];
        const float x = incoming[i];
        meter.level = std::max(meter.level - fall, x);
        if (x >= meter.peak)
        {
            meter.peak = x;
            meter.peakTicks = 0;
        }
    }

    const float frames = seconds / frameSeconds;
    if (gainReduction > grFast)
        grFast = gainReduction;
    else
        grFast += (1.0f - std::pow(grReleaseFactor, frames)) * (gainReduction - grFast);
    grPeak = std::max(grPeak - grPeakFallDbPerSecond * seconds, grFast);
    grSlow += (1.0f - std::pow(grDisplayFactor, frames)) * (grFast - grSlow);

    const float inputMax = std::max(inputLeft, inputRight);
    inputHeldTime += seconds;
    if (inputMax >= inputHeldDb || inputHeldTime > heldLevelSeconds)
    {
        inputHeldDb = inputMax;
        inputHeldTime = 0.0f;
    }
    const float outputMax = std::max(outputLeft, outputRight);
    outputHeldTime += seconds;
    if (outputMax >= outputHeldDb || outputHeldTime > heldLevelSeconds)
    {
        outputHeldDb = outputMax;
        outputHeldTime = 0.0f;
    }

    const std::array<float, 8> after { meters[0].level, meters[1].level, meters[2].level, meters[3].level,
                                       inputHeldDb, outputHeldDb, grPeak, grSlow };
    for (size_t i = 0; i < before.size(); ++i)
    {
        if (std::abs(after[i] - before[i]) > meterRepaintThresholdDb)
        {
            repaintLayoutRect(layout::meterArea);
            break;
        }
    }
}

void CompPanel::setDuckPhase(float phase, bool synced) noexcept
{
    const float p = juce::jlimit(0.0f, 1.0f, phase);
    if (nearlyEqual(p, duckPhase) && synced == duckSynced)
        return;
    duckPhase = p;
    duckSynced = synced;
    if (drawerPage == 1 && duckOn && active && drawerOpen)
    {
        if (! graphDirty && ! readoutDirty)
            dirtyTicks = 0;
        graphDirty = true;
    }
}

void CompPanel::pushKeyLevel(float levelDb, float seconds) noexcept
{
    keyPendingMax = std::max(keyPendingMax, levelDb);
    // The step is formed in float, where 0.01 s makes exactly 1 point; in double it would be a
    // hair short and every 45th push would write nothing.
    keyHistoryStep += (double) (seconds * historyPointsPerSecond);
    bool wrote = false;
    while (keyHistoryStep >= 0.999999)
    {
        keyHistoryStep -= 1.0;
        keyHistory[(size_t) keyHistoryWrite] = keyPendingMax;
        keyHistoryWrite = (keyHistoryWrite + 1) % historySize;
        wrote = true;
    }
    if (wrote)
        keyPendingMax = silenceDb;

    const float oldHeld = keyHeldDb;
    keyHeldTime += seconds;
    if (levelDb >= keyHeldDb || keyHeldTime > heldLevelSeconds)
    {
        keyHeldDb = levelDb;
        keyHeldTime = 0.0f;
    }

    if (drawerPage == 0 && drawerOpen)
    {
        if (! graphDirty && ! readoutDirty)
            dirtyTicks = 0;
        graphDirty = graphDirty || wrote;
        readoutDirty = readoutDirty || ! nearlyEqual(keyHeldDb, oldHeld);
    }
}

void CompPanel::setCurveThreshold(float thresholdDb) noexcept
{
    if (nearlyEqual(thresholdDb, curveThreshold))
        return;
    curveThreshold = thresholdDb;
    if (drawerOpen && drawerPage == 0)
        repaintLayoutRect(layout::drawerGraphRepaint);
}

void CompPanel::timerCallback()
{
    if (resizeSettleTicks > 0)
    {
        --resizeSettleTicks;
        if (resizeSettleTicks == 0)
            repaintAll(); // full-quality redraw at the final size
    }

    const float animTarget = extKey ? 1.0f : 0.0f;
    if (! nearlyEqual(extKeyAnim, animTarget))
    {
        extKeyAnim = extKeyAnim < animTarget ? std::min(animTarget, extKeyAnim + extKeyAnimStep)
                                             : std::max(animTarget, extKeyAnim - extKeyAnimStep);
        repaintAll();
    }

    if (graphDirty || readoutDirty)
    {
        ++dirtyTicks;
        if (dirtyTicks > 1)
        {
            if (graphDirty)
                repaintLayoutRect(layout::drawerGraphRepaint);
            if (readoutDirty)
                repaintLayoutRect(layout::keyReadoutArea);
            graphDirty = false;
            readoutDirty = false;
        }
    }

    bool peakDropped = false;
    for (auto& meter : meters)
    {
        if (meter.peak > meter.level)
        {
            ++meter.peakTicks;
            if (meter.peakTicks > peakHoldTicks)
            {
                meter.peak = meter.level;
                meter.peakTicks = 0;
                peakDropped = true;
            }
        }
    }
    if (peakDropped)
        repaintLayoutRect(layout::meterArea);

    // A held knob keeps its readout up; the count starts after release.
    const bool holdingTouchedKnob = pressKind == kind::knob && pressIndex == lastTouchedKnob;
    if (! holdingTouchedKnob && readoutHoldTicks <= readoutHoldTicksMax - 1)
    {
        ++readoutHoldTicks;
        if (readoutHoldTicks == readoutHoldTicksMax && showSetup)
            repaintLayoutRect(layout::readoutStrip);
    }
}

void CompPanel::consumeDirtyRegions(juce::Rectangle<float> clipScaled)
{
    // The clip is in the scaled drawing's units, before the layout translation.
    const auto covers = [clipScaled](const layout::Rect& r) {
        return clipScaled.contains(juce::Rectangle<float>(r.x + layout::originX, r.y + layout::originY, r.w, r.h));
    };
    if (graphDirty)
    {
        graphDirty = false;
        if (! covers(layout::drawerGraphRepaint))
            repaintLayoutRect(layout::drawerGraphRepaint);
    }
    if (readoutDirty)
    {
        readoutDirty = false;
        if (! covers(layout::keyReadoutArea))
            repaintLayoutRect(layout::keyReadoutArea);
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry.

float CompPanel::scale() const noexcept
{
    return (float) getWidth() / layout::designWidth;
}

juce::Point<float> CompPanel::toLayout(juce::Point<float> pixel) const noexcept
{
    const float s = scale();
    if (s <= 0.0f)
        return { -layout::originX, -layout::originY };
    return { pixel.x / s - layout::originX, pixel.y / s - layout::originY };
}

juce::Rectangle<int> CompPanel::layoutRectToPixels(const layout::Rect& r) const noexcept
{
    const float s = scale();
    const float x0 = (r.x + layout::originX) * s;
    const float y0 = (r.y + layout::originY) * s;
    const int left = (int) std::floor(x0);
    const int top = (int) std::floor(y0);
    const int right = (int) std::ceil(x0 + r.w * s);
    const int bottom = (int) std::ceil(y0 + r.h * s);
    return juce::Rectangle<int>(left, top, right - left, bottom - top).expanded(layout::repaintMarginPx);
}

void CompPanel::repaintLayoutRect(const layout::Rect& r)
{
    const auto pixels = layoutRectToPixels(r);
    if (onRepaintRequest)
        onRepaintRequest({ false, r, pixels });
    repaint(pixels);
}

void CompPanel::repaintAll()
{
    if (onRepaintRequest)
        onRepaintRequest({ true, {}, getLocalBounds() });
    repaint();
}

PanelTarget CompPanel::hitTest(juce::Point<float> p) const
{
    const float x = p.x;
    const float y = p.y;

    for (const auto& knob : layout::roundKnobs)
    {
        const float dx = x - knob.centreX;
        const float dy = y - knob.centreY;
        const float reach = knob.radius + layout::roundKnobHitSlack;
        if (dx * dx + dy * dy <= reach * reach)
            return { kind::knob, knob.slot };
    }

    if (layout::modeStrip.contains(x, y))
    {
        if (x < layout::modeStrip.x + layout::modeStripStepWidth)
            return { kind::modePrevious, -1 };
        if (x > layout::modeStrip.right() - layout::modeStripStepWidth)
            return { kind::modeNext, -1 };
        return { kind::modeName, -1 };
    }

    if (layout::setupButton.grown(layout::smallButtonHitGrow).contains(x, y))
        return { kind::setup, -1 };

    if (layout::displayArea.contains(x, y))
    {
        for (const auto& chip : buildChips())
            if (chip.rect.contains(x, y))
                return { kind::chip, chip.target };
        if (showSetup)
        {
            for (int i = 0; i < layout::setupKnobCount; ++i)
                if (layout::setupKnob(i).contains(x, y))
                    return { kind::knob, layout::setupKnobSlots[(size_t) i] };
            for (int i = 0; i < layout::setupSwitchCount; ++i)
            {
                if (i == 0 && ! rmsAvailable)
                    continue;
                if (layout::setupSwitch(i).contains(x, y))
                    return { kind::setupSwitchHalf, 2 * i + (x >= layout::setupSwitchRightHalfX(i) ? 1 : 0) };
            }
        }
        else if (layout::ratioBox.contains(x, y))
        {
            return { kind::knob, layout::slot::ratio };
        }
        return {};
    }

    if (layout::ratioPresetStrip.contains(x, y))
    {
        const int preset = roundToIndex((x - layout::ratioPresetFirstX) / layout::ratioPresetPitch);
        return { kind::ratioPreset, juce::jlimit(0, layout::ratioPresetCount - 1, preset) };
    }

    if (layout::sidechainButton.contains(x, y))
        return { kind::sidechainButton, -1 };
    if (layout::releaseAutoButton.contains(x, y))
        return { kind::releaseAuto, -1 };
    if (layout::makeupAutoButton.contains(x, y))
        return { kind::makeupAuto, -1 };
    if (layout::bypassButton.contains(x, y))
        return { kind::bypass, -1 };

    if (drawerOpen && layout::drawerContent.contains(x, y))
    {
        if (layout::sidechainTab.grown(layout::smallButtonHitGrow).contains(x, y))
            return { kind::drawerTab, 0 };
        if (layout::duckTab.grown(layout::smallButtonHitGrow).contains(x, y))
            return { kind::drawerTab, 1 };
        const auto status = drawerStatus();
        if (status.hasLink && status.link.contains(x, y))
            return { kind::statusLink, -1 };

        if (drawerPage == 0)
        {
            if (layout::extKeySwitchHit.contains(x, y))
                return { kind::extKeyHalf, x >= layout::extKeySwitchSplitX ? 1 : 0 };
            if (layout::schpfKnobBox.contains(x, y))
                return { kind::knob, layout::slot::schpf };
        }
        else
        {
            if (layout::duckRateStripHit.contains(x, y))
            {
                const int segment = (int) ((x - layout::duckRateStripHit.x) / layout::duckRateSegmentWidth);
                return { kind::duckRateSegment, juce::jlimit(0, layout::duckRateSegments - 1, segment) };
            }
            if (layout::duckDepthBox.contains(x, y))
                return { kind::knob, layout::slot::duckDepth };
            if (layout::duckLengthBox.contains(x, y))
                return { kind::knob, layout::slot::duckLength };
            for (int i = 0; i < layout::duckShapeCount; ++i)
                if (layout::shapeButton(i).contains(x, y))
                    return { kind::duckShapeButton, i };
            if (layout::duckGraphHit.contains(x, y))
                return { kind::duckGraph, -1 };
        }
    }

    return {};
}

PanelChipList CompPanel::buildChips() const
{
    struct Candidate
    {
        const char* text;
        bool lit;
        int32_t target;
        bool warning;
    };
    const std::array<Candidate, layout::maxChips> candidates { {
        { "RANGE", ! isOff(knobs[layout::slot::range].readout), 0, false },
        { "LOOKAHEAD", ! isOff(knobs[layout::slot::lookahead].readout), 0, false },
        { "SC HPF", ! isOff(knobs[layout::slot::schpf].readout), 1, false },
        { "EXT", extKey, 1, ! sidechainConnected },
        { "DUCK", duckOn, 2, false },
    } };

    PanelChipList list;
    const auto font = chipFont();
    float chipCursor = layout::chipCursorStart;
    for (const auto& candidate : candidates)
    {
        if (! candidate.lit)
            continue;
        const float b = face::textWidth(font, candidate.text);
        const float w = std::max(b + layout::chipPadding, layout::chipMinWidth);
        auto& chip = list.chips[(size_t) list.count++];
        chip.text = candidate.text;
        chip.target = candidate.target;
        chip.warning = candidate.warning;
        chip.rect = { chipCursor - b * 0.5f - w * 0.5f, layout::chipY, w, layout::chipHeight };
        chip.cursor = chipCursor;
        chipCursor -= b + layout::chipSpacing;
    }
    return list;
}

DrawerStatus CompPanel::drawerStatus() const
{
    DrawerStatus status;
    if (drawerPage == 0)
    {
        if (duckOn)
        {
            const int rate = juce::jlimit(0, 3, duckRate);
            const int shape = duckShape >= 0 && duckShape < layout::duckShapeCount ? duckShape : 0;
            status.text = juce::String("DUCK ") + duckRateNames[rate] + statusSeparator() + duckShapeNames[shape]
                        + statusSeparator() + knobs[layout::slot::duckDepth].readout;
        }
    }
    else
    {
        if (extKey)
        {
            status.text = sidechainConnected ? "EXT" : "EXT NO KEY";
            status.warning = ! sidechainConnected;
        }
        if (! isOff(knobs[layout::slot::schpf].readout))
        {
            if (status.text.isNotEmpty())
                status.text += statusSeparator();
            status.text += "SC HPF " + knobs[layout::slot::schpf].readout;
        }
    }

    if (status.text.isNotEmpty())
    {
        const float b = face::textWidth(chipFont(), status.text);
        status.hasLink = true;
        status.link = { layout::statusLinkRightX - b - 4.0f, layout::statusLinkY, b + 8.0f, layout::statusLinkHeight };
    }
    return status;
}

// ---------------------------------------------------------------------------------------------
// Interaction.

void CompPanel::setKnobValue(int slot, float value)
{
    if (slot < 0 || slot >= knobCount)
        return;
    const float v = juce::jlimit(0.0f, 1.0f, value);
    if (slot <= lastReadoutSlot)
    {
        lastTouchedKnob = slot;
        readoutHoldTicks = 0;
    }
    auto& knob = knobs[(size_t) slot];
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
    if (target.kind != kind::duckShapeButton && target.kind != kind::duckGraph)
        target = {};
    if (target.kind == hoverKind && target.index == hoverIndex)
        return;
    const int32_t oldKind = hoverKind;
    hoverKind = target.kind;
    hoverIndex = target.index;
    if (target.kind == kind::duckShapeButton || oldKind == kind::duckShapeButton)
        repaintLayoutRect(layout::drawerLeft);
    if (target.kind == kind::duckGraph || oldKind == kind::duckGraph)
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
        case kind::none: setMouseCursor(juce::MouseCursor::NormalCursor); break;
        case kind::knob: setMouseCursor(juce::MouseCursor::UpDownResizeCursor); break;
        case kind::duckGraph: setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor); break;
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
    pressKind = target.kind;
    pressIndex = target.index;
    dragging = false;

    if (target.kind == kind::ratioPreset)
    {
        lastTouchedKnob = layout::slot::ratio;
        readoutHoldTicks = 0;
        call(onRatioPreset, layout::ratioPresets[(size_t) target.index]);
    }
    else if (target.kind == kind::knob)
    {
        const int slot = target.index;
        dragValue = knobs[(size_t) slot].value;
        dragLastOffset = 0.0f;
        if (slot <= lastReadoutSlot)
        {
            lastTouchedKnob = slot;
            readoutHoldTicks = 0;
        }
        call(onGestureStart, slot);
    }
    else if (target.kind == kind::duckGraph)
    {
        dragValue = knobs[layout::slot::duckDepth].value;
        dragValue2 = knobs[layout::slot::duckLength].value;
        dragLastX = 0.0f;
        dragLastY = 0.0f;
        call(onGestureStart, layout::slot::duckDepth);
        call(onGestureStart, layout::slot::duckLength);
    }
    repaintAll();
}

void CompPanel::mouseDrag(const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() > dragThresholdPx)
        dragging = true;
    if (! dragging)
        return;

    const float s = scale();
    if (s <= 0.0f)
        return;
    const float fine = e.mods.isShiftDown() ? fineFactor : 1.0f;
    const float dx = (float) e.getDistanceFromDragStartX();
    const float dy = (float) e.getDistanceFromDragStartY();

    if (pressKind == kind::ratioPreset)
    {
        const float x = e.position.x / s - layout::originX;
        const int preset = juce::jlimit(0, layout::ratioPresetCount - 1,
                                        roundToIndex((x - layout::ratioPresetFirstX) / layout::ratioPresetPitch));
        if (preset != pressIndex)
        {
            pressIndex = preset;
            call(onRatioPreset, layout::ratioPresets[(size_t) preset]);
        }
    }
    else if (pressKind == kind::knob)
    {
        const int slot = pressIndex;
        const float travel = (slot == 0 ? thresholdKnobTravelPx : knobTravelPx) * s;
        const float offset = dx - dy; // right and up raise the value
        const float v = juce::jlimit(0.0f, 1.0f, dragValue + (offset - dragLastOffset) / travel * fine);
        dragValue = v;
        dragLastOffset = offset;
        setKnobValue(slot, v);
    }
    else if (pressKind == kind::duckGraph)
    {
        const float vertical = (dy - dragLastY) / s * fine;
        const float horizontal = (dx - dragLastX) / s * fine;
        dragLastY = dy;
        dragLastX = dx;
        const float attack = duckAttackFraction();
        dragValue = juce::jlimit(0.0f, 1.0f, dragValue + vertical / layout::drawerGraph.h);
        dragValue2 = juce::jlimit(0.0f, 1.0f,
                                  dragValue2 + horizontal / ((1.0f - attack) * layout::drawerGraph.w * duckGraphLengthSpan));
        setKnobValue(layout::slot::duckDepth, dragValue);
        setKnobValue(layout::slot::duckLength, dragValue2);
    }
}

void CompPanel::mouseUp(const juce::MouseEvent& e)
{
    const auto target = hitTest(toLayout(e.position));
    const PanelTarget pressed { pressKind, pressIndex };
    pressKind = kind::none;
    pressIndex = -1;

    if (pressed.kind == kind::knob)
    {
        call(onGestureEnd, pressed.index);
    }
    else if (pressed.kind == kind::duckGraph)
    {
        call(onGestureEnd, layout::slot::duckDepth);
        call(onGestureEnd, layout::slot::duckLength);
    }
    else if (pressed.kind != kind::ratioPreset && pressed.kind != kind::none && target == pressed)
    {
        // A double click toggles the drawer once, not twice.
        const bool oddClick = (e.getNumberOfClicks() % 2) == 1;
        switch (pressed.kind)
        {
            case kind::releaseAuto:
                autoRelease = ! autoRelease;
                call(onAutoReleaseSwitch, autoRelease);
                break;
            case kind::makeupAuto:
                autoMakeup = ! autoMakeup;
                call(onAutoMakeupSwitch, autoMakeup);
                break;
            case kind::bypass:
                active = ! active;
                call(onActiveSwitch, active);
                break;
            case kind::modePrevious: call(onModeStep, -1); break;
            case kind::modeNext: call(onModeStep, 1); break;
            case kind::modeName:
                call(onModeStep, (e.mods.isShiftDown() || e.mods.isRightButtonDown()) ? -1 : 1);
                break;
            case kind::setup:
                showSetup = ! showSetup;
                readoutHoldTicks = readoutHoldTicksMax;
                break;
            case kind::setupSwitchHalf:
            {
                const bool upperHalf = (pressed.index % 2) == 1;
                switch (pressed.index / 2)
                {
                    case 0:
                        if (rmsDetect != upperHalf)
                        {
                            rmsDetect = upperHalf;
                            call(onRmsSwitch, rmsDetect);
                        }
                        break;
                    case 1:
                        if (kneeOn != upperHalf)
                        {
                            kneeOn = upperHalf;
                            call(onKneeSwitch, kneeOn);
                        }
                        break;
                    default:
                        if (oversamplingOn != upperHalf)
                        {
                            oversamplingOn = upperHalf;
                            call(onOversamplingSwitch, oversamplingOn);
                        }
                        break;
                }
                break;
            }
            case kind::chip:
                if (pressed.index == 0)
                {
                    if (! showSetup)
                    {
                        showSetup = true;
                        readoutHoldTicks = readoutHoldTicksMax;
                    }
                }
                else
                {
                    setDrawer(true, pressed.index == 1 ? 0 : 1);
                }
                break;
            case kind::sidechainButton:
                if (oddClick)
                    setDrawer(! drawerOpen, drawerPage);
                break;
            case kind::drawerTab: setDrawer(true, pressed.index); break;
            case kind::statusLink:
                if (oddClick)
                    setDrawer(true, 1 - drawerPage);
                break;
            case kind::extKeyHalf:
            {
                const bool external = pressed.index == 1;
                if (external != extKey)
                {
                    extKey = external;
                    call(onExtKeySwitch, extKey);
                }
                break;
            }
            case kind::duckRateSegment:
                if (pressed.index == 0)
                {
                    if (duckOn)
                    {
                        duckOn = false;
                        call(onDuckSwitch, false);
                    }
                }
                else
                {
                    const int rate = pressed.index - 1;
                    if (duckRate != rate)
                    {
                        duckRate = rate;
                        call(onDuckRate, rate);
                    }
                    if (! duckOn)
                    {
                        duckOn = true;
                        call(onDuckSwitch, true);
                    }
                }
                break;
            case kind::duckShapeButton:
                if (pressed.index != duckShape)
                {
                    duckShape = pressed.index;
                    call(onDuckShape, (int) duckShape);
                }
                break;
            default: break;
        }
    }

    mouseMove(e);
    repaintAll();
}

void CompPanel::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto target = hitTest(toLayout(e.position));
    if (target.kind == kind::knob)
    {
        call(onKnobReset, target.index);
    }
    else if (target.kind == kind::duckGraph)
    {
        call(onKnobReset, layout::slot::duckDepth);
        call(onKnobReset, layout::slot::duckLength);
    }
}

void CompPanel::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (pressKind != kind::none || e.mods.isAnyMouseButtonDown())
        return;
    const auto target = hitTest(toLayout(e.position));
    const float deltaY = wheel.deltaY;

    if (target.kind == kind::modePrevious || target.kind == kind::modeNext || target.kind == kind::modeName)
    {
        if (wheel.isInertial)
            return;
        if (wheel.isSmooth)
        {
            // A trackpad reversing direction drops what it gathered the other way.
            if ((deltaY > 0.0f) != (wheelAccum > 0.0f))
                wheelAccum = 0.0f;
            wheelAccum += deltaY;
            if (std::abs(wheelAccum) >= smoothWheelModeThreshold)
            {
                call(onModeStep, wheelAccum > 0.0f ? -1 : 1);
                wheelAccum = 0.0f;
            }
        }
        else if (deltaY != 0.0f)
        {
            const uint32_t now = juce::Time::getMillisecondCounter();
            if (now - lastWheelTime > notchedWheelIntervalMs)
            {
                lastWheelTime = now;
                call(onModeStep, deltaY > 0.0f ? -1 : 1);
            }
        }
    }
    else if (target.kind == kind::knob)
    {
        if (wheel.isInertial || deltaY == 0.0f)
            return;
        const float fine = e.mods.isShiftDown() ? fineFactor : 1.0f;
        const float magnitude = std::max(wheelStepPerDelta * std::abs(deltaY), wheelStepMin) * fine;
        const int slot = target.index;
        call(onGestureStart, slot);
        setKnobValue(slot, knobs[(size_t) slot].value + (deltaY > 0.0f ? magnitude : -magnitude));
        call(onGestureEnd, slot);
    }
}

void CompPanel::paint(juce::Graphics& g)
{
    face::paintPanel(g, *this);
}

void CompPanel::resized()
{
    resizeSettleTicks = resizeSettleTicksMax;
}

} // namespace vesk
