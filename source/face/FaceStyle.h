#pragma once
// The face's palette, the colours that follow the panel's state, its type sizes and the two
// text placement helpers every drawing function uses. Coordinates are layout units.

#include "editor/PanelLayout.h"
#include "face/FaceFonts.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <initializer_list>

namespace vesk::face
{
// ---------------------------------------------------------------------------------------------
// Palette (opaque ARGB).
namespace palette
{
// Accents and warnings.
inline const juce::Colour accentOrange { 0xffff9a2eu };   // lit elements; base of every accent blend
inline const juce::Colour accentPurple { 0xffa274ffu };   // external-key target for fills
inline const juce::Colour accentLavender { 0xffc8a0ffu }; // external-key target for thin lines, small text
inline const juce::Colour warnBrown { 0xff997b5au };      // external key on, no key signal
inline const juce::Colour warnViolet { 0xff8a72c4u };
inline const juce::Colour peakOver { 0xffff4a3cu };       // level peak marker at 0 dBFS and above
inline const juce::Colour peakLow { 0xff4fd365u };        // level peak marker below -6 dBFS

// Text and marks.
inline const juce::Colour labelGrey { 0xff4b4b50u };      // always used brightened, see captionGrey(); the unlit duck curve
inline const juce::Colour textGrey { 0xff7d7d82u };       // units, scale numbers, unlit texts
inline const juce::Colour engraveDark { 0xff3c3c3cu };
inline const juce::Colour engraveMid { 0xff5a5a5au };     // also the screws' and the large knob's shaded side
inline const juce::Colour neutralTint { 0xffc6c6cau };    // the mix tints at 0 %
inline const juce::Colour neutralWarn { 0xff77777au };    // the warning tint at 0 %
inline const juce::Colour inkOnLight { 0xff101012u };     // text on a lit thumb, pill or segment
inline const juce::Colour inkOnDark { 0xffd0d0d4u };      // text on an unlit pill; the key history's threshold line
inline const juce::Colour markedGrey { 0xffb4b4bau };     // remembered-but-not-selected text
inline const juce::Colour unlitInk { 0xff9a9aa0u };       // unlit push buttons' text, the mode strip's chevrons
inline const juce::Colour presetInk { 0xff1c1c1eu };      // the current ratio preset's number
inline const juce::Colour thumbLight { 0xfff2f2f2u };     // also a lit pill
inline const juce::Colour pointerWhite { 0xfff4f4f4u };

// The plate, its screws and vents, and the drawer strip below it.
inline const juce::Colour plateTop { 0xffe2e2e2u };
inline const juce::Colour plateMiddle { 0xffc6c6c6u };
inline const juce::Colour plateLow { 0xffcacacau };
inline const juce::Colour plateBottom { 0xffd0d0d0u };
inline const juce::Colour drawerStripTop { 0xffcececeu };
inline const juce::Colour drawerStripBottom { 0xffc4c4c4u };
inline const juce::Colour screwLight { 0xff9a9a9au };
inline const juce::Colour screwSlot { 0xff2c2c2cu };      // also the large knob's cap, top
inline const juce::Colour ventHole { 0xff222222u };       // the holes' lower side
inline const juce::Colour slotRecess { 0xff0b0b0cu };     // the recesses the push buttons sit in

// Recessed windows (meter, display, drawer, mode strip) and what is drawn in them.
inline const juce::Colour windowTop { 0xff0e0e11u };
inline const juce::Colour windowBottom { 0xff08080au };
inline const juce::Colour darkRule { 0xff26262bu };       // display and graph rules; an unlit pill
inline const juce::Colour setupRule { 0xff1f1f23u };
inline const juce::Colour guideGrey { 0xff34343au };      // the drawer's divider, the duck handle's guides
inline const juce::Colour graphGrey { 0xff3a3a40u };      // the key history; a pressed pill
inline const juce::Colour historyLit { 0xff8e8e94u };     // the key history above the threshold, internal key
inline const juce::Colour markDark { 0xff0a0a0bu };       // behind the playhead, the handle and the threshold label
inline const juce::Colour trackGrey { 0xff1e1e22u };      // switch and segment tracks; the current or hovered shape button
inline const juce::Colour shapeButton { 0xff16161au };
inline const juce::Colour pillEdge { 0xff5a5a60u };
inline const juce::Colour barTrack { 0xff232327u };       // the level bars' unlit track
inline const juce::Colour scaleArc { 0xff4a4a50u };
inline const juce::Colour minorTick { 0xff6a6a70u };      // also the 0 dBFS mark

// Knobs and their lamp rings.
inline const juce::Colour bezelBlack { 0xff050505u };     // knob rims' lower side, push button and ratio cap bezels
inline const juce::Colour knobRim { 0xff5c5c5cu };
inline const juce::Colour knobFace { 0xff303030u };       // also a pressed knob's rim
inline const juce::Colour knobFaceLow { 0xff1c1c1cu };
inline const juce::Colour knobFacePressed { 0xff1d1d1du };
inline const juce::Colour knobFacePressedLow { 0xff262626u };
inline const juce::Colour bigKnobSkirt { 0xff2a2a2au };
inline const juce::Colour bigKnobCapLow { 0xff1b1b1bu };
inline const juce::Colour dotHole { 0xff0c0c0cu };
inline const juce::Colour dotLit { 0xfffafafau };
inline const juce::Colour dotLitEdge { 0xff7a7a7au };

// Push buttons: unlit, and lit as a pair that follows the external-key blend.
inline const juce::Colour toggleTop { 0xff3e3e42u };
inline const juce::Colour toggleBottom { 0xff1a1a1cu };

struct AccentPair
{
    juce::Colour orange;
    juce::Colour purple;
};
inline const AccentPair toggleGlow { juce::Colour { 0xffff8a1eu }, juce::Colour { 0xff8a4dffu } };
inline const AccentPair toggleInk { juce::Colour { 0xff3a1a04u }, juce::Colour { 0xff1c0b40u } };
inline const AccentPair toggleCentre { juce::Colour { 0xffffe3b0u }, juce::Colour { 0xffe9dcffu } };
inline const AccentPair toggleEdge { juce::Colour { 0xffb84c08u }, juce::Colour { 0xff5a2fc0u } };
inline const AccentPair toggleRim { juce::Colour { 0xff5a2606u }, juce::Colour { 0xff2c1466u } };

// The ratio fader: its track and its cap.
inline const juce::Colour ratioTrackLow { 0xff2c2c2fu };
inline const juce::Colour capSide { 0xff2a2a2du };
inline const juce::Colour capOtherSide { 0xff1c1c1fu };
inline const juce::Colour capMiddle { 0xff505055u };
inline const juce::Colour capMiddlePressed { 0xff5c5c61u };
inline const juce::Colour capLine { 0xfff4efe2u };

/** Small caption text: labelGrey brightened by 0.35. */
juce::Colour captionGrey();
} // namespace palette

/** The opacity of a control that is shown but not in force (the release knob under auto release). */
inline constexpr float disabledOpacity = 0.35f;

/** "…", the end of a text cut to fit, in UTF-8. */
inline constexpr const char* ellipsisUtf8 = "\xe2\x80\xa6";

/** x held to 0..1; NaN, which fails both of jlimit's comparisons, reads as 0. */
inline float clamp01(float x) noexcept { return std::isnan(x) ? 0.0f : juce::jlimit(0.0f, 1.0f, x); }

// ---------------------------------------------------------------------------------------------
// Colours derived from the panel's state on every paint.

/** smoothStep of the external-key animation clamped to 0..1: 0 orange, 1 purple. */
float accentBlend(float extKeyAnim) noexcept;

struct FaceColours
{
    float blend = 0.0f;                                // accentBlend
    juce::Colour accent = palette::accentOrange;       // accentColour
    juce::Colour accentLine = palette::accentOrange;   // accentLineColour
    juce::Colour mixTint = palette::neutralTint;
    juce::Colour mixLineTint = palette::neutralTint;
    juce::Colour warnTint = palette::neutralWarn;
    float dimText = 1.0f;                              // 0.35 when bypassed
    float dimLine = 1.0f;                              // 0.5 when bypassed
};

/** The derived colours for an animation state 0..1, a mix knob value 0..1 (both clamped) and
    whether the plug-in is active. */
FaceColours makeFaceColours(float extKeyAnim, float mixValue, bool active) noexcept;

// ---------------------------------------------------------------------------------------------
// Type sizes: every nominal size is multiplied by sizeScale.
inline constexpr float sizeScale = 0.935f;
namespace fontHeight
{
inline constexpr float small = 9.0f * sizeScale;          // captions, scale numbers, units, chips, switches
inline constexpr float ratioPreset = 9.6f * sizeScale;
inline constexpr float readoutStrip = 9.8f * sizeScale;
inline constexpr float knobCaption = 10.0f * sizeScale;
inline constexpr float button = 10.2f * sizeScale;        // toggles (bold), attack/release readouts (plain)
inline constexpr float knobValue = 10.8f * sizeScale;
inline constexpr float modeName = 11.0f * sizeScale;
inline constexpr float title = 11.6f * sizeScale;
inline constexpr float thresholdValue = 11.7f * sizeScale;
inline constexpr float thresholdCaption = 13.2f * sizeScale;
inline constexpr float noKey = 13.5f * sizeScale;
inline constexpr float valueField = 15.0f * sizeScale;    // GR number, setup and drawer value fields
inline constexpr float displayValue = 16.0f * sizeScale;
inline constexpr float ratioLong = 19.0f * sizeScale;     // ratio readouts of 5 characters or more
inline constexpr float ratioShort = 24.0f * sizeScale;
} // namespace fontHeight

namespace kerning
{
inline constexpr float modeName = 0.12f;
inline constexpr float title = 0.1f;
inline constexpr float caption = 0.06f;
inline constexpr float button = 0.05f;
inline constexpr float smallBold = 0.03f;   // switches, chips, status line, "THRESHOLD"
inline constexpr float ratioPreset = 0.02f;
inline constexpr float largeNumber = -0.03f;
} // namespace kerning

/** The face's sans, bold 8.415, with caption kerning: the drawer's and setup row's captions. */
juce::Font captionFont();

/** The display's chips and the drawer's status line, which the panel measures for their hit areas. */
inline juce::Font chipFont() { return faceFont(layout::chipFontHeight, true, layout::chipFontKerning); }

// ---------------------------------------------------------------------------------------------
// Text.

/** Draws text anchored at (x, y): centred on it, starting at x (left) or ending at x (right),
    always vertically centred on y. Only the horizontal part of the justification is used. */
void drawTextAt(juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                juce::Colour colour, juce::Justification justification);

/** One run of a single-line text: its own font and colour. */
struct TextRun
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
};

/** Lays runs out one after another on a common baseline, the line (tallest ascent and descent)
    vertically centred in box and justified horizontally inside it. */
void drawTextLine(juce::Graphics& g, std::initializer_list<TextRun> runs, juce::Rectangle<float> box,
                  juce::Justification justification);

/** Splits text at its first space into a number (plain, size × 0.935, kerning −0.03, colour) and
    a unit (plain 8.415, textGrey) and lays both out in box. A text without a space is all number. */
void drawValueText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float nominalSize,
                   juce::Colour colour, juce::Justification justification);
} // namespace vesk::face
