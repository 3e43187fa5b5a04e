#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vesk::face
{
// The face uses one family in two weights. It is compiled into the binary (Liberation Sans,
// metric-compatible with Arial) so that text measures and draws the same on every machine.

/** Font of the given height (already scaled by sizeScale) with an extra kerning factor. */
juce::Font faceFont(float height, bool bold, float extraKerning = 0.0f);

/** Advance width of the text in the font, in the font's units (layout units on the face). */
float textWidth(const juce::Font& font, const juce::String& text);
} // namespace vesk::face
