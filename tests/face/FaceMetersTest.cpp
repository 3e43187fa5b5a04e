// The meter window and the display read back from rendered pixels: needle angle, bar lengths,
// peak markers, bypass dimming and the readout texts.

#include "FaceTestSupport.h"

#include "face/Display.h"
#include "face/FacePrimitives.h"
#include "face/Meters.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
using namespace vesk::face;
using vesk::testing::Canvas;
using vesk::testing::colourDistance;
using juce::Colour;

using vesk::testing::pixelsPerUnit;

// Fixture for tests that set fields of `panel`, call render() and measure the returned picture.
// Positions are in face units, not pixels; pixelsPerUnit sets how finely one unit is drawn, so the
// tolerances below are in units or degrees.
class MeterWindow : public vesk::testing::FacePanelTest
{
protected:
    Canvas render()
    {
        Canvas canvas(vesk::layout::meterArea.toJuce(), pixelsPerUnit);
        // Rebuilt on each render from the panel as it stands, so a test can change panel.active
        // between two renders and see the new colours.
        const auto colours = makeFaceColours(panel.extKeyAnim, panel.knobs[6].value, panel.active);
        canvas.draw([&](juce::Graphics& g) { drawGainReductionMeter(g, panel, colours); });
        return canvas;
    }

    /** The needle's angle read back as the mean angle of needle-coloured pixels on a circle of
        radius 100 around the pivot (the needle crosses it at 5 pixels' width). */
    static float measuredNeedleAngle(const Canvas& canvas, Colour needle)
    {
        // The search runs to 70 degrees either side, well past the needle's stops at 46, so a
        // needle drawn too far round is still measured rather than cut off.
        return vesk::testing::inkAngleOnCircle(canvas, meter::pivot, 100.0f, -70.0f, 70.0f,
                                               [&](Colour p) { return colourDistance(p, needle) < 60; });
    }
};

// The points inside the scale lie on one line of 4.6 degrees per dB: 46 at 0 dB, 0 at 10 dB, -46
// at 20 dB. 25 dB would give -69 on that line, so it shows the stop.
TEST_F(MeterWindow, NeedleAngleFollowsTheSmoothedReductionStopsAtTheLeftEndAndReachesPastTheScale)
{
    struct Case
    {
        float reductionDb;
        float angle;
    };
    const auto needleColoured = [](Colour p) { return colourDistance(p, palette::accentOrange) < 60; };
    for (const auto& c : { Case { 0.0f, 46.0f }, Case { 10.0f, 0.0f }, Case { 20.0f, -46.0f }, Case { 25.0f, -46.0f } })
    {
        // Only grSlow is set here. The readout text follows grPeak instead, so a needle wired to
        // the wrong one of the two would fail.
        panel.grSlow = c.reductionDb;
        const auto canvas = render();
        const float angle = measuredNeedleAngle(canvas, palette::accentOrange);
        EXPECT_NEAR(angle, c.angle, 0.5f) << c.reductionDb << " dB";
        EXPECT_FLOAT_EQ(needleAngle(c.reductionDb), c.angle);
        // The tip reaches 125 from the pivot, 3 past the scale's arc, whatever the angle.
        EXPECT_NEAR(vesk::testing::inkReachAlongRay(canvas, meter::pivot, angle, 60.0f, 150.0f, needleColoured), 125.0f, 0.5f)
            << c.reductionDb << " dB";
    }
}

// Each of the four bars shows its own channel: every render gives each bar a different row of
// the table (rotated by the bar's index), and each bar is measured on its own row of pixels.
TEST_F(MeterWindow, LevelBarsLightFromTheirOwnChannelMinus60ToPlus6OverTheTrack)
{
    struct Case
    {
        float levelDb;
        float litLength; // 0 means no fill at all
    };
    // -18 dBFS: 42/66 of 156; 0 dBFS: 60/66 of 156.
    const Case cases[] { { -70.0f, 0.0f }, { -60.0f, 0.0f }, { -18.0f, 99.27f }, { 0.0f, 141.82f }, { 6.0f, 156.0f },
                         { 12.0f, 156.0f } };
    const char* const bars[] { "input left", "input right", "output left", "output right" };
    constexpr size_t caseCount = std::size(cases);
    // With i = 0 the bars get -70, -60, -18 and 0 dBFS; with i = 5 they get 12, -70, -60 and -18.
    // After six renders each bar has shown all six levels.
    for (size_t i = 0; i < caseCount; ++i)
    {
        for (size_t bar = 0; bar < 4; ++bar)
            panel.meters[bar].level = cases[(i + bar) % caseCount].levelDb;
        const auto canvas = render();
        for (size_t bar = 0; bar < 4; ++bar)
        {
            const auto& c = cases[(i + bar) % caseCount];
            const float rowY = bar < 2 ? meter::inputRowY : meter::outputRowY;
            // panel.meters holds input left, input right, output left, output right, so the index
            // picks the row by halves and the bar within the row by even or odd.
            const float barMiddle = rowY + (bar % 2 == 0 ? meter::leftBarOffset : meter::rightBarOffset) + meter::barHeight * 0.5f;
            auto lit = canvas.columnsWhere(barMiddle, [](Colour p) { return Canvas::brightness(p) > 200; });
            // The scanned row crosses the whole window, so bright ink beside the track has to be
            // dropped. The 2 units kept at either end let a bar that starts early or runs long
            // still fail the checks below.
            const auto offTrack = [](float x) { return x < meter::barX - 2.0f || x > meter::barX + meter::barLength + 2.0f; };
            lit.erase(std::remove_if(lit.begin(), lit.end(), offTrack), lit.end());
            if (c.litLength == 0.0f)
            {
                EXPECT_TRUE(lit.empty()) << bars[bar] << " at " << c.levelDb << " dBFS lit " << lit.size() << " columns";
                continue;
            }
            // An assertion that ends the test, because front() and back() on an empty vector are
            // undefined.
            ASSERT_FALSE(lit.empty()) << bars[bar] << " at " << c.levelDb;
            EXPECT_NEAR(lit.front(), meter::barX, 0.5f) << bars[bar];
            EXPECT_NEAR(lit.back(), meter::barX + c.litLength, 0.5f) << bars[bar] << " at " << c.levelDb << " dBFS";
        }
    }
}

// The 0 dBFS mark stands where a bar at 0 dBFS ends, from above the input row to below the
// output row, with its "0" centred above it.
TEST_F(MeterWindow, ZeroDbfsMarkStandsWhereAZeroDbfsBarEnds)
{
    const Colour markGrey(0xff6a6a70);
    const auto onMark = [&](Colour p) { return colourDistance(p, markGrey) < 12; };
    // 60/66 of the 156-unit track, the same length the bar test expects at 0 dBFS; with the track
    // starting at 88 this is 229.82.
    const float zeroX = meter::barX + 141.82f;
    panel.meters[0].level = 0.0f;
    const auto canvas = render();

    // Only the right end is used, so the row is not narrowed to the track. That holds as long as
    // nothing brighter than 200 lies to the right of the bar on this row.
    const auto lit = canvas.columnsWhere(meter::inputRowY + meter::leftBarOffset + meter::barHeight * 0.5f,
                                         [](Colour p) { return Canvas::brightness(p) > 200; });
    ASSERT_FALSE(lit.empty());
    EXPECT_NEAR(lit.back(), zeroX, 0.5f);
    for (float y : { 227.0f, 240.0f, 253.0f }) // above, between and below the rows
    {
        const auto mark = canvas.columnsWhere(y, onMark);
        ASSERT_FALSE(mark.empty()) << "row " << y;
        EXPECT_NEAR((mark.front() + mark.back()) * 0.5f, zeroX, 0.2f) << "row " << y;
    }
    // Starting values far outside the window make both checks fail if no pixel matches. Since only
    // the extremes are kept, places where something covers the mark between its ends do not
    // matter.
    float top = 1.0e9f, bottom = -1.0e9f;
    for (float y = 224.5f; y < 262.0f; y += 1.0f / pixelsPerUnit) // from just under the "0"
        if (onMark(canvas.at(zeroX, y)))
        {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    EXPECT_NEAR(top, 226.0f, 0.5f);
    EXPECT_NEAR(bottom, 254.0f, 0.5f);

    // The mean x of the grey pixels gives the digit's centre, which works because a "0" is
    // symmetrical. The 8-unit limit keeps out other grey text on the same rows, and the minimum
    // count rules out a division by zero.
    float sum = 0.0f;
    int n = 0;
    for (float y = 217.0f; y < 225.0f; y += 1.0f / pixelsPerUnit)
        for (float x : canvas.columnsWhere(y, [](Colour p) { return colourDistance(p, palette::textGrey) < 30; }))
            if (std::abs(x - zeroX) < 8.0f)
            {
                sum += x;
                ++n;
            }
    ASSERT_GT(n, 10) << "the 0 above the mark";
    EXPECT_NEAR(sum / static_cast<float>(n), zeroX, 0.5f);
}

// The marker is centred on its level: -30 dBFS is 30/66 along the track, so 88 + 70.9 = 158.9. It
// is green below -6, orange from there and red from 0 dBFS. At -59 dBFS there is none yet,
// although the scale starts at -60.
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
    for (const auto& c : { Case { -70.0f, false, 0, {} }, Case { -59.0f, false, 0, {} },
                           Case { -30.0f, true, 88.0f + 156.0f * 30.0f / 66.0f, green },
                           // Orange from -6 dBFS: either side of it.
                           Case { -7.0f, true, 88.0f + 156.0f * 53.0f / 66.0f, green },
                           Case { -5.0f, true, 88.0f + 156.0f * 55.0f / 66.0f, palette::accentOrange },
                           Case { -3.0f, true, 88.0f + 156.0f * 57.0f / 66.0f, palette::accentOrange },
                           Case { 0.0f, true, 229.82f, red }, Case { 9.0f, true, 243.0f, red } })
    {
        // Below the scale, so the bar has no fill and the marker is the only thing measured on the
        // track.
        panel.meters[2].level = -100.0f;
        panel.meters[2].peak = c.peakDb;
        const auto canvas = render();
        const float barMiddle = meter::outputRowY + meter::leftBarOffset + meter::barHeight * 0.5f;
        // Markers are told apart from white and grey ink by saturation, which is near zero for
        // both of those.
        const auto marker = canvas.columnsWhere(barMiddle, [](Colour p) { return p.getSaturation() > 0.4f; });
        if (! c.shown)
        {
            EXPECT_TRUE(marker.empty()) << c.peakDb;
            continue;
        }
        ASSERT_FALSE(marker.empty()) << c.peakDb;
        EXPECT_NEAR((marker.front() + marker.back()) * 0.5f, c.centreX, 0.3f) << c.peakDb;
        EXPECT_NEAR(marker.back() - marker.front(), meter::peakMarkerWidth, 0.5f);
        EXPECT_LT(colourDistance(canvas.at(c.centreX, barMiddle), c.colour), 4) << c.peakDb;
    }
    // peakMarkerX gives the left edge. The track ends at 88 + 156 = 244 and the marker is 2 wide,
    // so it stops at 242 with its centre at 243, as in the 9 dBFS case above.
    EXPECT_FLOAT_EQ(peakMarkerX(40.0f), 242.0f);
}

TEST_F(MeterWindow, BypassDrawsTextAndBarsAt35PercentAndTheNeedleAtHalfResting)
{
    for (auto& m : panel.meters)
        m.level = 6.0f;
    // A reduction well away from zero, so that the bypassed needle at 46 degrees proves it ignores
    // grSlow and goes to its 0 dB place.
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
    for (const auto& c : { Case { true, 1.0f, 1.0f, needleAngle(12.0f) }, Case { false, 0.35f, 0.5f, 46.0f } })
    {
        panel.active = c.active;
        const auto canvas = render();
        // White blended over the track's 0x23: at 35 percent that is 89.25 + 22.75 = 112. The bars
        // are full at 6 dBFS, so x = 150 is inside the fill.
        EXPECT_NEAR(canvas.at(150.0f, barMiddle).getRed(), 255.0f * c.text + 0x23 * (1.0f - c.text), 3.0f);
        EXPECT_NEAR(canvas.maxBrightness(readoutBox), 255.0f * c.text, 4.0f);
        const auto tip = pointOnCircle(meter::pivot, 90.0f, c.angle);
        EXPECT_NEAR(canvas.at(tip.x, tip.y).getRed(), 255.0f * c.needle, 4.0f);
        // The dimmed needle is too far from accentOrange to be found by it, so the search uses the
        // colour it has once blended over the black window.
        const auto needleOnBlack = juce::Colours::black.overlaidWith(palette::accentOrange.withMultipliedAlpha(c.needle));
        EXPECT_NEAR(measuredNeedleAngle(canvas, needleOnBlack), c.angle, 0.5f);
    }
}

// The text starts at x = 66, so its rightmost ink should lie at 66 plus the widths of number and
// unit. A missing or overlapping unit would end it short.
TEST_F(MeterWindow, ReadoutNumberIsFollowedByTheUnitAlways)
{
    const auto number = faceFont(fontHeight::valueField, false, kerning::largeNumber);
    const auto unit = faceFont(fontHeight::small, false);
    for (const auto& [reduction, text] : { std::pair { 0.04f, "0.0" }, std::pair { 3.46f, "-3.5" } })
    {
        panel.grPeak = reduction;
        const auto canvas = render();
        float right = 0.0f;
        for (float y = 50.0f; y < 66.0f; y += 0.25f)
            for (float x : canvas.columnsWhere(y, [](Colour p) { return Canvas::brightness(p) > 50; }))
                if (x < 180.0f)
                    right = std::max(right, x);
        EXPECT_NEAR(right, 66.0f + textWidth(number, text) + textWidth(unit, " dB GR"), 1.5f) << text;
    }
}

// Reductions that round to zero lose the minus sign, so "-0.0" does not appear, and NaN reads as
// "0.0". Held levels turn to "-inf" at -99. The ratio's font size depends on the shortened text:
// "20.0:1" becomes "20:1" and keeps the large size, while "2.5:1" takes the small one.
TEST(FaceTexts, ReductionHeldLevelAndRatioReadouts)
{
    EXPECT_EQ(gainReductionText(0.0f), "0.0");
    EXPECT_EQ(gainReductionText(0.049f), "0.0");
    EXPECT_EQ(gainReductionText(0.05f), "-0.1");
    EXPECT_EQ(gainReductionText(3.46f), "-3.5");
    EXPECT_EQ(gainReductionText(std::nanf("")), "0.0");

    EXPECT_EQ(heldLevelText(-120.0f), "-inf");
    EXPECT_EQ(heldLevelText(-99.0f), "-inf");
    EXPECT_EQ(heldLevelText(-98.9f), "-98.9");
    EXPECT_EQ(heldLevelText(-6.04f), "-6.0");

    EXPECT_EQ(ratioDisplayText("4.0:1"), "4:1");
    EXPECT_EQ(ratioDisplayText("2.5:1"), "2.5:1");
    EXPECT_FLOAT_EQ(ratioFontHeight(ratioDisplayText("4.0:1")), 22.44f);
    EXPECT_FLOAT_EQ(ratioFontHeight(ratioDisplayText("20.0:1")), 22.44f);
    EXPECT_FLOAT_EQ(ratioFontHeight(ratioDisplayText("2.5:1")), 17.765f);
}

class DisplayWindow : public vesk::testing::FacePanelTest
{
protected:
    // The scale can be raised where glyph heights need finer rows than pixelsPerUnit gives.
    Canvas render(float scale = pixelsPerUnit)
    {
        Canvas canvas(vesk::layout::displayArea.toJuce(), scale);
        const auto colours = makeFaceColours(panel.extKeyAnim, panel.knobs[6].value, panel.active);
        canvas.draw([&](juce::Graphics& g) { drawDisplay(g, panel, colours); });
        return canvas;
    }

    // Top and bottom pixel rows holding ink brighter than 128 within `r`. Without ink the Range
    // constructor raises the end to the start, so the length is 0 and the height checks fail.
    static juce::Range<float> inkRows(const Canvas& canvas, juce::Rectangle<float> r)
    {
        float top = 1.0e9f, bottom = -1.0e9f;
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
    // At 16 pixels per unit a row is 0.0625 units high, fine enough for the 0.2 tolerance on the
    // height.
    auto digitHeight = [&](const char* readout) {
        panel.knobs[1].readout = readout;
        return inkRows(render(16.0f), ratioBox).getLength();
    };
    const float shortHeight = digitHeight("4.0:1");
    const float longHeight = digitHeight("4.4:1");
    EXPECT_NEAR(shortHeight / longHeight, 22.44f / 17.765f, 0.02f);
    // A JUCE font height spans ascent plus descent, here 2288 font units and not the em, so the
    // "4" comes to 22.44 * 1409 / 2288 = 13.82 units.
    EXPECT_NEAR(shortHeight, 22.44f * 1409.0f / 2288.0f, 0.2f);
}

TEST_F(DisplayWindow, ChipsPackToTheRightInTheirOwnColours)
{
    const juce::Rectangle<float> chipRow { 700, 46, 210, 12 };
    EXPECT_EQ(render().maxBrightness(chipRow), 0) << "no chip lit by default";

    panel.extKey = true; // without a key: the warning style
    panel.duckOn = true;
    const auto canvas = render();
    const auto chipFont = faceFont(vesk::layout::chipFontHeight, true, vesk::layout::chipFontKerning);
    const float extWidth = textWidth(chipFont, "EXT");
    // These arguments have to yield the same two tints that render() gets from the panel, or the
    // ink counts below find nothing.
    const auto colours = makeFaceColours(0.0f, 1.0f, true);
    auto inkIn = [&](float x0, float x1, Colour colour) {
        return canvas.count({ x0, 46, x1 - x0, 12 }, [&](Colour p) { return colourDistance(p, colour) < 12; });
    };
    EXPECT_GT(inkIn(906.0f - extWidth, 906.0f, colours.warnTint), 10);
    // EXT ends at 906 and DUCK ends 12 units before EXT begins. Were EXT 20 wide, it would fill
    // 886 to 906 and DUCK would end at 874.
    EXPECT_GT(inkIn(906.0f - extWidth - 12.0f - textWidth(chipFont, "DUCK"), 906.0f - extWidth - 12.0f, colours.mixLineTint), 10);
    EXPECT_EQ(canvas.maxBrightness({ 907, 46, 8, 12 }), 0);
}
} // namespace
