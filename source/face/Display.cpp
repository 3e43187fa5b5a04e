/*
 * Draws the display window from the state of a CompPanel, which is only read here. drawDisplay is
 * the entry: it picks the readout view or the setup row by the panel's showSetup flag, then lays a
 * showing notice and the chips over it. Values reach the screen as the ready-made readout texts of
 * the panel's knobs, while the envelope sketch is computed from the knob positions and the ratio.
 * Positions come mainly from the layout constants, so a control and its text move together.
 */
#include "face/Display.h"

#include "editor/CompPanel.h"
#include "face/FacePrimitives.h"

#include <cmath>

namespace vesk::face
{
namespace
{
using juce::Colour;
namespace Colours = juce::Colours;


// Envelope sketch: one compression event drawn from the knob positions in layout::envelopeSketch.
// Attack ends 6 to 66 in, by the attack knob; the hold adds up to 40.
constexpr float sketchStartX = layout::envelopeSketch.x;
constexpr float sketchEndX = layout::envelopeSketch.right();
constexpr float sketchBaseY = layout::envelopeSketch.bottom();
constexpr float sketchMaxHeight = layout::envelopeSketch.h;
constexpr float sketchTopY = layout::envelopeSketch.y;
constexpr float sketchAttackStart = 6.0f;
constexpr float sketchAttackSpan = 60.0f;
// With attack and hold both at full the hold ends 106 units in (6 + 60 + 40); the width beyond
// that is left to the release.
constexpr float sketchHoldSpan = 40.0f;

// Both the pressed accent and the idle white are dimmed here. The ratio in drawReadoutView picks
// its own colour and leaves the accent undimmed.
Colour valueColour(const CompPanel& panel, int slot, const FaceColours& colours)
{
    return (panel.knobPressed(slot) ? colours.accent : Colours::white).withMultipliedAlpha(colours.dimText);
}

// Clamping keeps the sketch's points within the spans above even if a knob value strays outside 0
// to 1.
float knobValue(const CompPanel& panel, int slot) noexcept { return clamp01(panel.knobs[static_cast<size_t>(slot)].value); }

// Builds one path from three joined pieces: an exponential rise to the height set by the ratio, a
// flat hold, and an exponential decay to the right edge.
void drawEnvelopeSketch(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const float d = colours.dimText;
    // NaN or a ratio below 1 counts as 1, which gives zero height and a flat sketch.
    const float ratio = std::isnan(panel.ratioValue) ? 1.0f : std::max(1.0f, panel.ratioValue);
    // The share of the overshoot that the ratio takes away: 2:1 gives half the height, 4:1 three
    // quarters, an infinite ratio all of it.
    const float height = (1.0f - 1.0f / ratio) * sketchMaxHeight;
    const float xA = sketchStartX + sketchAttackStart + sketchAttackSpan * knobValue(panel, layout::slot::attack);
    const float xH = xA + sketchHoldSpan * knobValue(panel, layout::slot::hold);
    // Decay rate, from 9 at release position 0 down to 1.2 at position 1. At the right edge
    // exp(-9) is almost nothing, while exp(-1.2) still leaves about 30 percent of the height.
    const float k = 9.0f - 7.8f * knobValue(panel, layout::slot::release);
    // About 0.982. Dividing by it makes the rise end exactly at full height, where the hold line
    // begins.
    const float attackNorm = 1.0f - std::exp(-4.0f);

    juce::Path curve;
    curve.startNewSubPath(sketchStartX, sketchBaseY);
    for (int i = 0; i <= 20; ++i)
    {
        const float u = static_cast<float>(i) / 20.0f;
        curve.lineTo(sketchStartX + (xA - sketchStartX) * u, sketchBaseY - height * (1.0f - std::exp(-4.0f * u)) / attackNorm);
    }
    curve.lineTo(xH, sketchBaseY - height);
    // Starts at 1 because the hold line already ended on the point for 0.
    for (int i = 1; i <= 60; ++i)
    {
        const float u = static_cast<float>(i) / 60.0f;
        curve.lineTo(xH + (sketchEndX - xH) * u, sketchBaseY - height * std::exp(-k * u));
    }

    // The fill works on a copy, so the edges that close it along the baseline are not stroked with
    // the curve.
    juce::Path area(curve);
    area.lineTo(sketchEndX, sketchBaseY);
    area.closeSubPath();
    g.setGradientFill(juce::ColourGradient::vertical(colours.mixTint.withAlpha(0.42f * d), sketchTopY,
                                                     colours.mixTint.withAlpha(0.05f * d), sketchBaseY));
    g.fillPath(area);
    g.setColour(colours.mixLineTint.withMultipliedAlpha(d));
    g.strokePath(curve, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

struct SetupKnob
{
    int slot;
    const char* caption;
};
constexpr SetupKnob setupKnobs[] { { layout::slot::lookahead, "LOOKAHEAD" }, { layout::slot::hold, "HOLD" },
                                   { layout::slot::range, "RANGE" }, { layout::slot::colour, "COLOUR" } };
// drawSetupRow walks the table up to layout::setupKnobCount, so changing only one of the two stops
// the build.
static_assert(std::size(setupKnobs) == layout::setupKnobCount);

// Indexed by knob slot minus 1, so the order has to follow slots 1 to 6.
constexpr const char* readoutStripNames[] { "RATIO", "ATTACK", "RELEASE", "KNEE", "MAKEUP", "MIX" };
} // namespace

// Only a zero decimal right before the colon goes: "10.0:1" becomes "10:1", while "2.5:1" stays as
// it is.
juce::String ratioDisplayText(const juce::String& readout) { return readout.replace(".0:", ":"); }

// Expects the text already shortened by ratioDisplayText: "10:1" has four characters and gets the
// large size, "2.5:1" has five and gets the smaller one.
float ratioFontHeight(const juce::String& shownText) noexcept
{
    return shownText.length() < 5 ? fontHeight::ratioShort : fontHeight::ratioLong;
}

void drawReadoutView(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const float d = colours.dimText;
    const auto ratio = ratioDisplayText(panel.knobs[layout::slot::ratio].readout);
    drawTextAt(g, ratio, layout::ratioBox.centreX(), layout::ratioBox.centreY(), faceFont(ratioFontHeight(ratio), false, kerning::largeNumber),
               panel.knobPressed(layout::slot::ratio) ? colours.accent : Colours::white.withAlpha(d), juce::Justification::centred);

    drawEnvelopeSketch(g, panel, colours);

    const auto small = faceFont(fontHeight::button, false);
    // Each text takes its x from its own knob, so it follows the knob when the layout changes.
    for (const int slot : { layout::slot::attack, layout::slot::release })
        drawTextAt(g, panel.knobs[static_cast<size_t>(slot)].readout, layout::roundKnob(slot).centreX, layout::envelopeReadoutY,
                   small, valueColour(panel, slot, colours), juce::Justification::centred);

    g.setColour(palette::darkRule);
    g.fillRect(layout::displayDivider.toJuce());

    drawValueText(g, panel.knobs[layout::slot::makeup].readout,
                  layout::displayValueBox(layout::roundKnob(layout::slot::makeup).centreX).toJuce(), 16.0f,
                  valueColour(panel, layout::slot::makeup, colours), juce::Justification::centred);
    drawTextAt(g, panel.knobs[layout::slot::mix].readout, layout::roundKnob(layout::slot::mix).centreX, layout::displayValueY,
               faceFont(fontHeight::displayValue, false, kerning::largeNumber), valueColour(panel, layout::slot::mix, colours),
               juce::Justification::centred);
}

void drawSetupRow(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const int touched = panel.lastTouchedKnob;
    // The range test picks the slots that have a strip name and keeps the table index valid. The
    // strip shows until the hold ticks reach their maximum, and gives way to a notice because
    // drawNotice writes on the same line.
    if (touched >= 1 && touched <= 6 && panel.readoutHoldTicks < CompPanel::readoutHoldTicksMax && ! panel.notice.showing())
    {
        drawTextLine(g,
                     { { juce::String(readoutStripNames[touched - 1]) + "  ", captionFont(), palette::textGrey },
                       { ratioDisplayText(panel.knobs[static_cast<size_t>(touched)].readout),
                         faceFont(fontHeight::readoutStrip, false), Colours::white } },
                     layout::readoutLine.toJuce(), juce::Justification::centredLeft);
    }

    const auto caption = captionFont();
    const auto captionColour = palette::captionGrey();
    for (int i = 0; i < layout::setupKnobCount; ++i)
    {
        const auto& knob = setupKnobs[i];
        const auto box = layout::setupValueBox(i);
        drawTextAt(g, knob.caption, box.x, layout::setupCaptionY, caption, captionColour, juce::Justification::left);
        const auto& readout = panel.knobs[static_cast<size_t>(knob.slot)].readout;
        // Pressed is tested first, so a knob dragged to Off keeps the accent. The Off test
        // compares the shown text and so depends on that exact spelling.
        const Colour colour = panel.knobPressed(knob.slot) ? colours.accent
                              : readout == "Off"            ? palette::textGrey
                                                            : Colours::white;
        drawValueText(g, readout, box.toJuce(), 15.0f, colour, juce::Justification::centredLeft);
    }

    g.setColour(palette::setupRule);
    g.fillRect(layout::setupRule.toJuce());

    struct Switch
    {
        const char* caption;
        const char* left;
        const char* right;
        bool rightSelected;
        bool enabled;
    };
    // While RMS is unavailable the detector shows PEAK even if rmsDetect is set, and both the
    // switch and its caption are dimmed.
    const Switch switches[] { { "DETECTOR", "PEAK", "RMS", panel.rmsDetect && panel.rmsAvailable, panel.rmsAvailable },
                              { "KNEE", "HARD", "SOFT", panel.kneeOn, true },
                              { "QUALITY", "PERF", "HQ", panel.oversamplingOn, true } };
    // The index picks both the row and its track, so the table order is the order of the tracks.
    for (int i = 0; i < layout::setupSwitchCount; ++i)
    {
        const auto& s = switches[i];
        const auto track = layout::setupSwitchTrack(i);
        drawTextAt(g, s.caption, track.x, layout::setupSwitchCaptionY, caption,
                   captionColour.withMultipliedAlpha(s.enabled ? 1.0f : 0.8f), juce::Justification::left);
        drawSwitch(g, track.toJuce(), s.left, s.right, s.rightSelected, s.enabled ? 1.0f : 0.6f, palette::thumbLight);
    }
}

void drawChips(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const auto font = chipFont();
    // buildChips has already worked out the places; cursor is the x given to the right-justified
    // text.
    for (const auto& chip : panel.buildChips())
        drawTextAt(g, chip.text, chip.cursor, layout::chipTextY, font, chip.warning ? colours.warnTint : colours.mixLineTint,
                   juce::Justification::right);
}

void drawNotice(juce::Graphics& g, const ReadoutNotice& notice)
{
    drawTextLine(g,
                 { { notice.caption + " ", captionFont(), palette::textGrey },
                   { notice.value, faceFont(fontHeight::readoutStrip, false), Colours::white } },
                 layout::readoutLine.toJuce(), juce::Justification::centredLeft);
}

void drawDisplay(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    if (panel.showSetup)
        drawSetupRow(g, panel, colours);
    else
        drawReadoutView(g, panel, colours);
    // A notice can show over either view, so it has to come after the view's own drawing.
    if (panel.notice.showing())
        drawNotice(g, panel.notice);
    drawChips(g, panel, colours);
}
} // namespace vesk::face
