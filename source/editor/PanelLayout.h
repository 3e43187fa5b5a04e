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

/** The knob slots: the 14 continuous parameters shown as knobs, in the editor's binding order.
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
inline constexpr int32_t count = 14;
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
inline constexpr Rect schpfKnobBox { 236, 340, 78, 32 };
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

// The setup row: four knobs (slots 9, 10, 11, 8) and three two-way switches.
inline constexpr int32_t setupKnobCount = 4;
inline constexpr std::array<int32_t, setupKnobCount> setupKnobSlots { slot::lookahead, slot::hold, slot::range, slot::colour };
constexpr Rect setupKnob(int i) noexcept { return { 504.0f + 116.0f * (float) i, 61, 104, 30 }; }
inline constexpr int32_t setupSwitchCount = 3; // 0 detector (peak / RMS), 1 knee, 2 oversampling
constexpr Rect setupSwitch(int i) noexcept { return { 502.0f + 116.0f * (float) i, 104, 74, 22 }; }
constexpr float setupSwitchRightHalfX(int i) noexcept { return 504.0f + 116.0f * (float) i + 35.0f; }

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
inline constexpr int32_t maxChips = 5;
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

} // namespace vesk::layout
