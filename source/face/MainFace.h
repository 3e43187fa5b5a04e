#pragma once
// The panel's paint: a cached static layer (plate, screws, vents, windows, scales, captions, the
// large knob) blitted from an image at the device's pixel resolution, then the live layer (values,
// pointers, lamps, buttons, meters, display, drawer) drawn over it inside the clip.

#include <juce_graphics/juce_graphics.h>

namespace vesk
{
class CompPanel;
}

namespace vesk::face
{
/** Paints the whole panel; rebuilds the panel's background cache when needed and settles its
    dirty regions afterwards. */
void paintPanel(juce::Graphics& g, CompPanel& panel);

/** The static layer in canvas units of the 1072-unit design (cache contents). */
void drawStaticLayer(juce::Graphics& g, bool drawerOpen);

/** The live layer in canvas units; clip is the painted area in canvas units and panelWidth the
    panel's width in pixels (it sets the meter-only margin). */
void drawDynamicLayer(juce::Graphics& g, const CompPanel& panel, float panelWidth);

/** Whether a cache of cacheW × cacheH must be rebuilt for a wanted size while the resize settles
    for settleTicks more ticks. */
bool cacheNeedsRebuild(int cacheW, int cacheH, int wantedW, int wantedH, int settleTicks) noexcept;

/** Layout x of the ratio cap's centre for a ratio. */
float ratioCapX(float ratio) noexcept;

/** Margin around the meter window inside which a repaint counts as meter-only. */
float meterOnlyMargin(float panelWidth) noexcept;
} // namespace vesk::face
