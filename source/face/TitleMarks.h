#pragma once
// The marks beside the title: which of the A/B settings is live, and the name of a loaded preset
// while its setting is unchanged (CompPanel::titleMarks). Part of the live layer.

#include "face/FaceStyle.h"

#include <juce_graphics/juce_graphics.h>

namespace vesk
{
class CompPanel;
}

namespace vesk::face
{
/** Draws the marks in layout units; nothing when there are none. */
void drawTitleMarks(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);

/** `text` as it fits into `width` in `font`: whole, or cut with an ellipsis. */
juce::String fittedText(const juce::String& text, const juce::Font& font, float width);
} // namespace vesk::face
