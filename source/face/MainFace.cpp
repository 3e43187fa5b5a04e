/*
 * Paints the panel in two passes that have to agree on geometry. paintPanel refreshes the panel's
 * background image through drawStaticLayer when cacheNeedsRebuild asks for it, blits it, measures
 * with faceReach which groups the clip touches, and hands that to drawDynamicLayer for the live
 * items. Plate and strip are drawn in canvas units, everything later in layout units, shifted by
 * toLayoutUnits. Captions sit in the cached pass and their values in the live one, so both take
 * their positions from captionSplits. The panel's dirty regions are settled last, once the live
 * pass has run.
 */
#include "face/MainFace.h"

#include "editor/CompPanel.h"
#include "face/Display.h"
#include "face/DrawerPages.h"
#include "face/FacePrimitives.h"
#include "face/FaceStyle.h"
#include "face/Meters.h"
#include "face/TitleMarks.h"

#include <cmath>
#include <limits>

namespace vesk::face
{
namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Justification;

// Largest difference in height/width ratio at which an old cache may still be stretched over the
// panel while a resize is running.
constexpr float maxAspectDrift = 0.02f;
// Engraved text: a light copy this far below the dark one.
constexpr float thresholdLightDrop = 0.7f;
constexpr float ratioPresetLightDrop = 0.6f;

// Both layers apply this same shift; if one of them used another, live items would slide off the
// windows and recesses in the cached image.
const juce::AffineTransform toLayoutUnits = juce::AffineTransform::translation(layout::originX, layout::originY);

// Ties a caption to a parameter slot and to the centre of the caption and value pair. The order of
// the table is also the index order of captionSplits.
struct KnobCaption
{
    const char* caption;
    int slot;
    float centreX;
    const char* sample; // the default readout: keeps the caption still while the value changes
};
// RATIO is centred on its preset strip because it is operated by a fader; the other four are
// centred on their round knobs. The threshold has no entry, which is why captionValueX yields NaN
// for it.
constexpr KnobCaption knobCaptions[] {
    { "RATIO", layout::slot::ratio, layout::ratioPresetStrip.centreX(), "4:1" },
    { "ATTACK", layout::slot::attack, layout::roundKnob(layout::slot::attack).centreX, "10.0 ms" },
    { "RELEASE", layout::slot::release, layout::roundKnob(layout::slot::release).centreX, "120 ms" },
    { "MAKEUP", layout::slot::makeup, layout::roundKnob(layout::slot::makeup).centreX, "+0.0 dB" },
    { "MIX", layout::slot::mix, layout::roundKnob(layout::slot::mix).centreX, "100%" },
};
constexpr float captionValueGap = 4.5f;

juce::Font knobCaptionFont() { return faceFont(fontHeight::knobCaption, true, kerning::caption); }
juce::Font knobValueFont() { return faceFont(fontHeight::knobValue, false); }

/** Caption split points, measured once: the caption ends at X, the value starts at X + 4.5. */
const std::array<float, std::size(knobCaptions)>& captionSplits()
{
    // Measured on the first call and kept for the life of the process, so a later change of font
    // would not move the captions.
    static const auto splits = [] {
        std::array<float, std::size(knobCaptions)> x {};
        const auto captionFont = knobCaptionFont();
        const auto valueFont = knobValueFont();
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float wl = textWidth(captionFont, knobCaptions[i].caption);
            const float wv = textWidth(valueFont, knobCaptions[i].sample);
            // Centres caption, gap and sample as one block, then steps right by the caption's
            // width. With a caption 30 wide, a sample 35.5 wide and a centre at 200, the block is
            // 70 wide and starts at 165; the caption ends at 195 and the value starts at 199.5.
            x[i] = knobCaptions[i].centreX - (wl + captionValueGap + wv) * 0.5f + wl;
        }
        return x;
    }();
    return splits;
}

// Cuts a slot into the plate: the light copy goes down first, 0.8 lower, and the dark fill then
// covers it except for a thin bright lip along the bottom edge.
void fillRecess(juce::Graphics& g, juce::Rectangle<float> r, float corner, Colour inside)
{
    g.setColour(Colours::white.withAlpha(0.45f));
    g.fillRoundedRectangle(r.translated(0.0f, 0.8f), corner);
    g.setColour(inside);
    g.fillRoundedRectangle(r, corner);
}

// Draws two shadows per knob, a wide soft one and a tight contact one, both sized from the radius.
// They belong to the cached layer, and drawKnobs later paints the knob bodies on top of them.
void smallKnobShadows(juce::Graphics& g)
{
    for (const auto& knob : layout::roundKnobs)
    {
        // The threshold knob is painted whole by drawThresholdWell.
        if (knob.slot == layout::slot::threshold)
            continue;
        const float r = knob.radius;
        juce::Path body;
        body.addEllipse(knob.centreX - r, knob.centreY - r, 2.0f * r, 2.0f * r);
        // For a radius of 20 the soft shadow gets a blur of 9 and a drop of 6, the tight one a
        // blur of 9 / 4 = 2 and a drop of 2. The lower limits keep a very small knob from losing
        // its shadow to rounding.
        const int blur = std::max(4, juce::roundToInt(0.45f * r));
        drawDropShadow(g, body, Colours::black.withAlpha(static_cast<juce::uint8>(0x70)), blur,
                       { 0, std::max(3, juce::roundToInt(0.32f * r)) });
        drawDropShadow(g, body, Colours::black.withAlpha(static_cast<juce::uint8>(0x80)), std::max(2, blur / 4),
                       { 0, std::max(1, juce::roundToInt(0.08f * r)) });
    }
}

/** The drawer strip and the plate with its screws and vents, in canvas units. */
void drawPlateAndStrip(juce::Graphics& g)
{
    const auto& drawer = layout::drawerArea;
    g.setGradientFill(juce::ColourGradient::vertical(palette::drawerStripTop, drawer.y, palette::drawerStripBottom, drawer.bottom()));
    g.fillRect(drawer.toJuce());
    g.setGradientFill(juce::ColourGradient::vertical(Colours::black.withAlpha(0.0f), drawer.bottom() - 24.0f,
                                                     Colours::black.withAlpha(0.22f), drawer.bottom()));
    g.drawRect(drawer.toJuce(), 1.2f);

    // The screws and vents go on after the plate, which would otherwise cover them.
    drawPlate(g, layout::faceArea.toJuce(), 0.0f);
    for (const auto& screw : layout::screws)
        drawScrew(g, screw);
    for (const auto& vents : layout::ventGrids)
        drawVentGrid(g, vents, layout::ventColumns, layout::ventRows);
}

/** The glow behind the threshold knob, its body and its engraved caption. */
void drawThresholdWell(juce::Graphics& g)
{
    const auto& knob = layout::thresholdKnob;
    const float glow = layout::thresholdGlowRadius;
    // A linear fade, not a radial one: the white is strongest at the top of the circle and gone a
    // quarter of the glow radius below the knob's centre. The knob body is drawn next, so the glow
    // shows around it.
    g.setGradientFill(juce::ColourGradient(Colours::white.withAlpha(0.3f), knob.centreX, knob.centreY - glow,
                                           Colours::white.withAlpha(0.0f), knob.centreX, knob.centreY + 0.25f * glow, false));
    g.fillEllipse(knob.centreX - glow, knob.centreY - glow, 2.0f * glow, 2.0f * glow);
    drawBigKnob(g, { knob.centreX, knob.centreY }, knob.radius);

    const auto font = faceFont(fontHeight::thresholdCaption, true, kerning::smallBold);
    const float x = layout::thresholdCaptionX - textWidth(font, "THRESHOLD") * 0.5f;
    drawTextAt(g, "THRESHOLD", x, layout::thresholdCaptionY + thresholdLightDrop, font, Colours::white.withAlpha(0.55f),
               Justification::centred);
    drawTextAt(g, "THRESHOLD", x, layout::thresholdCaptionY, font, palette::engraveDark, Justification::centred);
}

/** The ratio fader's track and a tick under each preset. */
void drawRatioTrack(juce::Graphics& g)
{
    const auto track = layout::ratioTrack.toJuce();
    const float corner = 0.5f * track.getHeight();
    g.setColour(Colours::white.withAlpha(0.6f));
    g.fillRoundedRectangle(track.translated(0.0f, 0.8f), corner);
    g.setGradientFill(juce::ColourGradient::vertical(Colours::black, track.getY(), palette::ratioTrackLow, track.getBottom()));
    g.fillRoundedRectangle(track, corner);
    for (int i = 0; i < layout::ratioPresetCount; ++i)
    {
        // Ticks, numbers and thumb all derive their x from the preset spacing, so the thumb stops
        // exactly over a tick when the ratio equals a preset.
        const float x = layout::ratioPresetX(i);
        g.setColour(Colours::white.withAlpha(0.55f));
        // The light sliver starts at x + 0.4, where the dark tick, running from x - 0.4 to x +
        // 0.4, ends. The two abut and read as one engraved line.
        g.fillRect(x + 0.4f, layout::ratioTickY, 0.6f, layout::ratioTickHeight);
        g.setColour(palette::engraveMid);
        g.fillRect(x - 0.4f, layout::ratioTickY, 0.8f, layout::ratioTickHeight);
    }
}

// Shows the mode name between two chevrons. Whichever of the three targets is being pressed turns
// to the accent colour; the strip behind them comes from the cached layer.
void drawModeStrip(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    const auto& strip = layout::modeStrip;
    drawTextAt(g, panel.modeName, strip.centreX(), layout::modeNameY, faceFont(fontHeight::modeName, true, kerning::modeName),
               panel.press.kind == PanelTargetKind::modeName ? colours.accent : Colours::white, Justification::centred);
    // Each chevron points away from the name: half width e, half height h.
    constexpr float h = 4.1f;
    const float y = strip.centreY();
    // The sign of e sets the direction: with -1.55 the stroke starts 1.55 right of x and has its
    // tip 1.55 left of it, so it points left; with +1.55 it points right.
    for (const auto& [x, e, kind] : { std::tuple { strip.x + layout::modeChevronInset, -1.55f, PanelTargetKind::modePrevious },
                                      std::tuple { strip.right() - layout::modeChevronInset, 1.55f, PanelTargetKind::modeNext } })
    {
        juce::Path chevron;
        chevron.startNewSubPath(x - e, y - h);
        chevron.lineTo(x + e, y);
        chevron.lineTo(x - e, y + h);
        g.setColour(panel.press.kind == kind ? colours.accent : palette::unlitInk);
        g.strokePath(chevron, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void drawSetupButton(juce::Graphics& g, const CompPanel& panel)
{
    const auto& button = layout::setupButton;
    drawPillButton(g, button.toJuce(), panel.showSetup, panel.press.kind == PanelTargetKind::setup);
    // The ink follows the open state and not the press, because an open setup page gives the pill
    // its light look.
    const Colour ink = panel.showSetup ? palette::inkOnLight : palette::inkOnDark;
    g.setColour(ink);
    // The icon: three sliders 8 wide, 3 apart, from 8 in and 6 down; the text from 20 in.
    constexpr float knobOffsets[] { 5.5f, 2.0f, 4.0f };
    const float iconX = button.x + 8.0f;
    for (int i = 0; i < 3; ++i)
    {
        // The rows lie 6, 9 and 12 below the button's top. Bars and dots are offset by half their
        // own height, so both are centred on the row.
        const float y = button.y + 6.0f + 3.0f * static_cast<float>(i);
        g.fillRect(iconX, y - 0.35f, 8.0f, 0.7f);
        g.fillEllipse(iconX + knobOffsets[i] - 1.1f, y - 1.1f, 2.2f, 2.2f);
    }
    drawTextAt(g, "SETUP", button.x + 20.0f, button.centreY(), faceFont(fontHeight::small, true, kerning::button), ink,
               Justification::left);
}

void drawRatioPresets(juce::Graphics& g, const CompPanel& panel)
{
    const auto font = faceFont(fontHeight::ratioPreset, true, kerning::ratioPreset);
    for (int i = 0; i < layout::ratioPresetCount; ++i)
    {
        const float preset = layout::ratioPresets[static_cast<size_t>(i)];
        const float x = layout::ratioPresetX(i);
        // The cast drops decimals, so a preset that is not a whole number would be labelled
        // wrongly.
        const juce::String text(static_cast<int>(preset));
        drawTextAt(g, text, x, layout::ratioPresetTextY + ratioPresetLightDrop, font, Colours::white.withAlpha(0.5f),
                   Justification::centred);
        // The tolerance absorbs rounding in the parameter: 4.04 still marks the 4, while 4.06
        // marks nothing. A NaN ratio fails the comparison and marks no preset.
        const bool current = std::abs(preset - panel.ratioValue) < 0.05f;
        drawTextAt(g, text, x, layout::ratioPresetTextY, font, current ? palette::presetInk : palette::engraveMid.withAlpha(0.75f),
                   Justification::centred);
    }
}

// Paints the live part of the round knobs over their cached shadows. The body is live too, since
// it changes when pressed.
void drawKnobs(juce::Graphics& g, const CompPanel& panel, const FaceReach& reach)
{
    for (size_t k = 1; k < layout::roundKnobs.size(); ++k) // the threshold knob (first) is drawn apart
    {
        const auto& knob = layout::roundKnobs[k];
        // The reach array leaves out the threshold knob, hence k - 1. It has four entries, so
        // adding a round knob means enlarging smallKnobs as well.
        if (! reach.smallKnobs[k - 1])
            continue;
        const juce::Point<float> c { knob.centreX, knob.centreY };
        const float r = knob.radius;
        const float value = panel.knobs[static_cast<size_t>(knob.slot)].value;
        drawKnobBody(g, c, r, panel.knobPressed(knob.slot));
        // Auto release in force: the release knob reads as disabled while its body stays.
        const bool disabled = knob.slot == layout::slot::release && panel.knobs[layout::slot::release].readout == "AUTO";
        if (disabled)
            g.beginTransparencyLayer(disabledOpacity);
        drawDotRing(g, c, r + layout::knobRingGap, 15, value, 135.0f, 1.15f);
        // Maps 0 to 1 onto 270 degrees centred on zero: 0 gives -135, 0.5 gives 0 and 1 gives
        // +135. The dot ring is given the same half sweep of 135, and the two have to change
        // together. Values outside the range are clamped for the needle.
        drawNeedle(g, c, 0.42f * r, 0.78f * r, juce::jlimit(0.0f, 1.0f, value) * 270.0f - 135.0f, 1.5f,
                   palette::pointerWhite);
        if (disabled)
            g.endTransparencyLayer();
    }
}

// Draws the four toggles inside the recesses that fillRecess left in the cached layer.
void drawPushButtons(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours, const FaceReach& reach)
{
    // An external key counts when it is both chosen and connected. It lights SIDECHAIN even with
    // ducking off, and it takes the normal lamp away from makeup AUTO.
    const bool keyDriven = panel.extKey && panel.sidechainConnected;
    struct Toggle
    {
        const layout::Rect& slot;
        const char* text;
        bool lit;
        bool pressed;
    };
    // The order must match FaceReach::buttons and the slots array in faceReach; the loop below
    // also relies on makeup AUTO being entry 1.
    const Toggle toggles[] {
        { layout::releaseAutoButton, "AUTO", panel.autoRelease, panel.press.kind == PanelTargetKind::releaseAuto },
        { layout::makeupAutoButton, "AUTO", panel.autoMakeup && ! keyDriven, panel.press.kind == PanelTargetKind::makeupAuto },
        { layout::sidechainButton, "SIDECHAIN", panel.duckOn || keyDriven,
          panel.drawerOpen || panel.press.kind == PanelTargetKind::sidechainButton },
        { layout::bypassButton, "BYPASS", ! panel.active, panel.press.kind == PanelTargetKind::bypass },
    };
    // A connected key overrides auto makeup: its lamp still shows the stored setting, dimmed.
    const bool makeupDimmed = keyDriven && panel.autoMakeup;
    for (size_t i = 0; i < std::size(toggles); ++i)
    {
        if (! reach.buttons[i])
            continue;
        // Two units less on each side leave the rim of the recess visible around the button.
        const auto rect = toggles[i].slot.toJuce().reduced(2.0f);
        if (i == 1 && makeupDimmed)
            drawDimmedToggle(g, rect, toggles[i].text, toggles[i].pressed, colours.blend);
        else
            drawToggle(g, rect, toggles[i].text, toggles[i].lit, toggles[i].pressed, colours.blend);
    }
}

// Draws the groups of live face items that the clip reaches. A group that is skipped keeps the
// pixels already on screen, so its reach area has to cover all it draws.
void drawFaceItems(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours, const FaceReach& reach)
{
    if (reach.modeStrip)
        drawModeStrip(g, panel, colours);

    if (reach.threshold)
    {
        const auto& knob = layout::thresholdKnob;
        const juce::Point<float> c { knob.centreX, knob.centreY };
        const float threshold = panel.knobs[layout::slot::threshold].value;
        // The threshold uses a narrower sweep of 240 degrees, so its ring gets a half sweep of 120
        // where the small knobs use 135.
        drawDotRing(g, c, layout::thresholdRingRadius, 25, threshold, 120.0f, 1.782f);
        drawNeedle(g, c, 0.5f * knob.radius, 0.8f * knob.radius, juce::jlimit(0.0f, 1.0f, threshold) * 240.0f - 120.0f,
                   1.674f, palette::pointerWhite);
        drawTextAt(g, panel.knobs[layout::slot::threshold].readout, layout::thresholdValueX, layout::thresholdValueY,
                   faceFont(fontHeight::thresholdValue, false), palette::engraveDark, Justification::left);
    }

    if (reach.display)
    {
        {
            // Keeps whatever clip or transform drawDisplay sets from carrying over to the items
            // after it.
            juce::Graphics::ScopedSaveState saved(g);
            drawDisplay(g, panel, colours);
        }
        // SETUP has no reach flag of its own and is drawn when the display's area is touched.
        drawSetupButton(g, panel);
    }
    if (reach.ratio)
    {
        drawRatioPresets(g, panel);
        drawRatioThumb(g, ratioCapX(panel.ratioValue), panel.press.kind == PanelTargetKind::ratioPreset);
    }

    if (reach.knobValues)
    {
        const auto& splits = captionSplits();
        const auto valueFont = knobValueFont();
        for (size_t i = 0; i < std::size(knobCaptions); ++i)
        {
            const auto& readout = panel.knobs[static_cast<size_t>(knobCaptions[i].slot)].readout;
            // Values are left-aligned from a fixed start, so a longer readout grows to the right
            // and the cached caption beside it stays where it is.
            drawTextAt(g, knobCaptions[i].slot == layout::slot::ratio ? ratioDisplayText(readout) : readout,
                       splits[i] + captionValueGap, layout::knobValueY, valueFont, palette::engraveDark, Justification::left);
        }
    }

    drawKnobs(g, panel, reach);
    drawPushButtons(g, panel, colours, reach);
}
} // namespace

// Reads the same splits as the painting code, so a caller placing something over a value gets the
// very x it is drawn at. Callers have to test for NaN with std::isnan, as comparing against it
// does not work.
float captionValueX(int slot)
{
    for (size_t i = 0; i < std::size(knobCaptions); ++i)
        if (knobCaptions[i].slot == slot)
            return captionSplits()[i] + captionValueGap;
    return std::numeric_limits<float>::quiet_NaN();
}

// Lets a resize stretch the old image until it settles, sparing a full redraw at every step. From
// 1000 × 500 to 1200 × 600 the proportions agree, so with 3 ticks left the old cache stays, and at
// 0 it is rebuilt. From 1000 × 500 to 1000 × 530 the ratio drifts by 0.03, over the limit, and the
// rebuild comes at once. wantedW must not be zero.
bool cacheNeedsRebuild(int cacheW, int cacheH, int wantedW, int wantedH, int settleTicks) noexcept
{
    // An empty cache has nothing to stretch; returning here also keeps its width out of the
    // division below.
    if (cacheW <= 0 || cacheH <= 0)
        return true;
    const float aspectDrift = std::abs(static_cast<float>(cacheH) / static_cast<float>(cacheW)
                                       - static_cast<float>(wantedH) / static_cast<float>(wantedW));
    if (aspectDrift > maxAspectDrift)
        return true;
    return (cacheW != wantedW || cacheH != wantedH) && settleTicks <= 0;
}

// Presets stand at equal distances, and a ratio between two of them is placed by its logarithm. If
// neighbours were 2 and 4, a ratio of 2.83 would give log(1.415) / log(2) = 0.5, halfway between
// them. The presets must be positive and strictly ascending, or the search and the division break.
float ratioCapX(float r) noexcept
{
    const auto& p = layout::ratioPresets;
    const float x0 = layout::ratioPresetFirstX;
    const float pitch = layout::ratioPresetPitch;
    // Below the first preset the cap moves left by 4 units per unit of ratio, and by no more than
    // 4 in total. NaN is replaced by the first preset and so rests exactly on it.
    if (std::isnan(r) || r <= p[0])
        return x0 - 4.0f * juce::jlimit(0.0f, 1.0f, p[0] - (std::isnan(r) ? p[0] : r));
    for (size_t i = 1; i < p.size(); ++i)
        if (r <= p[i])
            return x0 + pitch * static_cast<float>(i - 1) + pitch * std::log(r / p[i - 1]) / std::log(p[i] / p[i - 1]);
    // Ratios above the last preset, infinity included, park the cap on that preset.
    return x0 + pitch * static_cast<float>(p.size() - 1);
}

float meterOnlyMargin(float panelWidth) noexcept
{
    // The 4 / scale term is four panel pixels expressed in design units, so the margin grows as
    // the panel shrinks: 7 at 1072 pixels wide, 11 at 536, and the cap of 16 from about 330 down.
    // The floor of 0.25 also keeps a width of zero from dividing by zero.
    return std::min(16.0f, 3.0f + 4.0f / std::max(0.25f, panelWidth / layout::designWidth));
}

// Order is depth here: windows and strips come first, scales, captions and ticks on top. The
// result depends on drawerOpen, which cacheNeedsRebuild does not look at, so whoever changes that
// flag has to discard the cached image.
void drawStaticLayer(juce::Graphics& g, bool drawerOpen)
{
    drawPlateAndStrip(g);

    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(toLayoutUnits);

    const auto meterArea = layout::meterArea.toJuce();
    // The window's fill would hide the scale if it came second.
    drawWindow(g, windowPath(meterArea), meterArea);
    drawGainReductionScale(g);

    const auto modeStrip = layout::modeStrip.toJuce();
    g.setColour(Colours::white.withAlpha(0.45f));
    g.fillRoundedRectangle(modeStrip.translated(0.0f, 0.8f), layout::windowCorner);
    g.setGradientFill(juce::ColourGradient::vertical(palette::windowTop, modeStrip.getY(), palette::windowBottom, modeStrip.getBottom()));
    g.fillRoundedRectangle(modeStrip, layout::windowCorner);

    drawThresholdWell(g);

    const auto displayArea = layout::displayArea.toJuce();
    drawWindow(g, windowPath(displayArea), displayArea);

    smallKnobShadows(g);
    const auto& splits = captionSplits();
    const auto captionFont = knobCaptionFont();
    // Right-aligned at the split, so the caption's end meets the point from which the live value
    // is spaced.
    for (size_t i = 0; i < std::size(knobCaptions); ++i)
        drawTextAt(g, knobCaptions[i].caption, splits[i], layout::knobCaptionY, captionFont, palette::engraveDark,
                   Justification::right);

    drawRatioTrack(g);
    for (const auto* slot : { &layout::sidechainButton, &layout::releaseAutoButton, &layout::makeupAutoButton, &layout::bypassButton })
        fillRecess(g, slot->toJuce(), 5.0f, palette::slotRecess);

    // The two leading spaces of the second run are the gap between the words.
    drawTextLine(g,
                 { { "VESK", faceFont(fontHeight::title, true, kerning::title), palette::engraveDark },
                   { "  COMPRESSOR", faceFont(fontHeight::small, true, kerning::title), palette::engraveMid } },
                 layout::titleBox.toJuce(), Justification::centredLeft);

    if (drawerOpen)
    {
        const auto content = layout::drawerContent.toJuce();
        drawWindow(g, windowPath(content), content);
        g.setColour(palette::guideGrey);
        g.fillRect(layout::drawerDivider.toJuce());
        // Rules along the graph's top and bottom edges.
        const auto& graph = layout::drawerGraph;
        g.setColour(palette::darkRule);
        g.fillRect(graph.x, graph.y - 0.3f, graph.w, 0.6f);
        g.fillRect(graph.x, graph.bottom() - 0.3f, graph.w, 0.6f);
    }
}

// Draws back to front, from the meter through the drawer and face items to the title marks,
// dropping groups the clip misses. With the default reach the tests on the clip's bounds are the
// sole filter.
void drawDynamicLayer(juce::Graphics& g, const CompPanel& panel, float panelWidth, const FaceReach& reach)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(toLayoutUnits);
    // Read after the transform is added, so the clip is in layout units and can be compared with
    // the layout rectangles directly.
    const auto clip = g.getClipBounds().toFloat();
    const auto colours = makeFaceColours(panel.extKeyAnim, panel.knobs[layout::slot::mix].value, panel.active);

    const auto meterArea = layout::meterArea.toJuce();
    if (reach.meter && clip.intersects(meterArea))
    {
        juce::Graphics::ScopedSaveState meterState(g);
        drawGainReductionMeter(g, panel, colours);
    }
    const float margin = meterOnlyMargin(panelWidth);
    // Meter movement is the frequent repaint. When the whole clip lies within the meter window
    // plus margin, nothing else is drawn; the margin allows for a clip grown by rounding and edge
    // smoothing.
    if (meterArea.expanded(margin).contains(clip))
        return;

    if (panel.drawerOpen && (reach.drawerControls || reach.drawerGraph) && clip.intersects(layout::drawerContent.toJuce()))
    {
        juce::Graphics::ScopedSaveState drawerState(g);
        drawDrawer(g, panel, colours, clip, margin, reach.drawerControls, reach.drawerGraph);
    }
    if (clip.getY() < layout::faceItemsBottom)
        drawFaceItems(g, panel, colours, reach);
    if (clip.intersects(layout::titleMarkArea.toJuce()))
        drawTitleMarks(g, panel, colours);
}

// Must be called before the paint adds its scale, because layoutRectToPixels gives panel pixels
// while the clip test works in the context's current units.
FaceReach faceReach(juce::Graphics& g, const CompPanel& panel)
{
    // Tested in the paint's own pixels: the framework tests a clip region exactly only while the
    // transform is a translation (otherwise against its bounds, which reaches everything).
    auto reaches = [&](const layout::Rect& r) { return g.clipRegionIntersects(panel.layoutRectToPixels(r)); };
    FaceReach reach;
    reach.meter = reaches(layout::meterArea);
    reach.drawerControls = reaches(layout::drawerControlsArea);
    reach.drawerGraph = reaches(layout::drawerGraphRepaint);
    reach.modeStrip = reaches(layout::modeStrip);
    reach.threshold = reaches(layout::thresholdArea);
    reach.display = reaches(layout::displayArea);
    reach.ratio = reaches(layout::ratioArea);
    reach.knobValues = reaches(layout::knobValuesArea);
    for (size_t k = 1; k < layout::roundKnobs.size(); ++k)
    {
        const auto& knob = layout::roundKnobs[k];
        const float extent = knob.radius + layout::knobRingGap + 2.0f; // the lamps' ring and the dots on it
        reach.smallKnobs[k - 1] = reaches({ knob.centreX - extent, knob.centreY - extent, 2.0f * extent, 2.0f * extent });
    }
    // Same order as the toggles in drawPushButtons, which reads the flags by index.
    const layout::Rect* slots[] { &layout::releaseAutoButton, &layout::makeupAutoButton, &layout::sidechainButton,
                                  &layout::bypassButton };
    for (size_t i = 0; i < std::size(slots); ++i)
    {
        // A lit button's glow reaches 0.78 w sideways and 1.25 h up and down from its centre.
        const auto& slot = *slots[i];
        reach.buttons[i] = reaches({ slot.centreX() - 0.8f * slot.w, slot.centreY() - 1.3f * slot.h, 1.6f * slot.w, 2.6f * slot.h });
    }
    return reach;
}

// Runs the whole paint. The cache is sized in device pixels while the live layer is scaled from
// the panel's logical width, so the two stay aligned on high-density screens.
void paintPanel(juce::Graphics& g, CompPanel& panel)
{
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = panel.getWidth();
    const int height = panel.getHeight();
    // A panel 1072 wide on a display of scale 2 wants an image 2144 wide. At least one pixel keeps
    // the image valid and the aspect test free of a zero divisor.
    const int wantedW = std::max(1, juce::roundToInt(static_cast<float>(width) * p));
    const int wantedH = std::max(1, juce::roundToInt(static_cast<float>(height) * p));

    auto& cache = panel.backgroundCache;
    if (! cache.isValid() || cacheNeedsRebuild(cache.getWidth(), cache.getHeight(), wantedW, wantedH, panel.resizeSettleTicks))
    {
        // The plate and the drawer strip cover every pixel, so the cache is opaque: an RGB image
        // blits without a per-pixel blend.
        cache = juce::Image(juce::Image::RGB, wantedW, wantedH, true);
        juce::Graphics cacheGraphics(cache);
        // One factor for both axes, taken from the width, so shapes keep their proportions; 2144 /
        // 1072 draws the design at twice its size.
        cacheGraphics.addTransform(juce::AffineTransform::scale(static_cast<float>(wantedW) / layout::designWidth));
        drawStaticLayer(cacheGraphics, panel.drawerOpen);
    }

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // Stretched to the panel's bounds, which is what lets an image of the old size stand in during
    // a resize.
    g.drawImage(cache, panel.getLocalBounds().toFloat());

    // Without a width the scale would be zero and the division of the clip below meaningless.
    if (width <= 0)
        return;
    const float s = static_cast<float>(width) / layout::designWidth;
    // Taken before the scale is added, then divided by it: at a width of 536 a clip of 100 pixels
    // covers 200 canvas units. It lacks the shift to layout units that drawDynamicLayer adds for
    // itself.
    const auto clipCanvas = g.getClipBounds().toFloat() / s;
    const auto reach = faceReach(g, panel);
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(juce::AffineTransform::scale(s));
        drawDynamicLayer(g, panel, static_cast<float>(width), reach);
    }
    // Comes after the drawing, so a region is reported as settled once its pixels have been
    // painted.
    panel.consumeDirtyRegions(clipCanvas);
}
} // namespace vesk::face
