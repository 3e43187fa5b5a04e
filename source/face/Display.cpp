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


// Envelope sketch: one compression event drawn from the knob positions.
constexpr float sketchStartX = 622.0f;
constexpr float sketchEndX = 794.0f;
constexpr float sketchBaseY = 106.0f;
constexpr float sketchMaxHeight = 48.0f;
constexpr float sketchTopY = 58.0f;

bool knobPressed(const CompPanel& panel, int slot) noexcept
{
    return panel.press.is(PanelTargetKind::knob, slot);
}

Colour valueColour(const CompPanel& panel, int slot, const FaceColours& colours)
{
    return (knobPressed(panel, slot) ? colours.accent : Colours::white).withMultipliedAlpha(colours.dimText);
}

float knobValue(const CompPanel& panel, int slot) noexcept
{
    const float v = panel.knobs[static_cast<size_t>(slot)].value;
    return std::isnan(v) ? 0.0f : juce::jlimit(0.0f, 1.0f, v);
}

void drawEnvelopeSketch(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const float d = colours.dimText;
    const float ratio = std::isnan(panel.ratioValue) ? 1.0f : std::max(1.0f, panel.ratioValue);
    const float height = (1.0f - 1.0f / ratio) * sketchMaxHeight;
    const float xA = 628.0f + 60.0f * knobValue(panel, layout::slot::attack);
    const float xH = xA + 40.0f * knobValue(panel, layout::slot::hold);
    const float k = 9.0f - 7.8f * knobValue(panel, layout::slot::release);
    const float attackNorm = 1.0f - std::exp(-4.0f);

    juce::Path curve;
    curve.startNewSubPath(sketchStartX, sketchBaseY);
    for (int i = 0; i <= 20; ++i)
    {
        const float u = static_cast<float>(i) / 20.0f;
        curve.lineTo(sketchStartX + (xA - sketchStartX) * u, sketchBaseY - height * (1.0f - std::exp(-4.0f * u)) / attackNorm);
    }
    curve.lineTo(xH, sketchBaseY - height);
    for (int i = 1; i <= 60; ++i)
    {
        const float u = static_cast<float>(i) / 60.0f;
        curve.lineTo(xH + (sketchEndX - xH) * u, sketchBaseY - height * std::exp(-k * u));
    }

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
constexpr SetupKnob setupKnobs[] { { 9, "LOOKAHEAD" }, { 10, "HOLD" }, { 11, "RANGE" }, { 8, "COLOUR" } };
static_assert(std::size(setupKnobs) == layout::setupKnobCount);

constexpr const char* readoutStripNames[] { "RATIO", "ATTACK", "RELEASE", "KNEE", "MAKEUP", "MIX" };
} // namespace

juce::String ratioDisplayText(const juce::String& readout) { return readout.replace(".0:", ":"); }

float ratioFontHeight(const juce::String& shownText) noexcept
{
    return shownText.length() < 5 ? fontHeight::ratioShort : fontHeight::ratioLong;
}

void drawReadoutView(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const float d = colours.dimText;
    const auto ratio = ratioDisplayText(panel.knobs[layout::slot::ratio].readout);
    drawTextAt(g, ratio, 546.0f, 88.0f, faceFont(ratioFontHeight(ratio), false, kerning::largeNumber),
               knobPressed(panel, layout::slot::ratio) ? colours.accent : Colours::white.withAlpha(d), juce::Justification::centred);

    drawEnvelopeSketch(g, panel, colours);

    const auto small = faceFont(fontHeight::button, false);
    drawTextAt(g, panel.knobs[layout::slot::attack].readout, 656.0f, 118.0f, small, valueColour(panel, layout::slot::attack, colours),
               juce::Justification::centred);
    drawTextAt(g, panel.knobs[layout::slot::release].readout, 754.0f, 118.0f, small, valueColour(panel, layout::slot::release, colours),
               juce::Justification::centred);

    g.setColour(palette::darkRule);
    g.fillRect(803.7f, 68.0f, 0.6f, 52.0f);

    drawValueText(g, panel.knobs[layout::slot::makeup].readout, { 812.0f, 80.0f, 80.0f, 22.0f }, 16.0f,
                  valueColour(panel, layout::slot::makeup, colours), juce::Justification::centred);
    drawTextAt(g, panel.knobs[layout::slot::mix].readout, 944.0f, 91.0f, faceFont(fontHeight::displayValue, false, kerning::largeNumber),
               valueColour(panel, layout::slot::mix, colours), juce::Justification::centred);
}

void drawSetupRow(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const int touched = panel.lastTouchedKnob;
    if (touched >= 1 && touched <= 6 && panel.readoutHoldTicks < CompPanel::readoutHoldTicksMax)
    {
        drawTextLine(g,
                     { { juce::String(readoutStripNames[touched - 1]) + "  ", captionFont(), palette::textGrey },
                       { ratioDisplayText(panel.knobs[static_cast<size_t>(touched)].readout),
                         faceFont(fontHeight::readoutStrip, false), Colours::white } },
                     { 504.0f, 46.0f, 220.0f, 12.0f }, juce::Justification::centredLeft);
    }

    const auto caption = captionFont();
    const auto captionColour = palette::captionGrey();
    for (int i = 0; i < layout::setupKnobCount; ++i)
    {
        const auto& knob = setupKnobs[i];
        const float x = layout::setupKnob(i).x;
        drawTextAt(g, knob.caption, x, 66.5f, caption, captionColour, juce::Justification::left);
        const auto& readout = panel.knobs[static_cast<size_t>(knob.slot)].readout;
        const Colour colour = knobPressed(panel, knob.slot) ? colours.accent
                              : readout == "Off"            ? palette::textGrey
                                                            : Colours::white;
        drawValueText(g, readout, { x, 72.0f, 104.0f, 18.0f }, 15.0f, colour, juce::Justification::centredLeft);
    }

    g.setColour(palette::setupRule);
    g.fillRect(504.0f, 93.7f, 464.0f, 0.6f);

    struct Switch
    {
        const char* caption;
        const char* left;
        const char* right;
        bool rightSelected;
        bool enabled;
    };
    const Switch switches[] { { "DETECTOR", "PEAK", "RMS", panel.rmsDetect && panel.rmsAvailable, panel.rmsAvailable },
                              { "KNEE", "HARD", "SOFT", panel.kneeOn, true },
                              { "QUALITY", "PERF", "HQ", panel.oversamplingOn, true } };
    for (int i = 0; i < layout::setupSwitchCount; ++i)
    {
        const auto& s = switches[i];
        const float x = 504.0f + 116.0f * static_cast<float>(i);
        drawTextAt(g, s.caption, x, 101.0f, caption, captionColour.withMultipliedAlpha(s.enabled ? 1.0f : 0.8f),
                   juce::Justification::left);
        drawSwitch(g, { x, 107.0f, 70.0f, 16.0f }, s.left, s.right, s.rightSelected, s.enabled ? 1.0f : 0.6f,
                   palette::thumbLight);
    }
}

void drawChips(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const auto font = chipFont();
    for (const auto& chip : panel.buildChips())
        drawTextAt(g, chip.text, chip.cursor, 52.0f, font, chip.warning ? colours.warnTint : colours.mixLineTint,
                   juce::Justification::right);
}

void drawDisplay(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    if (panel.showSetup)
        drawSetupRow(g, panel, colours);
    else
        drawReadoutView(g, panel, colours);
    drawChips(g, panel, colours);
}
} // namespace vesk::face
