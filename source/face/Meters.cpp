/*
 * Draws the gain reduction meter and the input and output level bars, and turns decibels into
 * angles, lengths and text for them. drawGainReductionScale supplies the fixed arc and ticks,
 * while drawGainReductionMeter adds the moving parts over them. The two meet in needleAngle, and
 * the bars and peak markers meet in levelBarLength, so a change to either mapping moves everything
 * that has to line up.
 */
#include "face/Meters.h"

#include "editor/CompPanel.h"
#include "face/FacePrimitives.h"

#include <cmath>

namespace vesk::face
{
namespace
{
using juce::Colour;

constexpr float heavyZoneFromDb = 10.0f;
// Smallest reduction that one decimal does not round to zero; below it the text is a plain 0.0, so
// "-0.0" does not appear.
constexpr float noReadingDb = 0.05f;
constexpr float silentHeldDb = -99.0f;
constexpr float peakMarkerFloorDb = -59.0f;
// The same mapping as levelBarLength at 0 dB, so the 0 mark stands where a bar of that level ends.
constexpr float zeroDbfsX = meter::barX + meter::barLength * (0.0f - meter::barFloorDb) / meter::barRangeDb;

struct Tick
{
    float db;
    bool major;
};
// Major ticks are longer, brighter and labelled. Labels are cut to whole numbers, so a major tick
// needs a whole dB value.
constexpr Tick ticks[] { { 0, true }, { 1, false }, { 2, false }, { 3, true }, { 4, false }, { 5, false },
                         { 6, true }, { 8, false }, { 10, true }, { 15, false }, { 20, true } };

// Draws one row: name, held level and a bar per channel. The factor d fades text, level and
// marker, while the empty track keeps its full strength.
void drawLevelRow(juce::Graphics& g, const char* name, const MeterState& left, const MeterState& right, float held,
                  float y, float d)
{
    const auto small = faceFont(fontHeight::small, false);
    const auto grey = palette::textGrey.withMultipliedAlpha(d);
    drawTextAt(g, name, meter::textX, y, faceFont(fontHeight::small, true), grey, juce::Justification::left);
    drawTextAt(g, heldLevelText(held), meter::heldLevelRightX, y, small, grey, juce::Justification::right);

    for (const auto* m : { &left, &right })
    {
        // The two channels differ in nothing but this offset from the row's text line.
        const float top = y + (m == &left ? meter::leftBarOffset : meter::rightBarOffset);
        g.setColour(palette::barTrack);
        g.fillRoundedRectangle(meter::barX, top, meter::barLength, meter::barHeight, meter::barHeight * 0.5f);
        const float f = levelBarLength(m->level);
        // A fill of one unit or less would be a speck in the rounded track, so it is left out.
        if (f > 1.0f)
        {
            g.setColour(juce::Colours::white.withMultipliedAlpha(d));
            g.fillRoundedRectangle(meter::barX, top, f, meter::barHeight, meter::barHeight * 0.5f);
        }
        // A NaN peak fails this test as well and gets no marker.
        if (m->peak > peakMarkerFloorDb)
        {
            // Exactly 0 dB already counts as over, and exactly -6 dB already takes the orange.
            const Colour marker = m->peak >= 0.0f ? palette::peakOver
                                  : m->peak >= -6.0f ? palette::accentOrange
                                                     : palette::peakLow;
            g.setColour(marker.withMultipliedAlpha(d));
            g.fillRect(peakMarkerX(m->peak), top, meter::peakMarkerWidth, meter::barHeight);
        }
    }
}
} // namespace

// Zero reduction rests at the positive end of the sweep, half of full scale at 0 degrees and full
// scale at the negative end. Larger reductions stay pinned there.
float needleAngle(float reductionDb) noexcept
{
    return meter::halfSweepDegrees - 2.0f * meter::halfSweepDegrees * clamp01(reductionDb / meter::fullScaleDb);
}

// Linear in dB: a level halfway through the range fills half the bar. Levels outside the range
// give an empty or a full bar.
float levelBarLength(float levelDb) noexcept
{
    return clamp01((levelDb - meter::barFloorDb) / meter::barRangeDb) * meter::barLength;
}

// Returns the marker's left edge. Its centre follows the end of the bar but is held at
// peakMarkerMaxX, so a very high peak does not run past the row.
float peakMarkerX(float peakDb) noexcept
{
    return std::min(meter::barX + levelBarLength(peakDb), meter::peakMarkerMaxX) - meter::peakMarkerWidth * 0.5f;
}

// Takes reduction as a positive number and adds the minus sign itself: 3.24 becomes "-3.2" and
// 0.04 becomes "0.0".
juce::String gainReductionText(float reductionDb)
{
    // NaN reads as no reduction.
    return reductionDb >= noReadingDb ? "-" + juce::String(reductionDb, 1) : juce::String("0.0");
}

juce::String heldLevelText(float levelDb)
{
    return levelDb <= silentHeldDb || std::isnan(levelDb) ? juce::String("-inf") : juce::String(levelDb, 1);
}

void drawGainReductionScale(juce::Graphics& g)
{
    juce::Path arc;
    for (int i = 0; i <= 40; ++i)
    {
        // Forty steps of 2.3 degrees make up the arc. The 92 has to equal twice halfSweepDegrees,
        // or the arc would end short of or beyond the 0 dB tick.
        const auto p = pointOnCircle(meter::pivot, meter::scaleRadius, -meter::halfSweepDegrees + static_cast<float>(i) * 92.0f / 40.0f);
        i == 0 ? arc.startNewSubPath(p) : arc.lineTo(p);
    }
    g.setColour(palette::scaleArc);
    g.strokePath(arc, juce::PathStrokeType(0.8f));

    const auto font = faceFont(fontHeight::small, false);
    for (const auto& tick : ticks)
    {
        const float angle = needleAngle(tick.db);
        const float length = tick.major ? 7.0f : 4.0f;
        const auto from = pointOnCircle(meter::pivot, meter::scaleRadius, angle);
        const auto to = pointOnCircle(meter::pivot, meter::scaleRadius + length, angle);
        g.setColour(tick.major ? juce::Colours::white : palette::minorTick);
        g.drawLine({ from, to }, tick.major ? 1.0f : 0.7f);
        if (tick.major)
        {
            const auto label = pointOnCircle(meter::pivot, meter::labelRadius, angle);
            drawTextAt(g, juce::String(static_cast<int>(tick.db)), label.x, label.y, font, palette::textGrey,
                       juce::Justification::centred);
        }
    }
}

void drawGainReductionMeter(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const float d = colours.dimText;
    // Number and needle follow different readings, the peak and the slow one. With the compressor
    // inactive both fall to zero, whatever the panel still holds.
    const float readout = panel.active ? panel.grPeak : 0.0f;
    const float needle = panel.active ? panel.grSlow : 0.0f;

    drawTextLine(g,
                 { { gainReductionText(readout), faceFont(fontHeight::valueField, false, kerning::largeNumber),
                     juce::Colours::white.withAlpha(d) },
                   { " dB GR", faceFont(fontHeight::small, false), palette::textGrey.withMultipliedAlpha(d) } },
                 meter::readoutBox.toJuce(), juce::Justification::centredLeft);

    juce::Path heavy;
    for (int i = 0; i <= 12; ++i)
    {
        // Twelve steps lead from 10 to 20 dB. Going through needleAngle keeps the band's ends in
        // line with the 10 and 20 ticks of the cached scale.
        const auto p = pointOnCircle(meter::pivot, meter::heavyZoneRadius, needleAngle(heavyZoneFromDb + static_cast<float>(i) * 10.0f / 12.0f));
        i == 0 ? heavy.startNewSubPath(p) : heavy.lineTo(p);
    }
    g.setColour(colours.mixLineTint);
    g.strokePath(heavy, juce::PathStrokeType(2.0f));

    const auto tip = pointOnCircle(meter::pivot, meter::needleRadius, needleAngle(needle));
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    // The needle's shadow: the same line, offset down and right.
    constexpr float shadowX = 1.2f, shadowY = 1.6f;
    // Drawn before the needle so that the needle lies on top of its own shadow.
    g.drawLine({ meter::pivot.translated(shadowX, shadowY), tip.translated(shadowX, shadowY) }, 1.6f);
    g.setColour(colours.mixLineTint.withMultipliedAlpha(colours.dimLine));
    g.drawLine({ meter::pivot, tip }, 1.3f);

    // The hub comes after the needle and hides the end of the line at the pivot.
    drawKnobBody(g, meter::pivot, 8.0f, false);
    g.setColour(colours.mixLineTint);
    g.fillEllipse(meter::pivot.x - 1.6f, meter::pivot.y - 1.6f, 3.2f, 3.2f);

    g.setColour(palette::minorTick.withMultipliedAlpha(d));
    g.fillRect(zeroDbfsX - 0.4f, meter::zeroMarkTop, 0.8f, meter::zeroMarkHeight);
    drawTextAt(g, "0", zeroDbfsX, meter::zeroLabelY, faceFont(fontHeight::small, false), palette::textGrey.withMultipliedAlpha(d),
               juce::Justification::centred);

    // The meters array holds input left and right first, then output left and right.
    drawLevelRow(g, "IN", panel.meters[0], panel.meters[1], panel.inputHeldDb, meter::inputRowY, d);
    drawLevelRow(g, "OUT", panel.meters[2], panel.meters[3], panel.outputHeldDb, meter::outputRowY, d);
}
} // namespace vesk::face
