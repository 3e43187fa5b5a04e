// The meter window and the display read back from rendered pixels: needle angle, bar lengths,
// peak markers, bypass dimming and the readout texts.

#include "FaceTestSupport.h"

#include "face/Display.h"
#include "face/FacePrimitives.h"
#include "face/Meters.h"

#include <cmath>

namespace
{
using namespace vesk::face;
using vesk::testing::Canvas;
using vesk::testing::colourDistance;
using juce::Colour;

// The same value as the constant in vesk::testing, which the using-declarations above do not bring
// in.
constexpr float pixelsPerUnit = 4.0f;

// Each test gets a fresh panel, sets the fields it needs directly and calls render, which draws
// the state of that moment. A later change to the panel needs another render.
class MeterWindow : public vesk::testing::FacePanelTest
{
protected:
    Canvas render()
    {
        // The canvas covers meterArea itself, so pixels are read back at the same layout
        // coordinates that the drawing code uses.
        Canvas canvas(vesk::layout::meterArea.toJuce(), pixelsPerUnit);
        const auto colours = makeFaceColours(panel.extKeyAnim, panel.knobs[6].value, panel.active);
        canvas.draw([&](juce::Graphics& g) { drawGainReductionMeter(g, panel, colours); });
        return canvas;
    }

    /** The needle's angle read back as the mean angle of needle-coloured pixels on a circle of
        radius 100 around the pivot (the needle crosses it at 5 pixels' width). */
    static float measuredNeedleAngle(const Canvas& canvas, Colour needle)
    {
        double sum = 0.0, weight = 0.0;
        // The range reaches past both ends of the scale at 46 and -46 degrees. At radius 100 a
        // step of 0.05 degrees is about 0.09 units, or a third of a pixel, so no pixel on the arc
        // is missed.
        for (float a = -70.0f; a <= 70.0f; a += 0.05f)
        {
            const auto p = pointOnCircle(meter::pivot, 100.0f, a);
            const auto c = canvas.at(p.x, p.y);
            // The wide tolerance also accepts the needle's blended edge pixels; they lie on both
            // sides, so the mean stays on its axis.
            if (colourDistance(c, needle) < 60)
            {
                sum += a;
                weight += 1.0;
            }
        }
        // NaN fails EXPECT_NEAR, so a needle that is missing or has the wrong colour cannot pass
        // as an angle of 0.
        return weight > 0.0 ? static_cast<float>(sum / weight) : std::nanf("");
    }
};

TEST_F(MeterWindow, NeedleAngleFollowsTheSmoothedReductionAndStopsAtTheLeftEnd)
{
    struct Case
    {
        float reductionDb;
        float angle;
    };
    // The scale runs backwards at 4.6 degrees per dB: 0 dB rests at 46, 10 dB stands upright and
    // 20 dB reaches -46. At 25 dB the straight line would give -69, but the needle stops at -46.
    for (const auto& c : { Case { 0.0f, 46.0f }, Case { 10.0f, 0.0f }, Case { 20.0f, -46.0f }, Case { 25.0f, -46.0f } })
    {
        // The needle follows grSlow; the number in the readout follows grPeak.
        panel.grSlow = c.reductionDb;
        const auto canvas = render();
        EXPECT_NEAR(measuredNeedleAngle(canvas, palette::accentOrange), c.angle, 0.5f) << c.reductionDb << " dB";
        EXPECT_FLOAT_EQ(needleAngle(c.reductionDb), c.angle);
    }
}

TEST_F(MeterWindow, LevelBarLitLengthMapsMinus60ToPlus6OverItsTrack)
{
    struct Case
    {
        float levelDb;
        float litLength; // 0 means no fill at all
    };
    // -18 dBFS: 42/66 of 156; 0 dBFS: 60/66 of 156.
    for (const auto& c : { Case { -70.0f, 0.0f }, Case { -60.0f, 0.0f }, Case { -18.0f, 99.27f }, Case { 0.0f, 141.82f },
                           Case { 6.0f, 156.0f }, Case { 12.0f, 156.0f } })
    {
        panel.meters[0].level = c.levelDb;
        const auto canvas = render();
        // The row through the middle of the bar avoids its edges.
        const float barMiddle = meter::inputRowY + meter::leftBarOffset + meter::barHeight * 0.5f;
        const auto lit = canvas.columnsWhere(barMiddle, [](Colour p) { return Canvas::brightness(p) > 200; });
        if (c.litLength == 0.0f)
        {
            EXPECT_TRUE(lit.empty()) << c.levelDb << " dBFS lit " << lit.size() << " columns";
            // Skips the checks below, since front() and back() are undefined on an empty vector.
            continue;
        }
        ASSERT_FALSE(lit.empty()) << c.levelDb;
        EXPECT_NEAR(lit.front(), meter::barX, 0.5f);
        // The track is 156 units for 66 dB, so -18 dBFS ends 42 * 156 / 66 = 99.27 units after
        // barX. Levels above 6 stay at the full 156.
        EXPECT_NEAR(lit.back(), meter::barX + c.litLength, 0.5f) << c.levelDb << " dBFS";
    }
}

TEST_F(MeterWindow, PeakMarkerColourAndPlaceAndNoMarkerAtTheFloor)
{
    struct Case
    {
        float peakDb;
        bool shown;
        float centreX;
        Colour colour;
    };
    const Colour red(0xffff4a3c), green(0xff4fd365);
    // Places use the bar's scale, starting at x = 88: 0 dB lies at 88 + 156 * 60 / 66 = 229.82. At
    // -59 there is still no marker, although the bar's scale begins at -60. At 9 the centre stops
    // at 243, so that the marker stays inside the track's end at 244.
    for (const auto& c : { Case { -70.0f, false, 0, {} }, Case { -59.0f, false, 0, {} },
                           Case { -30.0f, true, 88.0f + 156.0f * 30.0f / 66.0f, green },
                           Case { -3.0f, true, 88.0f + 156.0f * 57.0f / 66.0f, palette::accentOrange },
                           Case { 0.0f, true, 229.82f, red }, Case { 9.0f, true, 243.0f, red } })
    {
        // A level far below the scale leaves the bar unfilled, so the marker stands alone on its
        // track.
        panel.meters[2].level = -100.0f;
        panel.meters[2].peak = c.peakDb;
        const auto canvas = render();
        const float barMiddle = meter::outputRowY + meter::leftBarOffset + meter::barHeight * 0.5f;
        // Saturation separates the coloured marker from white and grey parts of the row, whichever
        // of the three colours it has.
        const auto marker = canvas.columnsWhere(barMiddle, [](Colour p) { return p.getSaturation() > 0.4f; });
        if (! c.shown)
        {
            EXPECT_TRUE(marker.empty()) << c.peakDb;
            continue;
        }
        ASSERT_FALSE(marker.empty()) << c.peakDb;
        EXPECT_NEAR((marker.front() + marker.back()) * 0.5f, c.centreX, 0.3f) << c.peakDb;
        // The columns are pixel centres, so their span is one pixel, 0.25 units, less than the
        // marker's width; the tolerance covers that.
        EXPECT_NEAR(marker.back() - marker.front(), meter::peakMarkerWidth, 0.5f);
        EXPECT_LT(colourDistance(canvas.at(c.centreX, barMiddle), c.colour), 4) << c.peakDb;
    }
    // peakMarkerX gives the marker's left edge: 242 is one unit before the clamped centre of 243
    // checked above.
    EXPECT_FLOAT_EQ(peakMarkerX(40.0f), 242.0f);
}

TEST_F(MeterWindow, BypassDrawsTextAndBarsAt35PercentAndTheNeedleAtHalfResting)
{
    for (auto& m : panel.meters)
        m.level = 6.0f;
    // Both values are set because the readout and the needle read different fields.
    panel.grPeak = panel.grSlow = 12.0f;

    const float barMiddle = meter::inputRowY + meter::leftBarOffset + meter::barHeight * 0.5f;
    const auto readoutBox = juce::Rectangle<float>(66, 47, 30, 22);
    struct Case
    {
        bool active;
        float text;   // alpha of the white text and bars
        float needle; // alpha of the needle
        float angle;
    };
    // With 12 dB of reduction the active needle stands at 46 - 12 * 4.6 = -9.2 degrees. In bypass
    // it goes to its 0 dB rest at 46, whatever grSlow holds.
    for (const auto& c : { Case { true, 1.0f, 1.0f, needleAngle(12.0f) }, Case { false, 0.35f, 0.5f, 46.0f } })
    {
        panel.active = c.active;
        const auto canvas = render();
        // The bar is blended over its track, whose red is 0x23: at 35 percent that is 255 * 0.35 +
        // 35 * 0.65 = 112. The readout below lies on black, so it expects 89 without a second
        // term.
        EXPECT_NEAR(canvas.at(150.0f, barMiddle).getRed(), 255.0f * c.text + 0x23 * (1.0f - c.text), 3.0f);
        EXPECT_NEAR(canvas.maxBrightness(readoutBox), 255.0f * c.text, 4.0f);
        const auto tip = pointOnCircle(meter::pivot, 90.0f, c.angle);
        EXPECT_NEAR(canvas.at(tip.x, tip.y).getRed(), 255.0f * c.needle, 4.0f);
        // The search needs the colour as it appears on the dark window. Half-strength orange
        // differs from the full accent by more than the 60 that measuredNeedleAngle accepts.
        const auto needleOnBlack = juce::Colours::black.overlaidWith(palette::accentOrange.withMultipliedAlpha(c.needle));
        EXPECT_NEAR(measuredNeedleAngle(canvas, needleOnBlack), c.angle, 0.5f);
    }
}

TEST_F(MeterWindow, ReadoutNumberIsFollowedByTheUnitAlways)
{
    const auto number = faceFont(fontHeight::valueField, false, kerning::largeNumber);
    const auto unit = faceFont(fontHeight::small, false);
    // 0.04 rounds to zero and must appear without a minus sign, yet the unit still follows it.
    for (const auto& [reduction, text] : { std::pair { 0.04f, "0.0" }, std::pair { 3.46f, "-3.5" } })
    {
        panel.grPeak = reduction;
        const auto canvas = render();
        float right = 0.0f;
        for (float y = 50.0f; y < 66.0f; y += 0.25f)
            for (float x : canvas.columnsWhere(y, [](Colour p) { return Canvas::brightness(p) > 50; }))
                if (x < 180.0f)
                    right = std::max(right, x);
        // The text begins at x = 66, so its right end gives the length of number and unit
        // together. The limit of 180 above keeps ink further right out of the measurement.
        EXPECT_NEAR(right, 66.0f + textWidth(number, text) + textWidth(unit, " dB GR"), 1.5f) << text;
    }
}

TEST(FaceTexts, ReductionHeldLevelAndRatioReadouts)
{
    EXPECT_EQ(gainReductionText(0.0f), "0.0");
    EXPECT_EQ(gainReductionText(0.049f), "0.0");
    // 0.05 is the first value here that rounds to a tenth, and from there on the sign appears.
    EXPECT_EQ(gainReductionText(0.05f), "-0.1");
    EXPECT_EQ(gainReductionText(3.46f), "-3.5");
    EXPECT_EQ(gainReductionText(std::nanf("")), "0.0");

    EXPECT_EQ(heldLevelText(-120.0f), "-inf");
    // The limit itself still counts as silence; -98.9 is the first value printed as a number.
    EXPECT_EQ(heldLevelText(-99.0f), "-inf");
    EXPECT_EQ(heldLevelText(-98.9f), "-98.9");
    EXPECT_EQ(heldLevelText(-6.04f), "-6.0");

    EXPECT_EQ(ratioDisplayText("4.0:1"), "4:1");
    EXPECT_EQ(ratioDisplayText("2.5:1"), "2.5:1");
    // A whole ratio loses its ".0" and gets the large size; "2.5:1" keeps its decimal and needs
    // the smaller one.
    EXPECT_FLOAT_EQ(ratioFontHeight(ratioDisplayText("4.0:1")), 22.44f);
    EXPECT_FLOAT_EQ(ratioFontHeight(ratioDisplayText("20.0:1")), 22.44f);
    EXPECT_FLOAT_EQ(ratioFontHeight(ratioDisplayText("2.5:1")), 17.765f);
}

class DisplayWindow : public vesk::testing::FacePanelTest
{
protected:
    // The scale is a parameter because measuring glyph heights needs finer pixels than the other
    // checks.
    Canvas render(float scale = pixelsPerUnit)
    {
        Canvas canvas(vesk::layout::displayArea.toJuce(), scale);
        const auto colours = makeFaceColours(panel.extKeyAnim, panel.knobs[6].value, panel.active);
        canvas.draw([&](juce::Graphics& g) { drawDisplay(g, panel, colours); });
        return canvas;
    }

    static juce::Range<float> inkRows(const Canvas& canvas, juce::Rectangle<float> r)
    {
        float top = 1.0e9f, bottom = -1.0e9f;
        // Steps by one pixel row, so the resolution of the result follows the scale of the canvas.
        for (float y = r.getY(); y < r.getBottom(); y += 1.0f / canvas.scale)
            if (canvas.count({ r.getX(), y, r.getWidth(), 1.0f / canvas.scale },
                             [](Colour p) { return Canvas::brightness(p) > 128; }) > 0)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        return { top, bottom };
    }
};

TEST_F(DisplayWindow, RatioReadoutUsesTheLargeSizeForShortTexts)
{
    // Same glyphs in both texts ("4", "1", ":"), so the ink height scales with the font alone:
    // the flat-topped "4" is 1409 font units (0.688 em) tall.
    const juce::Rectangle<float> ratioBox { 500, 66, 92, 44 };
    auto digitHeight = [&](const char* readout) {
        panel.knobs[1].readout = readout;
        // At 16 pixels per unit a row is 0.0625 units, fine enough for the tolerances of 0.02 on
        // the ratio and 0.2 on the height.
        return inkRows(render(16.0f), ratioBox).getLength();
    };
    const float shortHeight = digitHeight("4.0:1");
    const float longHeight = digitHeight("4.4:1");
    EXPECT_NEAR(shortHeight / longHeight, 22.44f / 17.765f, 0.02f);
    // The ratio alone would also hold if both sizes were wrong by one factor, so the large digit
    // is checked against its absolute height of about 13.8 units.
    EXPECT_NEAR(shortHeight, 22.44f * 1409.0f / 2288.0f, 0.2f);
}

TEST_F(DisplayWindow, ChipsPackToTheRightInTheirOwnColours)
{
    const juce::Rectangle<float> chipRow { 700, 46, 210, 12 };
    // This has to run before the flags are set, as the black row shows that the ink found later
    // comes from the chips.
    EXPECT_EQ(render().maxBrightness(chipRow), 0) << "no chip lit by default";

    panel.extKey = true; // without a key: the warning style
    panel.duckOn = true;
    const auto canvas = render();
    const auto chipFont = faceFont(vesk::layout::chipFontHeight, true, vesk::layout::chipFontKerning);
    const float extWidth = textWidth(chipFont, "EXT");
    const auto colours = makeFaceColours(0.0f, 1.0f, true);
    auto inkIn = [&](float x0, float x1, Colour colour) {
        return canvas.count({ x0, 46, x1 - x0, 12 }, [&](Colour p) { return colourDistance(p, colour) < 12; });
    };
    // Chips are laid out from the right edge at x = 906: EXT takes the last extWidth units, and
    // DUCK ends 12 units before EXT begins. Matching the colour in each span also shows that the
    // two are not swapped.
    EXPECT_GT(inkIn(906.0f - extWidth, 906.0f, colours.warnTint), 10);
    EXPECT_GT(inkIn(906.0f - extWidth - 12.0f - textWidth(chipFont, "DUCK"), 906.0f - extWidth - 12.0f, colours.mixLineTint), 10);
    // Starts one unit past the edge, so that a blended pixel at 906 does not count as overflow.
    EXPECT_EQ(canvas.maxBrightness({ 907, 46, 8, 12 }), 0);
}
} // namespace
