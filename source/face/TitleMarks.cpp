/*
 * Paints the A/B slot window and the preset name from the panel's titleMarks, which it only reads.
 * The two marks are independent, so either can show without the other. The name is cut to its box
 * with the same font that draws it.
 */
#include "face/TitleMarks.h"

#include "editor/CompPanel.h"

namespace vesk::face
{
namespace
{
constexpr float slotMarkCorner = 3.0f;
const juce::String ellipsis = juce::String::fromUTF8(ellipsisUtf8);

/** A small recessed window, lit like the display: the letter of the live slot in the accent. */
void drawSlotMark(juce::Graphics& g, bool slotB, const FaceColours& colours)
{
    const auto box = layout::titleSlotMark.toJuce();
    g.setColour(juce::Colours::white.withAlpha(0.45f));
    // The pale copy sits 0.8 units lower and goes down first, so the window covers all but a light
    // lip along its bottom edge.
    g.fillRoundedRectangle(box.translated(0.0f, 0.8f), slotMarkCorner);
    g.setColour(palette::windowTop);
    g.fillRoundedRectangle(box, slotMarkCorner);
    g.setColour(palette::darkRule);
    g.fillRect(box.getCentreX() - 0.3f, box.getY() + 2.5f, 0.6f, box.getHeight() - 5.0f);

    const auto font = chipFont();
    // Quarter points are the centres of the two halves: 10 and 30 in a box 40 wide.
    const float quarter = box.getWidth() * 0.25f;
    drawTextAt(g, "A", box.getX() + quarter, box.getCentreY(), font, slotB ? palette::textGrey : colours.accent,
               juce::Justification::centred);
    drawTextAt(g, "B", box.getRight() - quarter, box.getCentreY(), font, slotB ? colours.accent : palette::textGrey,
               juce::Justification::centred);
}
} // namespace

juce::String fittedText(const juce::String& text, const juce::Font& font, float width)
{
    if (textWidth(font, text) <= width)
        return text;
    auto cut = text;
    // Measures exactly what is returned: "Drum " is tried as "Drum" plus the ellipsis, with no
    // gap. If no character fits, the ellipsis alone remains, even when wider than the width.
    while (cut.isNotEmpty() && textWidth(font, cut.trimEnd() + ellipsis) > width)
        cut = cut.dropLastCharacters(1);
    return cut.trimEnd() + ellipsis;
}

void drawTitleMarks(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const auto& marks = panel.titleMarks;
    if (marks.showSlots)
        drawSlotMark(g, marks.slotB, colours);
    if (marks.presetName.isEmpty())
        return;
    // On the title's baseline: an empty run in the title's font sets the line's height.
    const auto nameFont = faceFont(fontHeight::small, false, kerning::caption);
    const auto& box = layout::titleNameMark;
    drawTextLine(g,
                 { { {}, faceFont(fontHeight::title, true, kerning::title), palette::engraveDark },
                   { fittedText(marks.presetName, nameFont, box.w), nameFont, palette::engraveDark } },
                 { box.x, layout::titleBox.y, box.w, layout::titleBox.h }, juce::Justification::centredLeft);
}
} // namespace vesk::face
