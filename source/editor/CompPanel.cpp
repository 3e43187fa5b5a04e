/*
 * Keeps the panel's model up to date and decides when and where it is redrawn, leaving the drawing
 * itself to face::paintPanel. Setters store a pushed value and request a repaint, while the meter
 * and key-level updates advance by the elapsed seconds they are given. timerCallback counts holds,
 * the ext-key slide and the resize delay in ticks. New key levels and duck phases just mark the
 * graph or readout dirty, and the marks are flushed by the timer or settled earlier by
 * consumeDirtyRegions. The fields are shared without locks, so calls belong on the message thread,
 * where JUCE runs the timer and paint.
 */
#include "editor/CompPanel.h"

#include "editor/ApproxEqual.h"
#include "face/MainFace.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
// 1/30 s as the float the gain-reduction smoothing counts its frames in.
constexpr float frameSeconds = 0.033333335f;
} // namespace

CompPanel::CompPanel()
{
    // Placeholder positions and texts, shown until setKnob replaces them slot by slot.
    knobs = { {
        { 0.7f, "-18.0 dB" }, { 0.5f, "4.0:1" }, { 0.5f, "10.0 ms" }, { 0.45f, "120 ms" },
        { 0.25f, "6.0 dB" }, { 0.333f, "+0.0 dB" }, { 1.0f, "100%" }, { 0.0f, "Off" },
        { 0.5f, "50%" }, { 0.0f, "Off" }, { 0.0f, "Off" }, { 1.0f, "Off" },
        { 1.0f, "100%" }, { 0.375f, "50%" }, { 1.0f, "100%" }, { 1.0f, "Off" },
    } };
    // The array has no initialiser in the class, so without this fill the graph would read
    // indeterminate values until the ring had gone round once.
    keyHistory.fill(silenceDb);
    // JUCE then skips painting what lies behind, so paint must cover the full bounds.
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
    // Just on or off is kept from the knee width: 6 dB shows as on, 0.05 dB or less as off.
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
    // The flags change at once, but a visible panel leaves extKeyAnim alone here and lets
    // timerCallback slide it to the new state.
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

void CompPanel::setStereo(bool isMidSide, int monitor)
{
    // Clamped before the comparison, so an out-of-range monitor while 0 is shown counts as no
    // change.
    const int32_t shown = monitor >= 0 && monitor < layout::monitorSegments ? monitor : 0;
    if (midSide == isMidSide && monitorMode == shown)
        return;
    midSide = isMidSide;
    monitorMode = shown;
    repaintAll();
}

void CompPanel::setTitleMarks(const TitleMarks& marks)
{
    if (marks == titleMarks)
        return;
    titleMarks = marks;
    repaintLayoutRect(layout::titleMarkArea);
}

void CompPanel::setDrawerState(bool open, int page)
{
    page = juce::jlimit(0, 1, page);
    if (open == drawerOpen && page == drawerPage)
        return;
    // A page change alone keeps the cached background, so nothing that differs between the two
    // pages may be drawn into it.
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
    // Snapshot for the repaint decision at the end. Peak marks are left out because a peak can
    // only rise here together with its level.
    const std::array<float, 8> before { meters[0].level, meters[1].level, meters[2].level, meters[3].level,
                                        inputHeldDb, outputHeldDb, grPeak, grSlow };

    const float fall = meterFallDbPerSecond * seconds;
    const std::array<float, meterCount> incoming { inputLeft, inputRight, outputLeft, outputRight };
    for (size_t i = 0; i < meters.size(); ++i)
    {
        auto& meter = meters[i];
        const float x = incoming[i];
        // Rises at once and falls linearly: at 1/30 s per call the fall is 1.4 dB, so -10 dB
        // followed by silence reads -11.4 dB.
        meter.level = std::max(meter.level - fall, x);
        if (x >= meter.peak)
        {
            meter.peak = x;
            meter.peakTicks = 0;
        }
    }

    // Using elapsed frames as the exponent makes the smoothing independent of the call rate. One
    // frame closes 1 - 0.65 = 0.35 of the gap, and one call of two frames closes 1 - 0.4225 =
    // 0.5775, the same as two single calls.
    const float frames = seconds / frameSeconds;
    if (gainReduction > grFast)
        grFast = gainReduction;
    else
        grFast += (1.0f - std::pow(grReleaseFactor, frames)) * (gainReduction - grFast);
    // Order matters: grPeak and grSlow both follow the grFast just computed. grPeak sinks slowly
    // but never below grFast, and grSlow eases towards it in both directions.
    grPeak = std::max(grPeak - grPeakFallDbPerSecond * seconds, grFast);
    grSlow += (1.0f - std::pow(grDisplayFactor, frames)) * (grFast - grSlow);

    const float inputMax = std::max(inputLeft, inputRight);
    inputHeldTime += seconds;
    // The louder channel is held, not decayed: after -6 dB then a steady -20 dB, the number stays
    // at -6 until more than a second has passed, then jumps to -20.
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
        // The count restarts only when nothing was pending. Restarting it on each update would
        // keep a steady stream of updates from ever reaching the flush in timerCallback.
        if (! graphDirty && ! readoutDirty)
            dirtyTicks = 0;
        graphDirty = true;
    }
}

void CompPanel::pushKeyLevel(float levelDb, float seconds) noexcept
{
    // Collects the loudest level since the last written point, so a short peak between two points
    // still reaches the graph.
    keyPendingMax = std::max(keyPendingMax, levelDb);
    // The step is formed in float, where 0.01 s makes exactly 1 point; in double it would be a
    // hair short and every 45th push would write nothing.
    keyHistoryStep += (double) (seconds * historyPointsPerSecond);
    bool wrote = false;
    // The limit just under 1 absorbs accumulated rounding. A push of 1/30 s adds about 3.33 steps:
    // three points with the same maximum are written and 0.33 carries over.
    while (keyHistoryStep >= 0.999999)
    {
        keyHistoryStep -= 1.0;
        keyHistory[(size_t) keyHistoryWrite] = keyPendingMax;
        // The ring holds 800 points at 100 per second, so 8 seconds, and the next slot to
        // overwrite is the oldest point.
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

    // History is recorded whatever the drawer shows, so opening it reveals the past seconds; only
    // the repaint marks depend on the page.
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
        // min and max stop the slide exactly on the target. A full slide takes ten ticks, as nine
        // steps reach only 0.9375.
        extKeyAnim = extKeyAnim < animTarget ? std::min(animTarget, extKeyAnim + extKeyAnimStep)
                                             : std::max(animTarget, extKeyAnim - extKeyAnimStep);
        repaintAll();
    }

    if (graphDirty || readoutDirty)
    {
        ++dirtyTicks;
        // Flushes on the second tick after the first mark, which limits drawer repaints to about
        // 15 per second.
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
            // Ticks count only while the level is below the peak, so the mark drops on the 46th
            // such tick, about 1.5 s, straight to the current level.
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

    if (notice.tick())
        repaintLayoutRect(layout::readoutStrip);

    // A held knob keeps its readout up; the count starts after release.
    const bool holdingTouchedKnob = knobPressed(lastTouchedKnob);
    // The count stops at its maximum, so the strip is repainted once on expiry rather than on each
    // later tick.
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
        // The mark is cleared even if the clip covers the area only partly; the full area is then
        // requested again so that the update isn't lost.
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
    // Width alone sets the scale; the height is not consulted.
    return (float) getWidth() / layout::designWidth;
}

juce::Point<float> CompPanel::toLayout(juce::Point<float> pixel) const noexcept
{
    const float s = scale();
    // Before the panel has a width the division would be by zero, so the point is treated as the
    // top-left corner.
    if (s <= 0.0f)
        return { -layout::originX, -layout::originY };
    return { pixel.x / s - layout::originX, pixel.y / s - layout::originY };
}

juce::Rectangle<int> CompPanel::layoutRectToPixels(const layout::Rect& r) const noexcept
{
    const float s = scale();
    const float x0 = (r.x + layout::originX) * s;
    const float y0 = (r.y + layout::originY) * s;
    // Rounds outwards so partly covered edge pixels are included: an edge at 16.5 with a width of
    // 7.5 becomes 16 to 24, before the margin is added.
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

void CompPanel::paint(juce::Graphics& g)
{
    face::paintPanel(g, *this);
}

void CompPanel::resized()
{
    // Each resize restarts the count, so the full-quality redraw waits until five ticks pass
    // without another.
    resizeSettleTicks = resizeSettleTicksMax;
}

} // namespace vesk
