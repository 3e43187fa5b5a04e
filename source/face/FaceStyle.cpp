/*
 * Turns the panel's animated state into the colours used for painting, and places single lines of
 * text. Colours are mixed in two stages, first by the external-key blend and then by the mix
 * amount. Text goes either into a fixed box around an anchor point or through a measure-then-draw
 * pass that sets runs of different fonts on one baseline; number-and-unit values are split and
 * sent through the second route.
 */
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

} // namespace

juce::Colour palette::captionGrey() { return labelGrey.brighter(0.35f); }

float accentBlend(float extKeyAnim) noexcept
{
    const float a = clamp01(extKeyAnim);
    return static_cast<float>(smoothStep(a));
}

FaceColours makeFaceColours(float extKeyAnim, float mixValue, bool active) noexcept
{
    FaceColours c;
    // The blend comes first because the accents and the warning colour below are derived from it.
    c.blend = accentBlend(extKeyAnim);
    c.accent = palette::accentOrange.interpolatedWith(palette::accentPurple, c.blend);
    c.accentLine = palette::accentOrange.interpolatedWith(palette::accentLavender, c.blend);
    const float m = clamp01(mixValue);
    // The mix value fades from neutral to the already blended accent, so at 0 the external key has
    // no effect on the tints.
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
    // The box is placed so that its relevant edge or middle meets x: for x = 100 it starts at -50
    // when centred, 100 when left and -200 when right.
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

void drawTextLine(juce::Graphics& g, std::initializer_list<TextRun> runs, juce::Rectangle<float> box,
                  juce::Justification justification)
{
    // The whole line is measured before drawing, as centring and right alignment need its total
    // width. Both passes use textWidth, so the runs fill exactly the measured space.
    float width = 0.0f, ascent = 0.0f, descent = 0.0f;
    for (const auto& run : runs)
    {
        width += textWidth(run.font, run.text);
        ascent = std::max(ascent, run.font.getAscent());
        descent = std::max(descent, run.font.getDescent());
    }
    const int horizontal = justification.getOnlyHorizontalFlags();
    float x = box.getX();
    if (horizontal == juce::Justification::horizontallyCentred)
        x = box.getCentreX() - width * 0.5f;
    else if (horizontal == juce::Justification::right)
        x = box.getRight() - width;
    // Centres the ascent-plus-descent block, then steps down to the baseline: centre 50, ascent 8
    // and descent 2 give 53.
    const float baseline = box.getCentreY() - (ascent + descent) * 0.5f + ascent;
    for (const auto& run : runs)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(run.font, run.text, x, baseline);
        g.setColour(run.colour);
        glyphs.draw(g);
        x += textWidth(run.font, run.text);
    }
}

void drawValueText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float nominalSize,
                   juce::Colour colour, juce::Justification justification)
{
    const int space = text.indexOfChar(' ');
    const auto numberFont = faceFont(nominalSize * sizeScale, false, kerning::largeNumber);
    // A trailing space counts as having no unit and is dropped, so "4 " is drawn as "4". Otherwise
    // the unit run gets its space back in the small font, which sets the gap.
    if (space < 0 || space == text.length() - 1)
    {
        drawTextLine(g, { { space < 0 ? text : text.substring(0, space), numberFont, colour } }, box, justification);
        return;
    }
    // The number and the small unit share one baseline.
    drawTextLine(g,
                 { { text.substring(0, space), numberFont, colour },
                   { " " + text.substring(space + 1), faceFont(fontHeight::small, false), palette::textGrey } },
                 box, justification);
}
} // namespace vesk::face
