#pragma once
// The face's geometry in layout units of the 1072-unit-wide design. Hit testing, repainting and
// drawing all read these constants, so what is drawn is what is clicked.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vesk::layout
{

/** The knob slots: the 16 continuous parameters shown as knobs or dragged values, in the
    editor's binding order.
    Every panel callback that takes a knob index takes one of these. */
namespace slot
{
inline constexpr int32_t threshold = 0;
inline constexpr int32_t ratio = 1;
inline constexpr int32_t attack = 2;
inline constexpr int32_t release = 3;
inline constexpr int32_t knee = 4;
inline constexpr int32_t makeup = 5;
inline constexpr int32_t mix = 6;
inline constexpr int32_t schpf = 7;
inline constexpr int32_t colour = 8;
inline constexpr int32_t lookahead = 9;
inline constexpr int32_t hold = 10;
inline constexpr int32_t range = 11;
inline constexpr int32_t duckDepth = 12;
inline constexpr int32_t duckLength = 13;
inline constexpr int32_t link = 14;
inline constexpr int32_t sclpf = 15;
inline constexpr int32_t count = 16;
} // namespace slot

/** A rectangle in layout units; contains() is half-open (x <= px < x + w, y <= py < y + h). */
struct Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    constexpr float right() const noexcept { return x + w; }
    constexpr float bottom() const noexcept { return y + h; }
    constexpr float centreX() const noexcept { return x + w * 0.5f; }
    constexpr float centreY() const noexcept { return y + h * 0.5f; }

    constexpr bool contains(float px, float py) const noexcept
    {
        return x <= px && px < x + w && y <= py && py < y + h;
    }

    constexpr Rect grown(float d) const noexcept { return { x - d, y - d, w + 2.0f * d, h + 2.0f * d }; }
    constexpr Rect reduced(float dx, float dy) const noexcept { return { x + dx, y + dy, w - 2.0f * dx, h - 2.0f * dy }; }

    constexpr bool operator==(const Rect& o) const noexcept
    {
        return x == o.x && y == o.y && w == o.w && h == o.h;
    }
    constexpr bool operator!=(const Rect& o) const noexcept { return ! (*this == o); }

    juce::Rectangle<float> toJuce() const noexcept { return { x, y, w, h }; }
};

/** A round knob on the plate: hit when the distance to the centre is at most radius + hitSlack. */
struct RoundKnob
{
    int32_t slot = 0;
    float centreX = 0.0f;
    float centreY = 0.0f;
    float radius = 0.0f;
};

// ---------------------------------------------------------------------------------------------
// Mapping: layout (x, y) sits at component pixel ((x + originX) * s, (y + originY) * s), s = width / designWidth.
inline constexpr float designWidth = 1072.0f;
inline constexpr float faceHeight = 272.0f;
inline constexpr float drawerHeight = 180.0f;
inline constexpr float originX = 20.0f;  // layout x = px / s - originX
inline constexpr float originY = -14.0f; // layout y = py / s - originY
inline constexpr int repaintMarginPx = 2;

// ---------------------------------------------------------------------------------------------
// Rectangles.
inline constexpr Rect faceArea { 0, 0, 1072, 272 };
inline constexpr Rect meterArea { 52, 38, 236, 224 };
inline constexpr Rect modeStrip { 312, 38, 156, 22 };
inline constexpr float modeStripStepWidth = 30.0f; // left and right ends step back / forward
inline constexpr Rect displayArea { 492, 38, 488, 94 };
inline constexpr Rect ratioBox { 500, 66, 92, 44 };
inline constexpr Rect setupButton { 915, 43, 57, 18 };
inline constexpr Rect ratioPresetStrip { 492, 166, 108, 36 };
inline constexpr Rect releaseAutoButton { 727, 238, 54, 24 };
inline constexpr Rect makeupAutoButton { 825, 238, 54, 24 };
inline constexpr Rect sidechainButton { 348, 238, 84, 24 };
inline constexpr Rect bypassButton { 911, 238, 66, 24 };
inline constexpr Rect drawerArea { 0, 272, 1072, 180 };
inline constexpr Rect drawerContent { 52, 300, 928, 152 };
inline constexpr Rect drawerLeft { 60, 308, 300, 136 };
inline constexpr Rect drawerGraph { 384, 316, 580, 120 };
inline constexpr Rect drawerGraphRepaint { 378, 310, 592, 132 };
inline constexpr Rect duckGraphHit { 380, 312, 588, 128 };
inline constexpr Rect keyReadoutArea { 62, 380, 200, 52 };
inline constexpr Rect sidechainTab { 66, 314, 67, 18 };
inline constexpr Rect duckTab { 138, 314, 46, 18 };
inline constexpr Rect extKeySwitch { 66, 354, 70, 16 };
inline constexpr Rect extKeySwitchHit { 64, 351, 74, 22 };
inline constexpr float extKeySwitchSplitX = 101.0f; // x >= this is the external half
// The sidechain page: three columns in two rows, the upper one the key switch and the three
// values (high-pass, low-pass, link), the lower one the level, the stereo mode and the monitor.
inline constexpr Rect schpfKnobBox { 146, 340, 60, 32 };
inline constexpr Rect sclpfKnobBox { 206, 340, 74, 32 };
inline constexpr Rect linkKnobBox { 280, 340, 70, 32 };
inline constexpr Rect stereoSwitch { 150, 397, 60, 16 };
inline constexpr Rect stereoSwitchHit { 148, 394, 64, 22 };
inline constexpr float stereoSwitchSplitX = 180.0f; // x >= this is the M/S half
inline constexpr Rect monitorStrip { 218, 397, 132, 16 };
inline constexpr Rect monitorStripHit { 218, 394, 132, 22 };
inline constexpr float monitorSegmentWidth = 44.0f;
inline constexpr int32_t monitorSegments = 3; // normal, key, delta
inline constexpr Rect duckRateStrip { 66, 354, 130, 16 };
inline constexpr Rect duckRateStripHit { 66, 351, 130, 22 };
inline constexpr float duckRateSegmentWidth = 26.0f;
inline constexpr int32_t duckRateSegments = 5; // off, then rates 0..3
inline constexpr Rect duckDepthBox { 236, 340, 54, 32 };
inline constexpr Rect duckLengthBox { 294, 340, 56, 32 };
inline constexpr Rect readoutStrip { 504, 40, 240, 20 };

// Buttons whose hit area is their rectangle grown by this much (SETUP, the two drawer tabs).
inline constexpr float smallButtonHitGrow = 3.0f;

// Duck shape buttons "SMOOTH", "FAST", "LATE", "HOLD", "SOFT".
inline constexpr int32_t duckShapeCount = 5;
constexpr Rect shapeButton(int i) noexcept { return { 63.0f + 58.0f * (float) i, 394, 58, 44 }; }
constexpr Rect shapeButtonFace(int i) noexcept { return shapeButton(i).reduced(3, 2); } // drawn inside its hit area
constexpr Rect shapeIcon(int i) noexcept { return shapeButtonFace(i).reduced(8, 9); }

// The setup row: four knobs (slots 9, 10, 11, 8) and three two-way switches.
inline constexpr int32_t setupKnobCount = 4;
inline constexpr std::array<int32_t, setupKnobCount> setupKnobSlots { slot::lookahead, slot::hold, slot::range, slot::colour };
constexpr float setupColumnX(int i) noexcept { return 504.0f + 116.0f * (float) i; }
constexpr Rect setupKnob(int i) noexcept { return { setupColumnX(i), 61, 104, 30 }; }
inline constexpr int32_t setupSwitchCount = 3; // 0 detector (peak / RMS), 1 knee, 2 oversampling
constexpr Rect setupSwitch(int i) noexcept { return { setupColumnX(i) - 2.0f, 104, 74, 22 }; }
constexpr Rect setupSwitchTrack(int i) noexcept { return setupSwitch(i).reduced(2, 3); } // drawn inside its hit area
constexpr float setupSwitchRightHalfX(int i) noexcept { return setupColumnX(i) + 35.0f; }

// Round knobs, in hit-test order.
inline constexpr float roundKnobHitSlack = 2.0f;
inline constexpr std::array<RoundKnob, 5> roundKnobs { {
    { slot::threshold, 390.0f, 144.0f, 54.0f },
    { slot::attack, 656.0f, 184.0f, 23.1f },
    { slot::release, 754.0f, 184.0f, 23.1f },
    { slot::makeup, 852.0f, 184.0f, 20.0f },
    { slot::mix, 944.0f, 184.0f, 20.0f },
} };

// Ratio presets across ratioPresetStrip: the preset under x is round((x - first) / pitch).
inline constexpr int32_t ratioPresetCount = 6;
inline constexpr std::array<float, ratioPresetCount> ratioPresets { 2.0f, 4.0f, 10.0f, 20.0f, 50.0f, 100.0f };
inline constexpr float ratioPresetFirstX = 504.0f;
inline constexpr float ratioPresetPitch = 16.8f;
constexpr float ratioPresetX(int i) noexcept { return ratioPresetFirstX + ratioPresetPitch * (float) i; }
/** The preset nearest to layout x, clamped to the strip's presets. */
inline int32_t ratioPresetAt(float x) noexcept
{
    return std::clamp((int32_t) std::lround((x - ratioPresetFirstX) / ratioPresetPitch), 0, ratioPresetCount - 1);
}

// Display chips, laid out right to left from chipCursorStart.
inline constexpr int32_t maxChips = 8;
inline constexpr float chipFontHeight = 8.415f; // bold; also the drawer status line
inline constexpr float chipFontKerning = 0.03f;
inline constexpr float chipCursorStart = 906.0f;
inline constexpr float chipY = 45.0f;
inline constexpr float chipHeight = 14.0f;
inline constexpr float chipPadding = 6.0f;   // chip width = max(text + padding, chipMinWidth)
inline constexpr float chipMinWidth = 20.0f;
inline constexpr float chipSpacing = 12.0f;  // cursor step = text width + spacing

// Drawer status link around its text (width b), right-aligned at statusLinkRightX:
// (right - b - padding, 315, b + 2 padding, 16).
inline constexpr float statusLinkRightX = 350.0f;
inline constexpr float statusLinkY = 315.0f;
inline constexpr float statusLinkHeight = 16.0f;
inline constexpr float statusLinkPadding = 4.0f;

// ---------------------------------------------------------------------------------------------
// Where the face draws what hit testing does not need. A text is anchored at (x, y), y its
// vertical centre; x of a knob's readout is the knob's centre.

/** The round knob showing slot (the threshold knob for a slot no round knob shows). */
constexpr const RoundKnob& roundKnob(int32_t knobSlot) noexcept
{
    for (const auto& knob : roundKnobs)
        if (knob.slot == knobSlot)
            return knob;
    return roundKnobs[0];
}
inline constexpr const RoundKnob& thresholdKnob = roundKnob(slot::threshold);

// The plate, in canvas units (before the origin shift) like faceArea and drawerArea.
inline constexpr std::array<juce::Point<float>, 4> screws { { { 30, 18 }, { 30, 254 }, { 1042, 18 }, { 1042, 254 } } };
inline constexpr std::array<juce::Point<float>, 2> ventGrids { { { 19.26f, 39.34f }, { 1031.26f, 39.34f } } };
inline constexpr int ventColumns = 4;
inline constexpr int ventRows = 28;

inline constexpr float windowCorner = 11.0f; // the recessed windows' and the mode strip's corners
inline constexpr Rect titleBox { 493, 242, 140, 16 };
// Beside the title: the A/B mark (a small window with both letters, the live one lit), then a
// loaded preset's name; the title and both marks open the plug-in menu.
inline constexpr Rect titleSlotMark { 604, 244, 30, 12 };
inline constexpr Rect titleNameMark { 639, 242, 72, 16 };
inline constexpr Rect titleMarkArea { 602, 241, 111, 18 };
inline constexpr Rect titleHit { 491, 240, 222, 20 };
inline constexpr float modeNameY = 49.3f;
inline constexpr float modeChevronInset = 15.0f; // the chevrons' centres from the strip's ends

// Around the threshold knob: its lamp ring, the glow behind it and the caption with the value.
inline constexpr float thresholdRingRadius = 65.0f;
inline constexpr float thresholdGlowRadius = 81.0f;
inline constexpr float thresholdCaptionX = 402.0f; // the caption's centre
inline constexpr float thresholdCaptionY = 224.0f;
inline constexpr float thresholdValueX = 409.0f;   // the value's left end
inline constexpr float thresholdValueY = 224.5f;
// The small knobs' lamp rings lie this far beyond their radius.
inline constexpr float knobRingGap = 6.5f;

// The captions under the ratio fader and the small knobs, each with its value beside it.
inline constexpr float knobCaptionY = 226.0f;
inline constexpr float knobValueY = 226.2f;

// The ratio fader: preset numbers above its ticks, the track, the cap's top.
inline constexpr float ratioPresetTextY = 171.5f;
inline constexpr float ratioTickY = 181.4f;
inline constexpr float ratioTickHeight = 3.6f;
inline constexpr Rect ratioTrack { 495, 187.4f, 102, 5.2f };
inline constexpr float ratioCapTop = 179.0f;

// The display's readout view: the ratio centred in ratioBox, the envelope sketch, attack and
// release under it, makeup and mix at their knobs' x.
inline constexpr Rect envelopeSketch { 622, 58, 172, 48 }; // the curve's start, top, run and height
inline constexpr float envelopeReadoutY = 118.0f;
inline constexpr Rect displayDivider { 803.7f, 68, 0.6f, 52 };
inline constexpr float displayValueY = 91.0f;
constexpr Rect displayValueBox(float centreX) noexcept { return { centreX - 40.0f, displayValueY - 11.0f, 80, 22 }; }

// The display's setup row: the touched knob's readout line, the knobs' captions and values in
// their columns, the rule between the rows, the switches' captions over their tracks.
inline constexpr Rect readoutLine { 504, 46, 220, 12 };
inline constexpr float setupCaptionY = 66.5f;
constexpr Rect setupValueBox(int i) noexcept { return { setupColumnX(i), 72, 104, 18 }; }
inline constexpr Rect setupRule { 504, 93.7f, 464, 0.6f };
inline constexpr float setupSwitchCaptionY = 101.0f;
inline constexpr float chipTextY = chipY + chipHeight * 0.5f;

// The drawer: the divider beside the graph, captions over the controls and values under them
// (the left column, or 4 into the SC HPF, depth and length boxes), the key level, the shape name.
inline constexpr Rect drawerDivider { 365.6f, 316, 0.8f, 120 };
inline constexpr float drawerCaptionY = 345.0f;
inline constexpr float drawerLowerCaptionY = 388.0f;
inline constexpr float drawerLeftX = 66.0f;
inline constexpr float drawerBoxInset = 4.0f;
constexpr Rect drawerValueBox(float x) noexcept { return { x, 353, 110, 18 }; }
inline constexpr Rect keyLevelBox { drawerLeftX, 396, 80, 18 };
inline constexpr float drawerMiddleX = 150.0f;  // the lower row's second and third columns
inline constexpr float drawerRightX = 218.0f;
inline constexpr float noKeyY = 405.0f;
inline constexpr float noKeyHintY = 424.0f;
inline constexpr float shapeNameX = 100.0f;
inline constexpr float statusTextY = statusLinkY + statusLinkHeight * 0.5f;

// The meter window: the gain-reduction scale around its pivot, the readout, the level rows.
namespace meter
{
inline constexpr juce::Point<float> pivot { 170.0f, 208.0f };
inline constexpr float fullScaleDb = 20.0f;
inline constexpr float halfSweepDegrees = 46.0f;
inline constexpr float scaleRadius = 122.0f;
inline constexpr float needleRadius = 125.0f;
inline constexpr float labelRadius = 136.0f;    // the scale's numbers
inline constexpr float heavyZoneRadius = 118.0f;
inline constexpr float textX = 66.0f;           // the readout's and the level rows' left end
inline constexpr Rect readoutBox { textX, 47, 110, 22 };

// Level bars: -60 dBFS at barX, +6 dBFS at barX + barLength.
inline constexpr float barX = 88.0f;
inline constexpr float barLength = 156.0f;
inline constexpr float barHeight = 2.6f;
inline constexpr float barFloorDb = -60.0f;
inline constexpr float barRangeDb = 66.0f;
inline constexpr float peakMarkerMaxX = 243.0f; // the marker's centre never passes this
inline constexpr float peakMarkerWidth = 2.0f;
inline constexpr float inputRowY = 233.0f;
inline constexpr float outputRowY = 247.0f;
inline constexpr float leftBarOffset = -3.2f;   // bar tops relative to the row's y
inline constexpr float rightBarOffset = 0.6f;
inline constexpr float heldLevelRightX = 274.0f;
inline constexpr float zeroMarkTop = 226.0f;    // the 0 dBFS mark across both rows, its number above
inline constexpr float zeroMarkHeight = 28.0f;
inline constexpr float zeroLabelY = 221.0f;
} // namespace meter

// What each group of live items can reach, for testing it against the paint's clip region.
inline constexpr float faceItemsBottom = 276.0f; // a clip starting at or below this reaches only the drawer
inline constexpr Rect drawerControlsArea { 52, 300, 316, 152 };
inline constexpr Rect thresholdArea { 318, 72, 170, 162 }; // lamp ring and the value beside the caption
inline constexpr Rect ratioArea { 492, 160, 110, 46 };
inline constexpr Rect knobValuesArea { 480, 218, 520, 16 };

} // namespace vesk::layout
