/*
 * Draws the live part of the drawer: its tabs and status line, and one of two pages, each made of
 * controls and a graph. drawDrawer decides from the clip which of these to paint, so a repaint
 * confined to the graph skips the controls. The panel is only read, and the pressed and hovered
 * targets it records set the highlights. The duck graph, the shape icons and the playhead all go
 * through duckCurveGain and so agree on the form of a cycle; its ramp is a fraction of the cycle,
 * its length a fraction of what the ramp leaves.
 */
#include "face/DrawerPages.h"

#include "editor/CompPanel.h"
#include "engine/DuckFall.h"
#include "face/FacePrimitives.h"
#include "face/Meters.h"
#include "params/ParameterTexts.h"

#include <cmath>

namespace vesk::face
{
namespace
{
using juce::Colour;
namespace Colours = juce::Colours;


constexpr int32_t iconRate = 1; // the shape icons show a "1/4" cycle
// A fraction as duckCurveGain takes it, not a knob value; a length knob at 0.625 would give the
// same.
constexpr float iconLength = 0.7f;

constexpr float historyFloorDb = -60.0f;
// Floor plus span puts 0 dB at the top edge of the history graph.
constexpr float historySpanDb = 60.0f;
// 800 points, two corners and the close: 3 values per line and 1 for the close.
constexpr int historyPathValues = 2412;

float knobValue(const CompPanel& panel, int slot) noexcept { return clamp01(panel.knobs[static_cast<size_t>(slot)].value); }

// True while the external key is switched on with no sidechain connected. The page then shows NO
// KEY in place of the level, and the history graph leaves out its trace.
bool keyMissing(const CompPanel& panel) noexcept { return panel.extKey && ! panel.sidechainConnected; }

// Linear in dB, with y growing downwards: -15 dB lies 45/60, or three quarters, of the way up.
// Levels outside the range stick to the top or bottom edge.
float historyY(const juce::Rectangle<float>& graph, float db) noexcept
{
    return graph.getBottom() - clamp01((db - historyFloorDb) / historySpanDb) * graph.getHeight();
}

void drawCaption(juce::Graphics& g, const juce::String& text, float x, float y)
{
    drawTextAt(g, text, x, y, captionFont(), palette::captionGrey(), juce::Justification::left);
}

void drawTabs(juce::Graphics& g, const CompPanel& panel)
{
    struct Tab
    {
        const char* text;
        const layout::Rect& rect;
    };
    // The position in this table is the page number compared with panel.drawerPage, so the order
    // must match drawDrawer, where 0 is the sidechain page.
    const Tab tabs[] { { "SIDECHAIN", layout::sidechainTab }, { "DUCK", layout::duckTab } };
    const auto font = faceFont(fontHeight::small, true, kerning::button);
    for (int page = 0; page < 2; ++page)
    {
        const bool current = panel.drawerPage == page;
        const auto rect = tabs[page].rect.toJuce();
        drawPillButton(g, rect, current, panel.press.is(PanelTargetKind::drawerTab, page));
        drawTextAt(g, tabs[page].text, rect.getCentreX(), rect.getCentreY(), font,
                   current ? palette::inkOnLight : palette::inkOnDark, juce::Justification::centred);
    }
}

/** A dragged value of the sidechain page under its caption: the accent while pressed, white
    when it is not at rest (Off, or full link), else grey. */
void drawDrawerValue(juce::Graphics& g, const CompPanel& panel, int slot, const char* caption, float x, const char* atRest,
                     float d1, const FaceColours& colours)
{
    drawCaption(g, caption, x, layout::drawerCaptionY);
    const auto& readout = panel.knobs[static_cast<size_t>(slot)].readout;
    // atRest is compared with the readout text itself, so it must match the formatted value to the
    // letter. The pressed accent wins over both other colours and is not dimmed.
    const Colour colour = panel.knobPressed(slot) ? colours.accent
                          : readout != atRest     ? Colours::white.withMultipliedAlpha(d1)
                                                  : palette::textGrey.withMultipliedAlpha(d1);
    drawValueText(g, readout, layout::drawerValueBox(x).toJuce(), 15.0f, colour, juce::Justification::centredLeft);
}

void drawSidechainControls(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const float d1 = colours.dimText;
    drawCaption(g, "EXT SIDECHAIN", layout::drawerLeftX, layout::drawerCaptionY);
    // Light while the external key is off, the tint when it is on and connected, the warning
    // colour when it is on with nothing connected.
    const Colour thumb = ! panel.extKey ? palette::thumbLight : (panel.sidechainConnected ? colours.mixTint : colours.warnTint);
    drawSwitch(g, layout::extKeySwitch.toJuce(), "OFF", "ON", panel.extKey, panel.extKey ? colours.dimLine : d1, thumb);

    // Caption and value are both placed from this one x, the knob box's left edge plus the inset,
    // so they move together with the box.
    drawDrawerValue(g, panel, layout::slot::schpf, "SC HPF", layout::schpfKnobBox.x + layout::drawerBoxInset, "Off", d1, colours);
    drawDrawerValue(g, panel, layout::slot::sclpf, "SC LPF", layout::sclpfKnobBox.x + layout::drawerBoxInset, "Off", d1, colours);
    drawDrawerValue(g, panel, layout::slot::link, "LINK", layout::linkKnobBox.x + layout::drawerBoxInset, "100%", d1, colours);

    drawCaption(g, panel.extKey ? "KEY" : "INPUT", layout::drawerLeftX, layout::drawerLowerCaptionY);
    // Also taken with the external key off; the reading then stands under the INPUT caption.
    if (! keyMissing(panel))
    {
        drawValueText(g, heldLevelText(panel.keyHeldDb) + " dB", layout::keyLevelBox.toJuce(), 15.0f, Colours::white.withMultipliedAlpha(d1),
                      juce::Justification::centredLeft);
    }
    else
    {
        drawTextAt(g, "NO KEY", layout::drawerLeftX, layout::noKeyY, faceFont(fontHeight::noKey, false),
                   colours.warnTint.withMultipliedAlpha(colours.dimLine), juce::Justification::left);
        drawTextAt(g, "ROUTE A TRACK TO THE SIDECHAIN INPUT", layout::drawerLeftX, layout::noKeyHintY, faceFont(fontHeight::small, false),
                   palette::textGrey.withMultipliedAlpha(d1), juce::Justification::left);
    }

    drawCaption(g, "STEREO", layout::drawerMiddleX, layout::drawerLowerCaptionY);
    drawSwitch(g, layout::stereoSwitch.toJuce(), "L/R", "M/S", panel.midSide, panel.midSide ? colours.dimLine : d1,
               panel.midSide ? colours.mixTint : palette::thumbLight);

    // Normal lights like an idle selector; the key and the delta in the warning colour, as
    // their chip does.
    drawCaption(g, "MONITOR", layout::drawerRightX, layout::drawerLowerCaptionY);
    const bool listening = panel.monitorMode != 0;
    // monitorMode serves directly as the segment index: 0 is NORMAL, 1 KEY and 2 DELTA.
    drawSegmented(g, layout::monitorStrip.toJuce(), { "NORMAL", "KEY", "DELTA" }, panel.monitorMode,
                  listening ? colours.warnTint : palette::thumbLight, -1, listening ? colours.dimLine : d1);
}

// A shape outside the known range falls back to 0. This keeps the name lookup in bounds and lets
// the controls and the graph show the same shape.
int32_t shownShape(const CompPanel& panel) noexcept
{
    return panel.duckShape >= 0 && panel.duckShape < layout::duckShapeCount ? panel.duckShape : 0;
}

// With the duck off, the rate, depth, length and shape are still drawn, but in grey tones.
void drawDuckControls(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const float d1 = colours.dimText;
    // Segment 0 is OFF, so the rate is shown at rate + 1: rate 1 is segment 2, "1/4". The clamp
    // keeps that index within the five segments.
    const int rate = juce::jlimit(0, 3, static_cast<int>(panel.duckRate));
    drawCaption(g, "RATE", layout::drawerLeftX, layout::drawerCaptionY);
    // The array behind this list lives as long as the variable, so both calls below can use it.
    const auto segments = { "OFF", "1/8", "1/4", "1/2", "1/1" };
    // When on, the rate is the selected segment and the index after the thumb colour is -1. When
    // off, OFF is selected and that second index carries the kept rate.
    if (panel.duckOn)
        drawSegmented(g, layout::duckRateStrip.toJuce(), segments, rate + 1, colours.mixTint, -1, colours.dimLine);
    else
        drawSegmented(g, layout::duckRateStrip.toJuce(), segments, 0, palette::thumbLight, rate + 1, d1);

    const float depthX = layout::duckDepthBox.x + layout::drawerBoxInset;
    const float lengthX = layout::duckLengthBox.x + layout::drawerBoxInset;
    drawCaption(g, "DEPTH", depthX, layout::drawerCaptionY);
    drawCaption(g, "LENGTH", lengthX, layout::drawerCaptionY);
    // The graph handle stands for depth and length together, so dragging it lights both readouts.
    const bool handleDragged = panel.press.kind == PanelTargetKind::duckGraph;
    const Colour idle = panel.duckOn ? Colours::white.withMultipliedAlpha(d1) : palette::textGrey.withMultipliedAlpha(d1);
    for (const auto& [slot, x] : { std::pair { layout::slot::duckDepth, depthX }, std::pair { layout::slot::duckLength, lengthX } })
        drawValueText(g, panel.knobs[static_cast<size_t>(slot)].readout, layout::drawerValueBox(x).toJuce(), 15.0f,
                      panel.knobPressed(slot) || handleDragged ? colours.accent : idle, juce::Justification::centredLeft);

    const int32_t shape = shownShape(panel);
    drawCaption(g, "SHAPE", layout::drawerLeftX, layout::drawerLowerCaptionY);
    drawTextAt(g, params::duckShapeNames[shape], layout::shapeNameX, layout::drawerLowerCaptionY, captionFont(),
               (panel.duckOn ? Colours::white : palette::markedGrey).withMultipliedAlpha(d1), juce::Justification::left);

    for (int i = 0; i < layout::duckShapeCount; ++i)
    {
        const auto face = layout::shapeButtonFace(i).toJuce();
        const bool current = i == shape;
        const bool hovered = panel.hover.is(PanelTargetKind::duckShapeButton, i);
        g.setColour(current || hovered ? palette::trackGrey : palette::shapeButton);
        g.fillRoundedRectangle(face, 6.0f);
        // Starts as the idle ink. The current button replaces it, and the curve icon is stroked in
        // whichever was set last, so outline and icon match.
        Colour ink = palette::textGrey.withMultipliedAlpha(d1);
        if (current)
        {
            ink = panel.duckOn ? colours.mixLineTint.withMultipliedAlpha(colours.dimLine)
                               : palette::markedGrey.withMultipliedAlpha(d1);
            g.setColour(ink);
            // Pulled in by half the 0.8 stroke so that the outline's outer edge falls on the
            // button's edge; the radius shrinks by the same 0.4, from 6 to 5.6.
            g.drawRoundedRectangle(face.reduced(0.4f), 5.6f, 0.8f);
        }
        // The ramp depends on the shape as well as the rate, so it is looked up for each icon.
        // Depth 1 below lets the curve use the icon's whole height.
        const float ramp = duckFall::faceFall(iconRate, i);
        g.setColour(ink);
        g.strokePath(duckCurvePath(layout::shapeIcon(i).toJuce(), 1.0f, i, iconLength, ramp),
                     juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

/** What the duck graph shows of one cycle. */
struct DuckCycle
{
    int32_t shape = 0;
    // Width of the fall as a fraction of the cycle.
    float ramp = 0.0f;
    // Already mapped by duckLengthFraction, so 0.2 to 1 and not the raw knob value.
    float length = 0.0f;
    // 0 leaves the curve flat along the top of the graph; 1 lets it reach the bottom edge.
    float depth = 0.0f;
};

/** The playhead on the curve at the panel's phase; a synced one also draws a faint line. */
void drawDuckPlayhead(juce::Graphics& g, const CompPanel& panel, const DuckCycle& cycle, juce::Rectangle<float> graph)
{
    const float phase = clamp01(panel.duckPhase);
    const float o = duckCurveGain(cycle.shape, phase, cycle.length, cycle.ramp);
    // Undoes the shift in duckCurvePath, so the dot sits on the drawn curve. With a ramp of 0.1,
    // phase 0 lands at 0.1 of the width and phase 0.95 wraps round to 0.05.
    const float x = graph.getX() + graph.getWidth() * std::fmod(phase + cycle.ramp, 1.0f);
    const float y = graph.getY() + (1.0f - o) * graph.getHeight() * cycle.depth;
    if (panel.duckSynced)
    {
        g.setColour(Colours::white.withAlpha(0.25f));
        g.fillRect(x - 0.3f, graph.getY(), 0.6f, graph.getHeight());
    }
    // The larger dark disc goes first and leaves a rim of 1.2 units around the dot, setting it off
    // from the curve.
    g.setColour(palette::markDark);
    g.fillEllipse(x - 3.4f, y - 3.4f, 6.8f, 6.8f);
    g.setColour(panel.duckSynced ? Colours::white : palette::textGrey);
    g.fillEllipse(x - 2.2f, y - 2.2f, 4.4f, 4.4f);
}

/** The depth and length handle: a dark disc ringed, thicker while hovered or dragged. */
void drawDuckHandle(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours, juce::Point<float> at)
{
    const bool dragged = panel.press.kind == PanelTargetKind::duckGraph;
    const bool hovered = panel.hover.kind == PanelTargetKind::duckGraph;
    g.setColour(palette::markDark);
    g.fillEllipse(at.x - 3.4f, at.y - 3.4f, 6.8f, 6.8f);
    g.setColour(dragged ? colours.accentLine
                        : (panel.duckOn ? Colours::white : palette::textGrey).withMultipliedAlpha(colours.dimText));
    // Dragging counts on its own here, so the ring stays thick during a drag even if the hover
    // target has changed.
    g.drawEllipse(at.x - 3.4f, at.y - 3.4f, 6.8f, 6.8f, hovered || dragged ? 1.6f : 1.2f);
}

void drawStatus(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const auto status = panel.drawerStatus();
    if (status.text.isEmpty())
        return;
    const Colour colour = (status.warning ? colours.warnTint : colours.mixLineTint).withMultipliedAlpha(colours.dimLine);
    drawTextAt(g, status.text, layout::statusLinkRightX, layout::statusTextY, chipFont(), colour, juce::Justification::right);
}
} // namespace

float duckRampWidth(int32_t rate, int32_t shape) noexcept { return duckFall::faceFall(rate, shape); }

float duckLengthFraction(float lengthValue) noexcept { return 0.2f + 0.8f * clamp01(lengthValue); }

float duckCurveGain(int32_t shape, float phase, float lengthFraction, float ramp) noexcept
{
    // The length scales only the part the ramp leaves free, so even at length 1 the recovery ends
    // where the ramp begins and does not run into it.
    const float recovery = juce::jlimit(0.0f, 1.0f - ramp, (1.0f - ramp) * lengthFraction);
    // The shape function gets the phase stretched to 0 to 1 over the recovery; the inner test
    // avoids dividing by a recovery of zero.
    if (phase < recovery)
        return static_cast<float>(duckRecovery(shape, recovery > 0.0f ? phase / recovery : 1.0));
    if (phase < 1.0f - ramp)
        return 1.0f;
    // The division turns the position within the ramp into 0 to 1, and the gain runs from 1 down
    // to 0, where the next cycle's recovery starts.
    return 1.0f - static_cast<float>(smoothStep((phase - (1.0f - ramp)) / ramp));
}

// Samples duckCurveGain from left to right and joins the points with straight lines. Gain 1 lies
// on the box's top edge, and lost gain moves the point down in proportion to depth.
juce::Path duckCurvePath(juce::Rectangle<float> box, float depth, int32_t shape, float lengthFraction, float ramp)
{
    // A box 100 units wide gets 200 segments; one 10 wide gets 32 rather than 20.
    const int n = std::max(32, juce::roundToInt(2.0f * box.getWidth()));
    juce::Path p;
    // n segments need n + 1 points, and each takes three values in the path: a marker, x and y.
    p.preallocateSpace(3 * (n + 1));
    for (int i = 0; i <= n; ++i)
    {
        const float u = static_cast<float>(i) / static_cast<float>(n);
        // Puts the ramp at the left edge. With a ramp of 0.1, u = 0 wraps to phase 0.9, where the
        // fall starts from full gain; u = 0.1 is phase 0, the deepest point; u = 1 is phase 0.9
        // again. Both ends of the curve therefore lie at the top of the box.
        float phase = u - ramp;
        if (phase < 0.0f)
            phase += 1.0f;
        const juce::Point<float> point { box.getX() + u * box.getWidth(),
                                         box.getY() + depth * box.getHeight() * (1.0f - duckCurveGain(shape, phase, lengthFraction, ramp)) };
        // The first point has to open the sub-path, since lineTo on an empty path would draw a
        // line from the origin.
        i == 0 ? p.startNewSubPath(point) : p.lineTo(point);
    }
    return p;
}

// Shares its mapping with the level trace, so line and levels can be compared directly. A
// threshold outside -60 to 0 dB rests on an edge.
float historyThresholdY(float thresholdDb) noexcept { return historyY(layout::drawerGraph.toJuce(), thresholdDb); }

void drawKeyHistoryGraph(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const auto graph = layout::drawerGraph.toJuce();
    const float a = colours.dimText;
    const float yT = historyThresholdY(panel.curveThreshold);

    // If the panel is inactive or the key is missing, just the trace is left out; the threshold
    // line and its label are still drawn.
    if (panel.active && ! keyMissing(panel))
    {
        juce::Path history;
        history.preallocateSpace(historyPathValues);
        history.startNewSubPath(graph.getX(), graph.getBottom());
        bool anyAbove = false;
        // One less than the number of entries, so the first falls on the left edge and the last on
        // the right edge.
        const float step = graph.getWidth() / static_cast<float>(CompPanel::historySize - 1);
        for (int i = 0; i < CompPanel::historySize; ++i)
        {
            // The history is a ring read from the write position onwards: with that at 5, entry 5
            // stands at the left edge and entry 4, reached after the wrap, at the right.
            const float level = panel.keyHistory[static_cast<size_t>((panel.keyHistoryWrite + i) % CompPanel::historySize)];
            const float y = historyY(graph, level);
            // Stays false while the whole history is at or below -60 dB, and both fills are then
            // skipped.
            anyAbove = anyAbove || y < graph.getBottom();
            history.lineTo(graph.getX() + static_cast<float>(i) * step, y);
        }
        history.lineTo(graph.getRight(), graph.getBottom());
        history.closeSubPath();
        if (anyAbove)
        {
            g.setColour(palette::graphGrey);
            // The same path is filled twice: whole in grey, then in the lit colour under a clip
            // that ends at the threshold, so the parts above it light up.
            g.fillPath(history);
            // Restores the clip at the end of this block; otherwise the threshold line and label
            // below would be cut off too.
            juce::Graphics::ScopedSaveState saved(g);
            // The clip takes whole units and is rounded outwards, so a threshold at y 130.4 lights
            // the trace down to 131.
            g.reduceClipRegion(juce::Rectangle<float>(graph.getX(), graph.getY() - 1.0f, graph.getWidth(),
                                                      std::max(0.0f, yT - graph.getY()) + 1.0f).getSmallestIntegerContainer());
            g.setColour(panel.extKey ? colours.mixTint : palette::historyLit);
            g.fillPath(history);
        }
    }

    g.setColour(palette::inkOnDark.withMultipliedAlpha(a));
    g.fillRect(graph.getX(), yT - 0.4f, graph.getWidth(), 0.8f);

    // The label is 11 units tall and centred on yL, so above the line it reaches 13.5 units up.
    // With 14 units or less to the graph's top it goes below the line instead.
    const float yL = yT - graph.getY() > 14.0f ? yT - 8.0f : yT + 8.0f;
    g.setColour(palette::markDark.withAlpha(0.7f));
    g.fillRoundedRectangle(graph.getX() + 2.0f, yL - 5.5f, 66.0f, 11.0f, 2.0f);
    drawTextAt(g, "THRESHOLD", graph.getX() + 4.0f, yL, captionFont(), palette::textGrey.withMultipliedAlpha(a),
               juce::Justification::left);
}

void drawDuckGraph(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const auto graph = layout::drawerGraph.toJuce();
    const float d2 = colours.dimLine;
    // Curve, playhead and handle all use these values and so stay aligned. With ramp 0.1 and
    // length 0.6 the recovery takes 0.54 of the cycle, and the handle stands at 0.54 + 0.1 = 0.64
    // of the width.
    DuckCycle cycle;
    cycle.shape = shownShape(panel);
    cycle.ramp = duckRampWidth(panel.duckRate, cycle.shape);
    cycle.length = duckLengthFraction(knobValue(panel, layout::slot::duckLength));
    cycle.depth = knobValue(panel, layout::slot::duckDepth);

    const auto curve = duckCurvePath(graph, cycle.depth, cycle.shape, cycle.length, cycle.ramp);
    if (panel.duckOn)
    {
        // The fill lies between the curve and the top edge, which is the gain taken away. It works
        // on a copy, so the closing edges are not stroked with the curve.
        juce::Path area(curve);
        area.lineTo(graph.getRight(), graph.getY());
        area.lineTo(graph.getX(), graph.getY());
        area.closeSubPath();
        g.setGradientFill(juce::ColourGradient::vertical(colours.mixTint.withAlpha(0.05f * d2), graph.getY(),
                                                         colours.mixTint.withAlpha(0.42f * d2), graph.getBottom()));
        g.fillPath(area);
    }

    // The handle sits where the recovery ends, at the depth.
    const juce::Point<float> handle { graph.getX() + graph.getWidth() * ((1.0f - cycle.ramp) * cycle.length + cycle.ramp),
                                      graph.getY() + graph.getHeight() * cycle.depth };
    // The guides run from the left and top edges towards the handle and stop 4 units short of its
    // centre, outside the disc's radius of 3.4. The max keeps their size from going negative when
    // the handle is close to an edge, as at depth 0.
    g.setColour(palette::guideGrey);
    g.fillRect(graph.getX(), handle.y - 0.3f, std::max(0.0f, handle.x - 4.0f - graph.getX()), 0.6f);
    g.fillRect(handle.x - 0.3f, graph.getY(), 0.6f, std::max(0.0f, handle.y - 4.0f - graph.getY()));

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    if (panel.duckOn)
    {
        g.setColour(colours.mixLineTint.withMultipliedAlpha(d2));
        g.strokePath(curve, juce::PathStrokeType(1.6f, joint, juce::PathStrokeType::rounded));
    }
    else
    {
        g.setColour(palette::labelGrey);
        g.strokePath(curve, juce::PathStrokeType(1.2f, joint, juce::PathStrokeType::rounded));
    }

    // Comes after the curve and before the handle, so the handle stays on top where the two meet.
    if (panel.duckOn && panel.active)
        drawDuckPlayhead(g, panel, cycle, graph);
    drawDuckHandle(g, panel, colours, handle);
}

void drawDrawer(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours, juce::Rectangle<float> clip,
                float margin, bool controlsReached, bool graphReached)
{
    const auto graphRepaint = layout::drawerGraphRepaint.toJuce();
    // A clip that fits in the graph's repaint area widened by the margin skips the controls. One
    // that reaches further can draw both parts, each still subject to its flag.
    if (controlsReached && ! graphRepaint.expanded(margin).contains(clip))
    {
        drawTabs(g, panel);
        drawStatus(g, panel, colours);
        if (panel.drawerPage == 0)
            drawSidechainControls(g, panel, colours);
        else
            drawDuckControls(g, panel, colours);
    }
    if (graphReached && clip.intersects(graphRepaint))
    {
        // Page 0 is the sidechain page and other numbers give the duck page, the same choice as
        // for the controls above, so both parts show the same page.
        if (panel.drawerPage == 0)
            drawKeyHistoryGraph(g, panel, colours);
        else
            drawDuckGraph(g, panel, colours);
    }
}
} // namespace vesk::face
