#include "face/FaceStyle.h"

#include "engine/SmoothStep.h"

namespace vesk::face
{
namespace
{
// Texts are laid out in a fixed box around their anchor, never with ellipsis.
constexpr float textBoxWidth = 300.0f;
constexpr float textBoxHeight = 24.0f;

constexpr float dimmedText = 0.35f;
constexpr float dimmedLine = 0.5f;

float clamp01(float x) noexcept { return juce::jlimit(0.0f, 1.0f, x); }
} // namespace

juce::Colour palette::captionGrey() { return labelGrey.brighter(0.35f); }

float accentBlend(float extKeyAnim) noexcept
{
    // NaN fails both comparisons of jlimit; treat it as the animation's start.
    const float a = std::isnan(extKeyAnim) ? 0.0f : clamp01(extKeyAnim);
    return static_cast<float>(smoothStep(a));
}

FaceColours makeFaceColours(float extKeyAnim, float mixValue, bool active) noexcept
{
    FaceColours c;
    c.blend = accentBlend(extKeyAnim);
    c.accent = palette::accentOrange.interpolatedWith(palette::accentPurple, c.blend);
    c.accentLine = palette::accentOrange.interpolatedWith(palette::accentLavender, c.blend);
    const float m = std::isnan(mixValue) ? 0.0f : clamp01(mixValue);
    c.mixTint = palette::neutralTint.interpolatedWith(c.accent, m);
    c.mixLineTint = palette::neutralTint.interpolatedWith(c.accentLine, m);
    const auto warn = palette::warnBrown.interpolatedWith(palette::warnViolet, c.blend);
    c.warnTint = palette::neutralWarn.interpolatedWith(warn, m);
    c.dimText = active ? 1.0f : dimmedText;
    c.dimLine = active ? 1.0f : dimmedLine;
    return c;
}

juce::Font captionFont() { return faceFont(fontHeight::small, true, kerning::caption); }

void drawTextAt(juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                juce::Colour colour, juce::Justification justification)
{
    const int horizontal = justification.getOnlyHorizontalFlags();
    float left = x - textBoxWidth * 0.5f;
    if (horizontal == juce::Justification::left)
        left = x;
    else if (horizontal == juce::Justification::right)
        left = x - textBoxWidth;
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, juce::Rectangle<float>(left, y - textBoxHeight * 0.5f, textBoxWidth, textBoxHeight),
               juce::Justification(horizontal | juce::Justification::verticallyCentred), false);
}

void drawValueText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float nominalSize,
                   juce::Colour colour, juce::Justification justification)
{
    const int space = text.indexOfChar(' ');
    const auto number = space < 0 ? text : text.substring(0, space);
    const auto unit = space < 0 ? juce::String() : text.substring(space + 1);

    juce::AttributedString layout;
    layout.setJustification(justification);
    layout.setWordWrap(juce::AttributedString::none);
    layout.append(number, faceFont(nominalSize * sizeScale, false, kerning::largeNumber), colour);
    if (unit.isNotEmpty())
        layout.append(" " + unit, faceFont(fontHeight::small, false), palette::textGrey);
    layout.draw(g, box);
}
} // namespace vesk::face
