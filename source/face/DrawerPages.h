#pragma once
// The drawer's live content: tabs, status line, the SIDECHAIN page (external key, SC HPF, key
// level, key-level history against the threshold) and the DUCK page (rate, depth, length, shapes
// and the picture of one duck cycle with playhead and handle). Layout units.

#include "face/FaceStyle.h"

#include <cstdint>

namespace vesk
{
class CompPanel;
}

namespace vesk::face
{
/** The width of the ramp into the next duck for a rate index 0..3 (clamped) and shape: the
    generator's fall at the tempo the face draws (duckFall::faceFall). */
float duckRampWidth(int32_t rate, int32_t shape) noexcept;

/** Length fraction 0.2..1 of a duck length knob value 0..1. */
float duckLengthFraction(float lengthValue) noexcept;

/** Gain 0..1 (0 fully ducked) of one duck cycle at phase 0..1, with the shape's recovery over
    (1 − ramp)·lengthFraction and the ramp down into the next cycle at the end. */
float duckCurveGain(int32_t shape, float phase, float lengthFraction, float ramp) noexcept;

/** The duck curve in box at depth 0..1: two segments per unit of width, at least 32, shifted
    left by the ramp so a cycle starts at the bottom of its ramp. */
juce::Path duckCurvePath(juce::Rectangle<float> box, float depth, int32_t shape, float lengthFraction, float ramp);

/** Vertical position of the threshold line in the history graph for a threshold in dB. */
float historyThresholdY(float thresholdDb) noexcept;

/** The key-level history graph (page 0). */
void drawKeyHistoryGraph(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);

/** The duck graph (page 1). */
void drawDuckGraph(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours);

/** Everything live in the drawer for a paint whose clip (layout units) is given; margin is the
    meter-only margin of the main paint. A clip inside the graph's repaint area draws only the graph;
    the flags say whether the clip region reaches the controls and the graph at all. */
void drawDrawer(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours, juce::Rectangle<float> clip,
                float margin, bool controlsReached = true, bool graphReached = true);
} // namespace vesk::face
