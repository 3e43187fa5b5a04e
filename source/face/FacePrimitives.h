#pragma once
// The face's drawing vocabulary: plate, windows, screws, vents, knobs, lamp rings, pointers,
// buttons, switches and the ratio cap. Every function draws at the current transform in layout
// units and leaves the context's clip and transform as it found them (fill and font may change).

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

namespace vesk::face
{
/** The point at angle degrees (clockwise from twelve o'clock) and radius around centre. */
juce::Point<float> pointOnCircle(juce::Point<float> centre, float radius, float angleDegrees) noexcept;

/** A blurred shadow of the path, offset and blurred by radius layout units. */
void drawDropShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

/** The light metal plate with its drop shadows and bright top / dark lower rims. */
void drawPlate(juce::Graphics& g, juce::Rectangle<float> rect, float corner);

/** The outline of a recessed window: a rectangle whose corners are arcs of radius 11 made of
    straight segments, clockwise from (left + 11, top). */
juce::Path windowPath(juce::Rectangle<float> rect);

/** A dark recessed window with a light lip below, a shadow lip above and a glint inside the top. */
void drawWindow(juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> rect);

void drawScrew(juce::Graphics& g, juce::Point<float> centre);

/** Holes on a 7.16-unit pitch: hole (row i, column j) at origin + 7.16 (j, i). */
void drawVentGrid(juce::Graphics& g, juce::Point<float> origin, int columns, int rows);

void drawKnobBody(juce::Graphics& g, juce::Point<float> centre, float radius, bool pressed);
void drawBigKnob(juce::Graphics& g, juce::Point<float> centre, float radius);

/** count dots on a ring over ±halfSweep degrees; those up to the value 0..1 are lit (the first
    always). */
void drawDotRing(juce::Graphics& g, juce::Point<float> centre, float ringRadius, int count, float value,
                 float halfSweepDegrees, float dotRadius);

/** Whether dot i of count lights at value (shared by the ring and its tests). */
bool dotLit(int i, int count, float value, float halfSweepDegrees) noexcept;

/** A pointer line from radius r1 to r2 at angle degrees, over a shadow 0.9 wider. */
void drawNeedle(juce::Graphics& g, juce::Point<float> centre, float r1, float r2, float angleDegrees, float width,
                juce::Colour colour);

/** A small pill (SETUP, drawer tabs); the caller draws its text. */
void drawPillButton(juce::Graphics& g, juce::Rectangle<float> rect, bool on, bool pressed);

/** The glass highlight of a push button, alpha at the top fading out at 0.55 of the height. */
void drawGlass(juce::Graphics& g, juce::Rectangle<float> rect, float alpha);

/** A large push button; rect is its slot shrunk by 2; blend (clamped 0..1) turns a lit button
    from orange to purple. */
void drawToggle(juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text, bool on, bool pressed,
                float blend);

/** A lit toggle at the opacity of a disabled control over its unlit body: a setting stored but
    overridden for now. */
void drawDimmedToggle(juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text, bool pressed, float blend);

/** A two-way slide switch. A rectangle too small to hold a thumb shows only its track. */
void drawSwitch(juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& leftText,
                const juce::String& rightText, bool rightSelected, float alpha, juce::Colour thumb);

/** A segmented selector; marked (−1 for none) shows in the lighter text colour. Segments too
    small to hold a fill show only the track. */
void drawSegmented(juce::Graphics& g, juce::Rectangle<float> rect, std::initializer_list<const char*> items,
                   int selected, juce::Colour lit, int marked, float alpha);

/** The ratio fader cap, 16 × 22 centred on x, spanning y 179 to 201. */
void drawRatioThumb(juce::Graphics& g, float x, bool pressed);
} // namespace vesk::face
