#pragma once
// The panel's paint: a cached static layer (plate, screws, vents, windows, scales, captions, the
// large knob) blitted from an image at the device's pixel resolution, then the live layer (values,
// pointers, lamps, buttons, meters, display, drawer) drawn over it inside the clip.

#include <juce_graphics/juce_graphics.h>

#include <array>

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

/** Which groups of live items the paint's clip region reaches. A repaint of several areas arrives
    as one clip whose bounds span the face; testing each group against the region itself spares
    drawing what the region leaves out. */
struct FaceReach
{
    bool meter = true;
    bool drawerControls = true;
    bool drawerGraph = true;
    bool modeStrip = true;
    bool threshold = true;
    bool display = true;
    bool ratio = true;
    bool knobValues = true;
    std::array<bool, 4> smallKnobs { true, true, true, true };
    std::array<bool, 4> buttons { true, true, true, true }; // release AUTO, makeup AUTO, SIDECHAIN, BYPASS
};

/** The groups a paint reaches: tested in pixels against the context's clip region. */
FaceReach faceReach(juce::Graphics& g, const CompPanel& panel);

/** The live layer in canvas units; panelWidth is the panel's width in pixels (it sets the
    meter-only margin). */
void drawDynamicLayer(juce::Graphics& g, const CompPanel& panel, float panelWidth, const FaceReach& reach = {});

/** Whether a cache of cacheW × cacheH must be rebuilt for a wanted size while the resize settles
    for settleTicks more ticks. */
bool cacheNeedsRebuild(int cacheW, int cacheH, int wantedW, int wantedH, int settleTicks) noexcept;

/** Layout x of the ratio cap's centre for a ratio. */
float ratioCapX(float ratio) noexcept;

/** Layout x where the value beside a knob caption starts (RATIO, ATTACK, RELEASE, MAKEUP, MIX);
    NaN for a slot without a caption on the plate. */
float captionValueX(int slot);

/** Margin around the meter window inside which a repaint counts as meter-only. */
float meterOnlyMargin(float panelWidth) noexcept;
} // namespace vesk::face
