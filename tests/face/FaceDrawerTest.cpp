// The drawer pages read back from rendered pixels: history graph and threshold, the missing key,
// the duck curve's ramp, length, depth and off state, and bypass.

#include "FaceTestSupport.h"

#include "engine/SmoothStep.h"
#include "face/DrawerPages.h"
#include "face/FacePrimitives.h"

namespace
{
using namespace vesk::face;
using vesk::testing::Canvas;
using vesk::testing::colourDistance;
using juce::Colour;
namespace layout = vesk::layout;

using vesk::testing::pixelsPerUnit;
const juce::Rectangle<float> graph = layout::drawerGraph.toJuce();
const Colour historyGrey(0xff3a3a40);
const Colour aboveThresholdGrey(0xff8e8e94);

class Drawer : public vesk::testing::FacePanelTest
{
protected:
    void SetUp() override
    {
        panel.drawerOpen = true;
        panel.keyHistory.fill(-100.0f);
    }

    Canvas render()
    {
        Canvas canvas(layout::drawerContent.toJuce(), pixelsPerUnit);
        const auto colours = makeFaceColours(panel.extKeyAnim, panel.knobs[6].value, panel.active);
        canvas.draw([&](juce::Graphics& g) { drawDrawer(g, panel, colours, layout::drawerContent.toJuce(), 4.0f); });
        return canvas;
    }

    static int pixelsNear(const Canvas& canvas, juce::Rectangle<float> r, Colour colour, int tolerance = 6)
    {
        return canvas.count(r, [&](Colour p) { return colourDistance(p, colour) <= tolerance; });
    }

    // Bands of the graph clear of the label box: with a history at -3 dB (y 322) and the
    // threshold at -18 dB (y 352) or -30 dB (y 376), the upper band lies above the threshold
    // and under the history, the lower band below both.
    static juce::Rectangle<float> lowerGraph() { return { graph.getX() + 80, 386, 400, 40 }; }
    static juce::Rectangle<float> upperGraph() { return { graph.getX() + 80, 326, 400, 20 }; }
};

TEST_F(Drawer, HistoryFillsGreyBelowAndLightAboveTheThresholdAndNotAtAllAtTheFloor)
{
    panel.curveThreshold = -30.0f;
    struct Case
    {
        float levelDb;
        bool filled;
    };
    for (const auto& c : { Case { -100.0f, false }, Case { -60.0f, false }, Case { -59.0f, true }, Case { -3.0f, true } })
    {
        panel.keyHistory.fill(c.levelDb);
        const auto canvas = render();
        // At -59 dB the fill is 2 units tall along the bottom.
        const juce::Rectangle<float> bottomBand { graph.getX() + 80, graph.getBottom() - 1.5f, 400, 1 };
        EXPECT_EQ(pixelsNear(canvas, bottomBand, historyGrey) > 1000, c.filled) << c.levelDb;
    }
    // A level of -3 dB crosses the -30 dB threshold: lighter grey above it, the key being off.
    const auto canvas = render();
    EXPECT_GT(pixelsNear(canvas, upperGraph(), aboveThresholdGrey), 10000);
    EXPECT_GT(pixelsNear(canvas, lowerGraph(), historyGrey), 10000);
}

TEST_F(Drawer, ThresholdLineAndLabelSitAtTheTopAndBottomForZeroAndMinus60)
{
    struct Case
    {
        float thresholdDb;
        float lineY;
        float labelY;
    };
    for (const auto& c : { Case { 0.0f, 316.0f, 324.0f }, Case { 12.0f, 316.0f, 324.0f }, Case { -60.0f, 436.0f, 428.0f },
                           Case { -90.0f, 436.0f, 428.0f }, Case { -30.0f, 376.0f, 368.0f },
                           Case { -5.0f, 326.0f, 334.0f } }) // 10 below the top: the label goes under the line
    {
        panel.curveThreshold = c.thresholdDb;
        EXPECT_FLOAT_EQ(historyThresholdY(c.thresholdDb), c.lineY);
        const auto canvas = render();
        // The line: 0.8 units of 0xffd0d0d4 across the graph, right of the label.
        const auto lineColumns = canvas.columnsWhere(c.lineY, [](Colour p) { return Canvas::brightness(p) > 0xb0; });
        EXPECT_GT(lineColumns.size(), 400u * pixelsPerUnit) << c.thresholdDb;
        // The label box is 11 units tall around its centre, "THRESHOLD" inside in grey.
        EXPECT_GT(pixelsNear(canvas, { 388, c.labelY - 4, 60, 8 }, palette::textGrey, 40), 40) << c.thresholdDb;
        EXPECT_EQ(pixelsNear(canvas, { 388, c.labelY - 14, 60, 5 }, palette::textGrey, 40), 0) << c.thresholdDb;
    }
}

TEST_F(Drawer, ExternalKeyWithoutASignalShowsNoKeyTheHintAndWarningColoursButNoGraph)
{
    panel.keyHistory.fill(-3.0f);
    panel.keyHeldDb = -10.0f;
    panel.extKey = true;
    panel.extKeyAnim = 1.0f;
    const auto colours = makeFaceColours(1.0f, 1.0f, true);

    panel.sidechainConnected = true;
    const auto connected = render();
    EXPECT_GT(pixelsNear(connected, upperGraph(), colours.mixTint), 10000) << "a connected key draws its history";
    EXPECT_GT(pixelsNear(connected, { 102, 355, 33, 14 }, colours.mixTint), 200) << "thumb in the mix tint";

    panel.sidechainConnected = false;
    const auto missing = render();
    EXPECT_EQ(pixelsNear(missing, lowerGraph(), historyGrey), 0);
    EXPECT_EQ(pixelsNear(missing, upperGraph(), colours.mixTint, 20), 0);
    EXPECT_GT(pixelsNear(missing, { 102, 355, 33, 14 }, colours.warnTint), 200) << "thumb in the warning tint";
    EXPECT_GT(pixelsNear(missing, { 66, 398, 60, 14 }, colours.warnTint, 30), 40) << "NO KEY";
    EXPECT_GT(pixelsNear(missing, { 66, 420, 200, 8 }, palette::textGrey, 30), 40) << "routing hint";
    EXPECT_EQ(pixelsNear(connected, { 66, 420, 200, 8 }, palette::textGrey, 30), 0);
    // The held level is replaced, and the status line (duck page only) is not drawn here.
    EXPECT_GT(connected.maxBrightness({ 66, 398, 40, 14 }), 0xf0);
    EXPECT_LT(missing.maxBrightness({ 66, 398, 40, 14 }), 0xd0);
}

TEST_F(Drawer, BypassHidesTheHistoryAndThePlayheadAndDimsTheValues)
{
    panel.keyHistory.fill(-3.0f);
    const auto active = render();
    panel.active = false;
    const auto bypassed = render();
    EXPECT_GT(pixelsNear(active, lowerGraph(), historyGrey), 10000);
    EXPECT_EQ(pixelsNear(bypassed, lowerGraph(), historyGrey), 0);
    // The number of "-10.0 dB" under INPUT: white, then at 35 % (the unit keeps its grey).
    panel.keyHeldDb = -10.0f;
    const juce::Rectangle<float> number { 66, 398, textWidth(faceFont(fontHeight::valueField, false, kerning::largeNumber), "-10.0") - 1.0f, 14 };
    panel.active = true;
    EXPECT_GT(render().maxBrightness(number), 0xf0);
    panel.active = false;
    EXPECT_NEAR(render().maxBrightness(number), 0.35f * 255.0f, 4.0f);

    panel.drawerPage = 1;
    panel.duckOn = true;
    panel.duckSynced = true;
    panel.duckPhase = 0.5f;
    const float ramp = duckRampWidth(panel.duckRate, panel.duckShape);
    const float x = graph.getX() + graph.getWidth() * (0.5f + ramp);
    const float depth = panel.knobs[12].value;
    const float y = graph.getY() + (1.0f - duckCurveGain(0, 0.5f, duckLengthFraction(panel.knobs[13].value), ramp)) * graph.getHeight() * depth;
    panel.active = true;
    EXPECT_GT(Canvas::brightness(render().at(x, y)), 0xf0) << "the synced playhead's white centre";
    panel.active = false;
    EXPECT_LT(Canvas::brightness(render().at(x, y)), 0xf0);
    EXPECT_LT(Canvas::brightness(render().at(x, graph.getY() + 3.0f)), 0x30) << "no playhead line";
}

// A playhead synced to the host's transport is a white dot on a faint full-height line; a free
// running one is a grey dot alone.
TEST_F(Drawer, SyncedPlayheadDrawsItsLineAndAFreeRunningOneOnlyItsDot)
{
    panel.drawerPage = 1;
    panel.duckOn = true;
    panel.duckRate = 1;
    panel.knobs[12].value = 0.5f;
    panel.knobs[13].value = 0.375f;
    panel.duckPhase = 0.2f; // in the recovery: the dot sits inside the graph, clear of the handle's guides
    const float ramp = duckRampWidth(1, 0);
    const float x = graph.getX() + graph.getWidth() * (0.2f + ramp);
    const float y = graph.getY() + (1.0f - duckCurveGain(0, 0.2f, duckLengthFraction(0.375f), ramp)) * graph.getHeight() * 0.5f;
    for (const bool synced : { true, false })
    {
        panel.duckSynced = synced;
        const auto canvas = render();
        // Beside the line the same gradient fill (near the top) or black (near the bottom).
        for (float lineY : { graph.getY() + 6.0f, graph.getBottom() - 6.0f })
        {
            const int lift = Canvas::brightness(canvas.at(x, lineY)) - Canvas::brightness(canvas.at(x + 3.0f, lineY));
            if (synced)
                EXPECT_GT(lift, 0x30) << "the line at y " << lineY;
            else
                EXPECT_LE(std::abs(lift), 2) << "no line at y " << lineY;
        }
        EXPECT_LT(colourDistance(canvas.at(x, y), synced ? juce::Colours::white : palette::textGrey), 8) << "synced " << synced;
    }
}

/** The curve's y in the column at layout x: the centre of the pixels in its colour (on a steep
    part the stroke runs down the column symmetrically about the curve). */
float curveYAt(const Canvas& canvas, float x, Colour curve)
{
    float sum = 0.0f;
    int n = 0;
    for (float y = graph.getY() - 2.0f; y <= graph.getBottom() + 2.0f; y += 1.0f / pixelsPerUnit)
        if (colourDistance(canvas.at(x, y), curve) < 40)
        {
            sum += y;
            ++n;
        }
    return n > 0 ? sum / static_cast<float>(n) : -1.0f;
}

TEST_F(Drawer, DuckCurveFollowsItsShapeAndSoftGetsTheLongRampAtTheSlowestRate)
{
    panel.drawerPage = 1;
    panel.duckOn = true;
    panel.duckRate = 3;          // "1/1": ramp 0.003
    panel.knobs[12].value = 1.0f; // full depth
    panel.knobs[13].value = 0.375f;
    const float lengthFraction = duckLengthFraction(0.375f);
    EXPECT_FLOAT_EQ(duckRampWidth(3, 4), 0.125f);
    EXPECT_FLOAT_EQ(duckRampWidth(3, 0), 0.003f);
    EXPECT_FLOAT_EQ(duckRampWidth(0, 4), 0.125f);
    EXPECT_FLOAT_EQ(duckRampWidth(0, 2), 0.024f);

    const auto colours = makeFaceColours(0.0f, 1.0f, true);
    for (int shape : { 0, 1, 2, 3, 4 })
    {
        panel.duckShape = shape;
        const float ramp = duckRampWidth(3, shape);
        const auto canvas = render();
        // Phase u - ramp at box fraction u: halfway down the SOFT ramp, in the recovery for the others.
        for (float u : { 0.0625f, 0.3f, 0.45f, 0.8f })
        {
            float phase = u - ramp;
            if (phase < 0.0f)
                phase += 1.0f;
            const float expected = graph.getY() + graph.getHeight() * (1.0f - duckCurveGain(shape, phase, lengthFraction, ramp));
            const float x = graph.getX() + u * graph.getWidth();
            EXPECT_NEAR(curveYAt(canvas, x, colours.mixLineTint), expected, 1.2f) << "shape " << shape << " at " << u;
        }
        if (shape == 4)
        {
            EXPECT_NEAR(duckCurveGain(4, 1.0f - ramp / 2, lengthFraction, ramp), 0.5f, 1.0e-5f);
        }
    }
}

TEST(DuckCurve, RecoveryRampAndRestOfOneCycle)
{
    // Recovery over (1 - w)L, rest at 1, ramp down over the last w.
    const float w = 0.024f, L = 0.5f, R = (1.0f - w) * L;
    struct Case
    {
        int shape;
        float phase;
        float gain;
    };
    for (const auto& c : { Case { 0, 0.0f, 0.0f }, Case { 0, R / 2, 0.5f }, Case { 1, R / 2, 0.875f }, Case { 2, R / 2, 0.125f },
                           Case { 3, R * 0.39f, 0.0f }, Case { 3, R * 0.7f, 0.5f }, Case { 4, R / 2, 0.5f },
                           Case { 9, R / 2, 0.5f }, Case { 0, R, 1.0f }, Case { 2, 0.9f, 1.0f },
                           Case { 0, 1.0f - w / 2, 0.5f }, Case { 1, 1.0f, 0.0f } })
        EXPECT_NEAR(duckCurveGain(c.shape, c.phase, L, w), c.gain, 1.0e-5f) << "shape " << c.shape << " phase " << c.phase;

    // A length of 0 still leaves a recovery span of 0.2 (1 - w).
    EXPECT_FLOAT_EQ(duckLengthFraction(0.0f), 0.2f);
    EXPECT_NEAR(duckCurveGain(0, 0.1f * (1.0f - w), duckLengthFraction(0.0f), w), 0.5f, 1.0e-5f);
    // Two segments per unit of width, never fewer than 32.
    EXPECT_EQ(duckCurvePath({ 0, 0, 580, 120 }, 1.0f, 0, L, w).getBounds().getWidth(), 580.0f);
}

TEST_F(Drawer, DuckLengthZeroPutsTheHandleAtTheShortRecoveryAndDepthZeroFlattensTheCurveOnTop)
{
    panel.drawerPage = 1;
    panel.duckOn = true;
    panel.duckRate = 1;
    const float ramp = duckRampWidth(1, 0);
    const auto colours = makeFaceColours(0.0f, 1.0f, true);

    panel.knobs[13].value = 0.0f;
    panel.knobs[12].value = 0.5f;
    const auto shortCycle = render();
    const float xH = graph.getX() + graph.getWidth() * ((1.0f - ramp) * 0.2f + ramp);
    const float yH = graph.getY() + graph.getHeight() * 0.5f;
    // The handle: a dark disc ringed in white, on the guides' corner.
    EXPECT_LT(Canvas::brightness(shortCycle.at(xH, yH)), 0x20);
    EXPECT_GT(Canvas::brightness(shortCycle.at(xH + 3.4f, yH)), 0xc0);
    EXPECT_GT(Canvas::brightness(shortCycle.at(xH, yH - 3.4f)), 0xc0);

    panel.knobs[12].value = 0.0f;
    const auto flat = render();
    for (float u : { 0.05f, 0.3f, 0.6f, 0.95f })
        EXPECT_NEAR(curveYAt(flat, graph.getX() + u * graph.getWidth(), colours.mixLineTint), graph.getY(), 0.6f) << u;
}

TEST_F(Drawer, DuckOffLightsOffMarksTheStoredRateAndDrawsAThinGreyCurveOnly)
{
    panel.drawerPage = 1;
    panel.duckOn = false;
    panel.duckRate = 2;           // "1/2", segment 3
    panel.duckPhase = 0.8f;       // where the curve rests on the top edge
    panel.duckSynced = true;
    panel.knobs[12].value = 1.0f;
    const auto canvas = render();
    const float d = 130.0f / 5.0f;
    auto segment = [&](int i) { return juce::Rectangle<float>(66.0f + d * static_cast<float>(i) + 2.0f, 356.0f, d - 4.0f, 12.0f); };
    EXPECT_GT(pixelsNear(canvas, segment(0), palette::thumbLight, 3), 200) << "OFF lit";
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_LT(pixelsNear(canvas, segment(i), palette::thumbLight, 3), 5) << i;
        const int ink = canvas.maxBrightness(segment(i));
        EXPECT_NEAR(ink, i == 3 ? palette::markedGrey.getBlue() : palette::textGrey.getBlue(), 4) << "segment " << i;
    }
    // The thin grey curve and no fill: below the curve's dip the graph stays black.
    EXPECT_GT(pixelsNear(canvas, { graph.getX() + 300, graph.getY() - 1, 200, 3 }, palette::labelGrey, 20), 200);
    EXPECT_EQ(canvas.maxBrightness({ graph.getX() + 300, graph.getY() + 10, 200, 60 }), 0);
    // No playhead at the phase's position.
    const float x = graph.getX() + graph.getWidth() * (0.8f + duckRampWidth(2, 0));
    EXPECT_EQ(canvas.maxBrightness({ x - 4, graph.getY() + 2, 8, graph.getHeight() - 4 }), 0);
}
} // namespace
