#pragma once
// The display window: the readout view (ratio, envelope sketch, attack, release, makeup, mix) or
// the setup row (secondary values and switches), and the chips along its top. Layout units.

#include "face/FaceStyle.h"

namespace vesk
{
class CompPanel;
struct ReadoutNotice;
}

namespace vesk::face
{
/** A ratio readout as shown: ".0:" becomes ":" ("4.0:1" shows "4:1"). */
juce::String ratioDisplayText(const juce::String& readout);

/** 22.44 for texts shorter than five characters, else 17.765. */
float ratioFontHeight(const juce::String& shownText) noexcept;

/** The readout view or the setup row, then the chips. */
void drawDisplay(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);

void drawReadoutView(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);
void drawSetupRow(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);
/** A notice in the readout strip: its caption like the strip's names, its value like its values. */
void drawNotice(juce::Graphics& g, const ReadoutNotice& notice);
void drawChips(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);
} // namespace vesk::face
