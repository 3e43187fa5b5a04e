#pragma once
// The meter window: the gain-reduction meter with its needle and scale, the numeric readout and
// the input / output level bars. Layout units.

#include "editor/PanelLayout.h"
#include "face/FaceStyle.h"

namespace vesk
{
class CompPanel;
}

namespace vesk::face
{
// The meter window's geometry is the layout table's.
namespace meter = layout::meter;

/** Needle angle in degrees for a reduction in positive dB: +46 at 0 dB, -46 at 20 dB and beyond. */
float needleAngle(float reductionDb) noexcept;

/** Lit length of a level bar for a level in dBFS (0 below -60, 156 at +6 and above). */
float levelBarLength(float levelDb) noexcept;

/** Left edge of the peak marker for a peak in dBFS. */
float peakMarkerX(float peakDb) noexcept;

/** "0.0" below 0.05 dB, else "-" and the reduction with one decimal. */
juce::String gainReductionText(float reductionDb);

/** "-inf" at -99 dB and below, else the level with one decimal. */
juce::String heldLevelText(float levelDb);

/** The arc, ticks and numbers of the gain-reduction scale (static: drawn into the cache). */
void drawGainReductionScale(juce::Graphics& g);

/** The live part of the meter window: readout, heavy zone, needle, hub, 0 dBFS mark, level rows. */
void drawGainReductionMeter(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);
} // namespace vesk::face
