// The palette's derived colours, text placement and the primitives' edge cases, measured as pixels.

#include "FaceTestSupport.h"

#include "face/FacePrimitives.h"
#include "face/FaceStyle.h"

namespace
{
using namespace vesk::face;
using vesk::testing::Canvas;
using vesk::testing::colourDistance;
using juce::Colour;

// makeFaceColours takes the accent animation, the mix amount and the active flag; the meter tests
// pass the panel's extKeyAnim, knobs[6].value and active in that order. With the mix at 1 the
// tints have to reach the palette colours exactly, so these checks use equality rather than a
// tolerance.
TEST(FaceColours, MixTintRunsFromNeutralGreyToTheFinishedAccent)
{
    // At mix 0 the accent contributes nothing, so the fill tint and the line tint start from one
    // and the same grey.
    EXPECT_EQ(makeFaceColours(0.0f, 0.0f, true).mixTint, Colour(0xffc6c6ca));
    EXPECT_EQ(makeFaceColours(0.0f, 0.0f, true).mixLineTint, Colour(0xffc6c6ca));

    const auto orange = makeFaceColours(0.0f, 1.0f, true);
    EXPECT_EQ(orange.mixTint, orange.accent);
    EXPECT_EQ(orange.accent, palette::accentOrange);

    const auto purple = makeFaceColours(1.0f, 1.0f, true);
    EXPECT_EQ(purple.mixTint, purple.accent);
    EXPECT_EQ(purple.accent, palette::accentPurple);
    // On the purple side the line tint ends at lavender, not at the accent itself, which is why it
    // is a separate field from mixTint.
    EXPECT_EQ(purple.mixLineTint, palette::accentLavender);

    // Half mix sits halfway between grey and accent, channel by channel.
    const auto half = makeFaceColours(0.0f, 0.5f, true).mixTint;
    // Red is expected at (198 + 255) / 2 = 226 and blue at (202 + 46) / 2 = 124. The tolerance of
    // 1 accepts rounding in either direction.
    EXPECT_NEAR(half.getRed(), (0xc6 + 0xff) / 2, 1);
    EXPECT_NEAR(half.getBlue(), (0xca + 0x2e) / 2, 1);
}

TEST(FaceColours, AccentBlendIsTheSmoothStepOfTheAnimationClampedToItsEnds)
{
    struct Case
    {
        float anim;
        float blend;
    };
    // The expected values follow t * t * (3 - 2t): 0.25 gives 0.0625 * 2.5 = 0.15625. Inputs
    // beyond 0 and 1 take the value of the nearer end, and NaN has to come out as 0 instead of
    // spreading into the colours.
    for (const auto& c : { Case { -3.0f, 0.0f }, Case { 0.0f, 0.0f }, Case { 0.25f, 0.15625f }, Case { 0.5f, 0.5f },
                           Case { 1.0f, 1.0f }, Case { 7.0f, 1.0f }, Case { std::nanf(""), 0.0f } })
        EXPECT_FLOAT_EQ(accentBlend(c.anim), c.blend) << "animation " << c.anim;

    // The same clamp seen through makeFaceColours: an animation that overshoots to -1 or 2 must
    // give the pure palette colours, not an extrapolated mix.
    EXPECT_EQ(makeFaceColours(-1.0f, 1.0f, true).accent, palette::accentOrange);
    EXPECT_EQ(makeFaceColours(2.0f, 1.0f, true).accent, palette::accentPurple);
    EXPECT_EQ(makeFaceColours(2.0f, 1.0f, true).accentLine, palette::accentLavender);
}

TEST(FaceColours, BypassDimsTextAndLinesByTheirOwnFactors)
{
    const auto active = makeFaceColours(0.0f, 1.0f, true);
    const auto bypassed = makeFaceColours(0.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(active.dimText, 1.0f);
    EXPECT_FLOAT_EQ(active.dimLine, 1.0f);
    EXPECT_FLOAT_EQ(bypassed.dimText, 0.35f);
    EXPECT_FLOAT_EQ(bypassed.dimLine, 0.5f);
    // Bypass changes the dim factors alone. The tint stays at full strength, so code that draws
    // with it has to apply dimText or dimLine itself.
    EXPECT_EQ(bypassed.mixTint, active.mixTint);
}

// Horizontal extent of the lit pixels in a band of rows, in layout units.
juce::Range<float> inkExtent(const Canvas& canvas, float y0, float y1)
{
    // The bounds start inverted, so the first lit column sets both of them.
    float lo = 1.0e9f, hi = -1.0e9f;
    // The step is one physical pixel row, 0.25 units at a scale of 4, so no row of the band is
    // skipped.
    for (float y = y0; y <= y1; y += 1.0f / canvas.scale)
        for (float x : canvas.columnsWhere(y, [](Colour c) { return Canvas::brightness(c) > 60; }))
        {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    // If nothing was lit, juce::Range raises the end to the start and yields an empty range at
    // 1.0e9, which fails any comparison with a real position.
    return { lo, hi };
}

TEST(FaceText, AnchoredTextStartsEndsOrCentresOnItsPoint)
{
    const auto font = faceFont(fontHeight::valueField, false);
    // This is the advance width, which includes the blank space at both sides of the letters; the
    // ink itself is narrower.
    const float w = textWidth(font, "HHHH");
    struct Case
    {
        juce::Justification justification;
        float left;
    };
    // The anchor is x = 100 in each case, and left is where the advance box should then begin: at
    // the point, a full width before it, or half a width before it.
    for (const auto& c : { Case { juce::Justification::left, 100.0f }, Case { juce::Justification::right, 100.0f - w },
                           Case { juce::Justification::centred, 100.0f - w / 2 } })
    {
        Canvas canvas({ 0, 0, 200, 40 }, 4.0f);
        canvas.draw([&](juce::Graphics& g) { drawTextAt(g, "HHHH", 100.0f, 20.0f, font, juce::Colours::white, c.justification); });
        const auto ink = inkExtent(canvas, 14.0f, 26.0f);
        // "H" has side bearings of about 0.08 em on each side.
        EXPECT_NEAR(ink.getStart(), c.left + 1.1f, 0.6f);
        // The right bearing mirrors the left one, so the ink stops about 1.1 units before the end
        // of the advance box.
        EXPECT_NEAR(ink.getEnd(), c.left + w - 1.1f, 0.6f);
        // Vertically centred on y: the cap height is symmetric about 20.
        const auto rows = canvas.count({ 0, 0, 200, 20 }, [](Colour p) { return Canvas::brightness(p) > 60; });
        const auto rowsBelow = canvas.count({ 0, 20, 200, 20 }, [](Colour p) { return Canvas::brightness(p) > 60; });
        // The lit pixels above and below y = 20 may differ by 15 percent of their total: of 1000
        // lit pixels, 575 against 425 still passes.
        EXPECT_NEAR(rows, rowsBelow, 0.15 * (rows + rowsBelow));
    }
}

TEST(FaceText, ValueTextSplitsAtTheFirstSpaceAndATextWithoutOneIsAllNumber)
{
    // drawValueText is given the plain height 15, while the expected font is built with sizeScale
    // applied. Both have to agree or the expected widths below are wrong.
    const auto numberFont = faceFont(15.0f * sizeScale, false, kerning::largeNumber);
    const auto unitFont = faceFont(fontHeight::small, false);
    struct Case
    {
        const char* text;
        float expectedWidth;
    };
    // The space is measured in the unit font, together with "dB". "120ms" has no space, so its
    // "ms" counts as part of the number and is measured in the large font.
    for (const auto& c : { Case { "-inf dB", textWidth(numberFont, "-inf") + textWidth(unitFont, " dB") },
                           Case { "120ms", textWidth(numberFont, "120ms") },
                           Case { "Off", textWidth(numberFont, "Off") } })
    {
        Canvas canvas({ 0, 0, 200, 30 }, 4.0f);
        canvas.draw([&](juce::Graphics& g) {
            drawValueText(g, c.text, { 10, 6, 150, 18 }, 15.0f, juce::Colours::white, juce::Justification::centredLeft);
        });
        const auto ink = inkExtent(canvas, 0.0f, 29.0f);
        EXPECT_NEAR(ink.getStart(), 10.0f, 1.5f) << c.text;
        // The end tolerance is wider than a pixel because the widths are advances and the last
        // glyph's ink stops short of its advance.
        EXPECT_NEAR(ink.getEnd(), 10.0f + c.expectedWidth, 1.8f) << c.text;
    }
    // The unit is small and grey: the "dB" pixels are never white.
    Canvas canvas({ 0, 0, 200, 30 }, 4.0f);
    canvas.draw([](juce::Graphics& g) {
        drawValueText(g, "-inf dB", { 10, 6, 150, 18 }, 15.0f, juce::Colours::white, juce::Justification::centredLeft);
    });
    // The x where "dB" begins: the left edge of the box, then the number, then the space in the
    // unit's font.
    const float unitStart = 10.0f + textWidth(numberFont, "-inf") + textWidth(unitFont, " ");
    EXPECT_LE(canvas.maxBrightness({ unitStart, 0, 30, 30 }), palette::textGrey.getBlue() + 2);
    // The third value is a width, so this rectangle ends at 10 + unitStart - 12, two units before
    // the unit begins. The number has to be nearly white there.
    EXPECT_GT(canvas.maxBrightness({ 10, 0, unitStart - 12, 30 }), 240);

    // Number and unit sit on one baseline ("-inf" and "dB" have no descenders).
    auto inkBottom = [&](float x0, float x1) {
        // Rows are scanned downwards and each lit one overwrites the result, so the lowest lit row
        // remains. With no ink the result stays 0.
        float bottom = 0.0f;
        for (float y = 0.0f; y < 30.0f; y += 0.25f)
            if (canvas.count({ x0, y, x1 - x0, 0.25f }, [](Colour p) { return Canvas::brightness(p) > 60; }) > 0)
                bottom = y;
        return bottom;
    };
    // The number's range stops 4 units before the unit so that neither measurement picks up ink of
    // the other.
    EXPECT_NEAR(inkBottom(unitStart, unitStart + 20.0f), inkBottom(10.0f, unitStart - 4.0f), 0.5f);
}

TEST(FacePrimitives, DotRingLightsTheFirstDotAtZeroAndEveryDotAtOne)
{
    constexpr int count = 25;
    constexpr float halfSweep = 120.0f;
    const juce::Point<float> centre { 100, 100 };
    for (float value : { 0.0f, 0.5f, 1.0f })
    {
        // The mid-grey background is neither lit nor dark by the limits below, so a dot that was
        // not drawn at all fails too.
        Canvas canvas({ 0, 0, 200, 200 }, 4.0f, Colour(0xff808080));
        canvas.draw([&](juce::Graphics& g) { drawDotRing(g, centre, 65.0f, count, value, halfSweep, 1.782f); });
        int lit = 0;
        for (int i = 0; i < count; ++i)
        {
            // The same spacing as the ring: 25 dots over 240 degrees stand 10 degrees apart, with
            // dot 0 at -120, dot 12 at 0 and dot 24 at 120.
            const float theta = static_cast<float>(i) * 2.0f * halfSweep / (count - 1) - halfSweep;
            const auto p = pointOnCircle(centre, 65.0f, theta);
            const int b = Canvas::brightness(canvas.at(p.x, p.y));
            const bool isLit = b > 0xf0;
            EXPECT_TRUE(isLit || b < 0x20) << "dot " << i << " is neither lit nor a dark hole: " << b;
            // The last lit index is the rounded value * 24. A value of 0.5 gives 12, so dots 0 to
            // 12 are lit, 13 in all; a value of 0 still lights dot 0.
            EXPECT_EQ(isLit, i <= juce::roundToInt(value * (count - 1))) << "value " << value << " dot " << i;
            lit += isLit ? 1 : 0;
        }
        EXPECT_EQ(lit, value == 0.0f ? 1 : (value == 1.0f ? count : 13));
    }
}

TEST(FacePrimitives, SwitchAndSegmentsNarrowerThanTheirInsetDrawOnlyTheTrack)
{
    const juce::Rectangle<float> narrow { 20, 10, 1.5f, 16 };
    const juce::Rectangle<float> wide { 20, 10, 70, 16 };
    using Draw = std::function<void(juce::Graphics&, juce::Rectangle<float>)>;
    // The wrappers give both primitives one signature, so the same comparison runs on each of
    // them.
    const Draw primitives[] {
        [](juce::Graphics& g, juce::Rectangle<float> r) { drawSwitch(g, r, "OFF", "ON", true, 1.0f, Colour(0xfff2f2f2)); },
        [](juce::Graphics& g, juce::Rectangle<float> r) {
            drawSegmented(g, r, { "OFF", "1/8" }, 0, Colour(0xfff2f2f2), 1, 1.0f);
        },
    };
    // Paints the reference picture: the bare track with fully rounded ends, on the same canvas
    // size, scale and background as the primitive, so that images can be compared pixel by pixel.
    auto trackOnly = [](juce::Rectangle<float> r) {
        Canvas canvas({ 0, 0, 120, 40 }, 4.0f, Colour(0xff808080));
        canvas.draw([&](juce::Graphics& g) {
            g.setColour(Colour(0xff1e1e22));
            g.fillRoundedRectangle(r, r.getHeight() * 0.5f);
        });
        return canvas;
    };
    for (const auto& draw : primitives)
    {
        // The wide rectangle is the control: there the thumb and labels must show up as
        // differences, which proves that the comparison can detect them.
        for (const auto& [rect, expectTrackOnly] : { std::pair { narrow, true }, std::pair { wide, false } })
        {
            Canvas drawn({ 0, 0, 120, 40 }, 4.0f, Colour(0xff808080));
            drawn.draw([&](juce::Graphics& g) { draw(g, rect); });
            const auto reference = trackOnly(rect);
            int differing = 0;
            for (int y = 0; y < drawn.image.getHeight(); ++y)
                for (int x = 0; x < drawn.image.getWidth(); ++x)
                    differing += drawn.image.getPixelAt(x, y) != reference.image.getPixelAt(x, y) ? 1 : 0;
            // The narrow case requires zero differing pixels and the wide one at least one.
            EXPECT_EQ(differing == 0, expectTrackOnly) << "width " << rect.getWidth() << ", " << differing << " pixels differ";
        }
    }
}

TEST(FacePrimitives, ToggleBlendOutsideItsRangeDrawsThePureVariants)
{
    // Samples the toggle at its horizontal centre, one unit below the middle of its 10 to 30
    // height.
    auto litCentre = [](float blend) {
        Canvas canvas({ 0, 0, 80, 40 }, 4.0f);
        canvas.draw([&](juce::Graphics& g) { drawToggle(g, { 10, 10, 50, 20 }, "", true, false, blend); });
        return canvas.at(35.0f, 21.0f);
    };
    EXPECT_EQ(litCentre(-2.0f), litCentre(0.0f));
    EXPECT_EQ(litCentre(5.0f), litCentre(1.0f));
    // The equalities above would also hold if blend were ignored, so these two lines check that
    // the ends really have different hues.
    EXPECT_GT(litCentre(0.0f).getRed(), litCentre(0.0f).getBlue() + 40);  // orange
    EXPECT_GT(litCentre(1.0f).getBlue(), litCentre(1.0f).getGreen() + 10); // purple
}

// Every primitive leaves the clip and transform as it found them: the clip bounds in user space
// move with either.
TEST(FacePrimitives, EachPrimitiveLeavesClipAndTransformAsItFoundThem)
{
    using Draw = std::function<void(juce::Graphics&)>;
    // The name is used only in failure messages. A new primitive has to be added here by hand to
    // be covered.
    const std::pair<const char*, Draw> primitives[] {
        { "plate", [](juce::Graphics& g) { drawPlate(g, { 10, 10, 300, 120 }, 4.0f); } },
        { "window", [](juce::Graphics& g) { drawWindow(g, windowPath({ 20, 20, 100, 80 }), { 20, 20, 100, 80 }); } },
        { "screw", [](juce::Graphics& g) { drawScrew(g, { 30, 18 }); } },
        { "vents", [](juce::Graphics& g) { drawVentGrid(g, { 20, 40 }, 4, 3); } },
        { "knob", [](juce::Graphics& g) { drawKnobBody(g, { 60, 60 }, 20.0f, true); } },
        { "big knob", [](juce::Graphics& g) { drawBigKnob(g, { 100, 80 }, 54.0f); } },
        { "dot ring", [](juce::Graphics& g) { drawDotRing(g, { 100, 80 }, 60.0f, 15, 0.3f, 135.0f, 1.15f); } },
        { "needle", [](juce::Graphics& g) { drawNeedle(g, { 100, 80 }, 10.0f, 40.0f, 30.0f, 1.5f, juce::Colours::white); } },
        { "pill", [](juce::Graphics& g) { drawPillButton(g, { 20, 20, 57, 18 }, false, true); } },
        { "glass", [](juce::Graphics& g) { drawGlass(g, { 20, 20, 50, 20 }, 0.3f); } },
        { "toggle lit", [](juce::Graphics& g) { drawToggle(g, { 20, 20, 50, 20 }, "AUTO", true, true, 0.5f); } },
        { "toggle", [](juce::Graphics& g) { drawToggle(g, { 20, 20, 50, 20 }, "AUTO", false, false, 0.0f); } },
        { "switch", [](juce::Graphics& g) { drawSwitch(g, { 20, 20, 70, 16 }, "A", "B", false, 0.6f, juce::Colours::white); } },
        { "segments", [](juce::Graphics& g) { drawSegmented(g, { 20, 20, 130, 16 }, { "a", "b", "c" }, 1, juce::Colours::white, 2, 1.0f); } },
        { "ratio cap", [](juce::Graphics& g) { drawRatioThumb(g, 120.0f, true); } },
        { "text", [](juce::Graphics& g) { drawTextAt(g, "X", 50, 50, faceFont(10.0f, true), juce::Colours::white, juce::Justification::right); } },
        { "value", [](juce::Graphics& g) { drawValueText(g, "1 dB", { 20, 20, 80, 20 }, 15.0f, juce::Colours::white, juce::Justification::centred); } },
    };
    for (const auto& [name, draw] : primitives)
    {
        // A fresh canvas for each primitive keeps one that leaks state from affecting the next.
        Canvas canvas({ 0, 0, 400, 200 }, 2.0f);
        canvas.draw([&](juce::Graphics& g) {
            // The clip is narrowed first, to x 15 to 265 and y 12 to 162, so a primitive that
            // resets the clip instead of restoring it is noticed as well.
            g.reduceClipRegion(juce::Rectangle<int>(15, 12, 250, 150));
            const auto before = g.getClipBounds();
            draw(g);
            EXPECT_EQ(g.getClipBounds(), before) << name;
            // A probe fill lands where the original transform puts it.
            g.setColour(Colour(0xff00ff00));
            // The probe lies inside the narrowed clip, and its centre is read back below. A
            // leftover shift or scale would move it, and a leftover smaller clip could cut it off.
            g.fillRect(240.0f, 140.0f, 10.0f, 10.0f);
        });
        EXPECT_EQ(canvas.at(245.0f, 145.0f), Colour(0xff00ff00)) << name;
    }
}
} // namespace
