// The panel's paint: cache size and rebuild rules, the ratio cap, presets, disabled release
// lamps, lit buttons and the meter-only repaint, all measured on rendered pixels.

#include "FaceTestSupport.h"

#include "face/FacePrimitives.h"
#include "face/FaceStyle.h"
#include "face/MainFace.h"

namespace
{
using namespace vesk::face;
using vesk::testing::Canvas;
using vesk::testing::colourDistance;
using juce::Colour;
namespace layout = vesk::layout;

using vesk::testing::pixelsPerUnit;

/** The panel at width 1072 painted at 4 physical pixels per unit; canvases are regions in layout units. */
class MainFace : public vesk::testing::FacePanelTest
{
protected:
    void SetUp() override
    {
        panel.setSize(1072, 272);
        panel.resizeSettleTicks = 0;
    }

    Canvas render(juce::Rectangle<float> layoutRegion, float scale = pixelsPerUnit)
    {
        Canvas canvas(layoutRegion, scale);
        canvas.draw([&](juce::Graphics& g) {
            // Component pixels to layout units: the inverse of the panel's (+20, -14) shift.
            g.addTransform(juce::AffineTransform::translation(-layout::originX, -layout::originY));
            paintPanel(g, panel);
        });
        return canvas;
    }
};

TEST_F(MainFace, CacheIsSizedAtThePhysicalResolutionAndAZeroSizedPanelStillGetsOnePixel)
{
    render({ 0, 0, 10, 10 }, 2.0f);
    EXPECT_EQ(panel.backgroundCache.getWidth(), 2144);
    EXPECT_EQ(panel.backgroundCache.getHeight(), 544);

    panel.setSize(0, 0);
    juce::Image image(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(image);
    paintPanel(g, panel);
    EXPECT_EQ(panel.backgroundCache.getWidth(), 1);
    EXPECT_EQ(panel.backgroundCache.getHeight(), 1);
}

TEST(CacheRule, RebuildsOnAspectAtOnceAndOnSizeOnlyOnceTheResizeSettled)
{
    struct Case
    {
        int cacheW, cacheH, wantedW, wantedH, settleTicks;
        bool rebuild;
    };
    for (const auto& c : { Case { 0, 0, 1072, 272, 3, true },        // no cache yet
                           Case { 1072, 272, 1072, 272, 0, false },  // same size
                           Case { 1072, 272, 1200, 304, 3, false },  // same aspect, settling: stretched
                           Case { 1072, 272, 1200, 304, 0, true },   // settled
                           Case { 1072, 272, 1072, 452, 3, true },   // drawer aspect: at once
                           Case { 1072, 272, 1072, 294, 3, true },   // aspect drifts by 0.0205
                           Case { 1072, 272, 1072, 293, 3, false } }) // by 0.0196
        EXPECT_EQ(cacheNeedsRebuild(c.cacheW, c.cacheH, c.wantedW, c.wantedH, c.settleTicks), c.rebuild)
            << c.cacheW << "x" << c.cacheH << " -> " << c.wantedW << "x" << c.wantedH << " settle " << c.settleTicks;
}

TEST_F(MainFace, DrawerChangeRebuildsTheCacheWithItsWindowAndASettlingResizeStretchesIt)
{
    render({ 0, 0, 10, 10 }, 1.0f);
    const auto closed = panel.backgroundCache;
    panel.resizeSettleTicks = 3;
    panel.setSize(1100, 279); // same aspect within 0.02
    render({ 0, 0, 10, 10 }, 1.0f);
    EXPECT_TRUE(panel.backgroundCache == closed) << "a settling resize keeps (stretches) the cache";

    panel.setDrawerState(true, 0);
    panel.setSize(1072, 452);
    const auto canvas = render({ 52, 300, 928, 152 }, 1.0f);
    EXPECT_EQ(panel.backgroundCache.getHeight(), 452);
    // The drawer window is dark where the closed face had nothing.
    EXPECT_LT(Canvas::brightness(canvas.at(200.0f, 440.0f)), 0x20);
}

TEST_F(MainFace, RatioCapFollowsTheRatioLogarithmicallyBetweenPresetsAndStopsAt588)
{
    struct Case
    {
        float ratio;
        float x;
    };
    for (const auto& c : { Case { 1.0f, 500.0f }, Case { 0.5f, 500.0f }, Case { 2.0f, 504.0f },
                           Case { 3.0f, 504.0f + 16.8f * std::log(1.5f) / std::log(2.0f) }, Case { 4.0f, 520.8f },
                           Case { 100.0f, 588.0f }, Case { 150.0f, 588.0f } })
    {
        panel.ratioValue = c.ratio;
        EXPECT_NEAR(ratioCapX(c.ratio), c.x, 1.0e-3f) << c.ratio;
        // The cap's index line is the only near-white ink at this height.
        const auto canvas = render({ 480, 186, 130, 6 });
        const auto line = canvas.columnsWhere(190.0f, [](Colour p) { return p.getRed() > 0xe8 && p.getBlue() > 0xd8; });
        ASSERT_FALSE(line.empty()) << c.ratio;
        EXPECT_NEAR((line.front() + line.back()) * 0.5f, c.x, 0.2f) << "ratio " << c.ratio;
    }
}

// Pointers read back from the painted face: the mean angle of pointer-white pixels on a circle
// between the pointer's ends. The threshold knob sweeps 240 degrees, the small knobs 270.
TEST_F(MainFace, KnobPointersSweepTheirOwnArcsFromZeroToOne)
{
    struct Case
    {
        size_t knob; // index into layout::roundKnobs
        float radius; // between the pointer's ends, clear of the lamps
        float halfSweep;
    };
    const auto pointerWhite = [](Colour p) { return Canvas::brightness(p) > 0xc0 && p.getSaturation() < 0.1f; };
    for (const auto& c : { Case { 0, 35.0f, 120.0f }, Case { 1, 0.6f * layout::roundKnobs[1].radius, 135.0f } })
    {
        const auto& knob = layout::roundKnobs[c.knob];
        const juce::Point<float> centre { knob.centreX, knob.centreY };
        for (float value : { 0.0f, 0.5f, 1.0f })
        {
            panel.knobs[static_cast<size_t>(knob.slot)].value = value;
            const auto canvas = render({ centre.x - c.radius - 4, centre.y - c.radius - 4, 2 * c.radius + 8, 2 * c.radius + 8 });
            EXPECT_NEAR(vesk::testing::inkAngleOnCircle(canvas, centre, c.radius, -180.0f, 180.0f, pointerWhite),
                        (2.0f * value - 1.0f) * c.halfSweep, 1.0f)
                << "knob slot " << knob.slot << " at " << value;
        }
    }
}

TEST_F(MainFace, OnlyThePresetWithinFiveHundredthsOfTheRatioIsDark)
{
    struct Case
    {
        float ratio;
        int darkPreset; // -1: none
    };
    for (const auto& c : { Case { 4.0f, 1 }, Case { 4.03f, 1 }, Case { 4.06f, -1 }, Case { 2.0f, 0 }, Case { 99.96f, 5 },
                           Case { 7.0f, -1 } })
    {
        panel.ratioValue = c.ratio;
        const auto canvas = render({ 495, 166, 120, 11 });
        for (int i = 0; i < layout::ratioPresetCount; ++i)
        {
            const float x = layout::ratioPresetFirstX + layout::ratioPresetPitch * static_cast<float>(i);
            // Engraved grey at 0.75 over the plate never gets darker than about 0x70.
            const bool dark = canvas.minBrightness({ x - 6.0f, 168.0f, 12.0f, 7.0f }) < 0x40;
            EXPECT_EQ(dark, i == c.darkPreset) << "ratio " << c.ratio << " preset " << i;
        }
    }
}

TEST_F(MainFace, AutoReleaseDimsTheReleaseLampsAndPointerButNotItsBody)
{
    const auto& release = layout::roundKnobs[2];
    ASSERT_EQ(release.slot, 3);
    const juce::Point<float> c { release.centreX, release.centreY };
    const float r = release.radius;
    panel.knobs[3].value = 0.5f; // pointer straight up, first half of the lamps lit
    const auto pointer = pointOnCircle(c, 0.6f * r, 0.0f);
    const auto unlitLamp = pointOnCircle(c, r + 6.5f, 135.0f);
    const auto body = juce::Point<float>(c.x, c.y + 0.6f * r);

    panel.knobs[3].readout = "120 ms";
    const auto normal = render({ c.x - 40, c.y - 40, 80, 80 });
    panel.knobs[3].readout = "AUTO";
    const auto automatic = render({ c.x - 40, c.y - 40, 80, 80 });

    const int knobFace = Canvas::brightness(normal.at(pointer.x + 4.0f, pointer.y));
    EXPECT_NEAR(Canvas::brightness(normal.at(pointer.x, pointer.y)), 0xf4, 3);
    EXPECT_NEAR(Canvas::brightness(automatic.at(pointer.x, pointer.y)), 0.35f * 0xf4 + 0.65f * knobFace, 6);
    EXPECT_LT(Canvas::brightness(normal.at(unlitLamp.x, unlitLamp.y)), 0x20);
    EXPECT_GT(Canvas::brightness(automatic.at(unlitLamp.x, unlitLamp.y)), 0x60);
    EXPECT_EQ(normal.at(body.x, body.y), automatic.at(body.x, body.y));
}

TEST_F(MainFace, PushButtonsLightFromTheirFlagsAndAConnectedKeyOverridesAutoMakeup)
{
    auto lit = [&](const layout::Rect& slot) {
        const auto canvas = render(slot.toJuce());
        // A lit button is bright and saturated between its text and its edge.
        const auto p = canvas.at(slot.x + 8.0f, slot.y + 6.0f);
        return p.getSaturation() > 0.4f && Canvas::brightness(p) > 0xa0;
    };
    struct Case
    {
        bool autoMakeup, extKey, connected, duck, active, autoRelease;
        bool makeupLit, sidechainLit, bypassLit, releaseLit;
    };
    for (const auto& c : { Case { false, false, false, false, true, false, false, false, false, false },
                           Case { true, false, false, false, true, true, true, false, false, true },
                           Case { true, true, true, false, true, false, false, true, false, false },
                           Case { true, true, false, false, false, false, true, false, true, false },
                           Case { false, false, false, true, true, false, false, true, false, false } })
    {
        panel.autoMakeup = c.autoMakeup;
        panel.extKey = c.extKey;
        panel.sidechainConnected = c.connected;
        panel.duckOn = c.duck;
        panel.active = c.active;
        panel.autoRelease = c.autoRelease;
        EXPECT_EQ(lit(layout::makeupAutoButton), c.makeupLit);
        EXPECT_EQ(lit(layout::sidechainButton), c.sidechainLit);
        EXPECT_EQ(lit(layout::bypassButton), c.bypassLit);
        EXPECT_EQ(lit(layout::releaseAutoButton), c.releaseLit);
    }
}

// A meter repaint draws over the old picture only inside its clip, and what it draws there is
// what a full paint of the new state draws.
TEST_F(MainFace, MeterOnlyRepaintMatchesAFullPaintInsideAndChangesNothingOutside)
{
    const float k = 2.0f;
    juce::Image before(juce::Image::ARGB, 2144, 544, true);
    auto paintInto = [&](juce::Image& image, std::optional<juce::Rectangle<int>> clip) {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(k));
        if (clip)
            g.reduceClipRegion(*clip);
        paintPanel(g, panel);
    };
    paintInto(before, std::nullopt);

    panel.grPeak = panel.grSlow = 9.0f;
    for (auto& m : panel.meters)
        m.level = m.peak = -4.0f;
    panel.knobs[0].value = 0.2f; // outside the meter: must not show up
    panel.ratioValue = 20.0f;

    auto repainted = before.createCopy();
    const auto meterPixels = panel.layoutRectToPixels(layout::meterArea);
    paintInto(repainted, meterPixels);
    juce::Image full(juce::Image::ARGB, 2144, 544, true);
    paintInto(full, std::nullopt);

    const auto clipPhysical = (meterPixels.toFloat() * k).getSmallestIntegerContainer();
    int changedOutside = 0, differentInside = 0, changedInside = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
        {
            const bool inside = clipPhysical.contains(x, y);
            const auto p = repainted.getPixelAt(x, y);
            if (! inside)
                changedOutside += p != before.getPixelAt(x, y) ? 1 : 0;
            else
            {
                differentInside += colourDistance(p, full.getPixelAt(x, y)) > 1 ? 1 : 0;
                changedInside += p != before.getPixelAt(x, y) ? 1 : 0;
            }
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(differentInside, 0);
    EXPECT_GT(changedInside, 1000);
}

// Every area the panel repaints on its own, alone or together with others, and strips cut
// across the face show exactly what a full paint of the new state shows there. At scale 1 the clip region is tested exactly, so a
// live item whose extent is set too small would be left stale.
TEST_F(MainFace, PartialRepaintsShowTheNewStateLikeAFullPaint)
{
    panel.setDrawerState(true, 0);
    panel.setSize(1072, 452);
    auto paint = [&](juce::Image& image, const juce::RectangleList<int>* clip) {
        juce::Graphics g(image);
        if (clip != nullptr)
            g.getInternalContext().clipToRectangleList(*clip);
        paintPanel(g, panel);
    };
    auto changeEverything = [&](bool second) {
        for (auto& knob : panel.knobs)
            knob.value = second ? 0.9f : 0.1f;
        panel.knobs[1].readout = second ? "20.0:1" : "2.0:1";
        panel.knobs[5].readout = second ? "+6.0 dB" : "-3.0 dB";
        panel.ratioValue = second ? 20.0f : 2.0f;
        panel.autoRelease = panel.autoMakeup = panel.duckOn = second;
        panel.active = ! second;
        panel.grPeak = panel.grSlow = second ? 12.0f : 1.0f;
        for (auto& m : panel.meters)
            m.level = m.peak = second ? -2.0f : -40.0f;
        panel.keyHistory.fill(second ? -5.0f : -50.0f);
        panel.keyHeldDb = second ? -5.0f : -50.0f;
        panel.modeName = second ? "VARI-MU" : "FET";
    };

    const std::vector<std::vector<layout::Rect>> repaints {
        { layout::meterArea }, { layout::displayArea }, { layout::readoutStrip }, { layout::ratioPresetStrip },
        { layout::releaseAutoButton }, { layout::makeupAutoButton }, { layout::sidechainButton }, { layout::bypassButton },
        { layout::modeStrip }, { layout::drawerGraphRepaint }, { layout::keyReadoutArea }, { layout::drawerLeft },
        { layout::meterArea, layout::drawerGraphRepaint }, { layout::meterArea, layout::keyReadoutArea, layout::drawerGraphRepaint },
        // Thin strips such as a window uncovered by another: they cut through items off their centres.
        { { 0, 226, 1072, 3 } }, { { 0, 102, 1072, 3 } }, { { 0, 262, 1072, 4 } }, { { 644, 20, 4, 430 } },
        { { 836, 20, 3, 430 } }, { { 400, 20, 3, 430 } },
    };
    for (const auto& areas : repaints)
    {
        changeEverything(false);
        juce::Image stale(juce::Image::ARGB, 1072, 452, true);
        paint(stale, nullptr);
        changeEverything(true);
        juce::Image full(juce::Image::ARGB, 1072, 452, true);
        paint(full, nullptr);

        juce::RectangleList<int> clip;
        for (const auto& area : areas)
            clip.add(panel.layoutRectToPixels(area));
        auto partial = stale.createCopy();
        paint(partial, &clip);

        int wrong = 0;
        for (int y = 0; y < 452; ++y)
            for (int x = 0; x < 1072; ++x)
                if (clip.containsPoint({ x, y }))
                    // Gradients may round a level or two differently under a narrow clip.
                    wrong += colourDistance(partial.getPixelAt(x, y), full.getPixelAt(x, y)) > 3 ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "repaint of " << areas.size() << " area(s) starting at " << areas.front().x << ", " << areas.front().y;
    }
}
// The paint hands its clip to the panel in canvas units: a paint that covered the drawer graph
// settles its mark, one that did not asks for the graph again.
TEST_F(MainFace, PaintSettlesTheDrawerMarksItCoveredAndAsksAgainForTheOthers)
{
    for (int width : { 1072, 2144 })
    {
        panel.setDrawerState(true, 0);
        panel.setSize(width, juce::roundToInt(static_cast<float>(width) * 452.0f / 1072.0f));
        std::vector<vesk::RepaintRequest> requests;
        panel.onRepaintRequest = [&](const vesk::RepaintRequest& r) { requests.push_back(r); };
        auto paintWithClip = [&](std::optional<juce::Rectangle<int>> clip) {
            juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
            juce::Graphics g(image);
            if (clip)
                g.reduceClipRegion(*clip);
            paintPanel(g, panel);
        };

        panel.graphDirty = true;
        paintWithClip(panel.layoutRectToPixels(layout::drawerGraphRepaint));
        EXPECT_FALSE(panel.graphDirty);
        EXPECT_TRUE(requests.empty()) << "width " << width;

        panel.graphDirty = true;
        paintWithClip(panel.layoutRectToPixels(layout::meterArea));
        EXPECT_FALSE(panel.graphDirty);
        ASSERT_EQ(requests.size(), 1u) << "width " << width;
        EXPECT_EQ(requests[0].area, layout::drawerGraphRepaint);
        panel.onRepaintRequest = nullptr;
    }
}
} // namespace
