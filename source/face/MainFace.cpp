#include "face/MainFace.h"

#include "editor/CompPanel.h"
#include "face/Display.h"
#include "face/DrawerPages.h"
#include "face/FacePrimitives.h"
#include "face/FaceStyle.h"
#include "face/Meters.h"

#include <cmath>

namespace vesk::face
{
namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Justification;

constexpr float maxAspectDrift = 0.02f;
// Face items start above this layout y; a clip starting at or below it reaches only the drawer.
constexpr float faceItemsBottom = 276.0f;


// Extents of the live item groups (layout units), for testing them against the clip region.
constexpr layout::Rect drawerControlsArea { 52, 300, 316, 152 };
constexpr layout::Rect thresholdArea { 318, 72, 170, 162 }; // lamp ring and the value beside the caption
constexpr layout::Rect ratioArea { 492, 160, 110, 46 };
constexpr layout::Rect knobValuesArea { 480, 218, 520, 16 };

const juce::AffineTransform toLayoutUnits = juce::AffineTransform::translation(layout::originX, layout::originY);

struct KnobCaption
{
    const char* caption;
    int slot;
    float centreX;
    const char* sample; // the default readout: keeps the caption still while the value changes
};
constexpr KnobCaption knobCaptions[] { { "RATIO", 1, 546.0f, "4:1" },
                                       { "ATTACK", 2, 656.0f, "10.0 ms" },
                                       { "RELEASE", 3, 754.0f, "120 ms" },
                                       { "MAKEUP", 5, 852.0f, "+0.0 dB" },
                                       { "MIX", 6, 944.0f, "100%" } };
constexpr float captionValueGap = 4.5f;

juce::Font knobCaptionFont() { return faceFont(fontHeight::knobCaption, true, kerning::caption); }
juce::Font knobValueFont() { return faceFont(fontHeight::knobValue, false); }

/** Caption split points, measured once: the caption ends at X, the value starts at X + 4.5. */
const std::array<float, std::size(knobCaptions)>& captionSplits()
{
    static const auto splits = [] {
        std::array<float, std::size(knobCaptions)> x {};
        const auto captionFont = knobCaptionFont();
        const auto valueFont = knobValueFont();
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float wl = textWidth(captionFont, knobCaptions[i].caption);
            const float wv = textWidth(valueFont, knobCaptions[i].sample);
            x[i] = knobCaptions[i].centreX - (wl + captionValueGap + wv) * 0.5f + wl;
        }
        return x;
    }();
    return splits;
}

void fillRecess(juce::Graphics& g, juce::Rectangle<float> r, float corner, Colour inside)
{
    g.setColour(Colours::white.withAlpha(0.45f));
    g.fillRoundedRectangle(r.translated(0.0f, 0.8f), corner);
    g.setColour(inside);
    g.fillRoundedRectangle(r, corner);
}

void smallKnobShadows(juce::Graphics& g)
{
    for (const auto& knob : layout::roundKnobs)
    {
        if (knob.slot == layout::slot::threshold)
            continue;
        const float r = knob.radius;
        juce::Path body;
        body.addEllipse(knob.centreX - r, knob.centreY - r, 2.0f * r, 2.0f * r);
        const int blur = std::max(4, juce::roundToInt(0.45f * r));
        drawDropShadow(g, body, Colours::black.withAlpha(static_cast<juce::uint8>(0x70)), blur,
                       { 0, std::max(3, juce::roundToInt(0.32f * r)) });
        drawDropShadow(g, body, Colours::black.withAlpha(static_cast<juce::uint8>(0x80)), std::max(2, blur / 4),
                       { 0, std::max(1, juce::roundToInt(0.08f * r)) });
    }
}

void drawModeStrip(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours)
{
    drawTextAt(g, panel.modeName, 390.0f, 49.3f, faceFont(fontHeight::modeName, true, kerning::modeName),
               panel.press.kind == PanelTargetKind::modeName ? colours.accent : Colours::white, Justification::centred);
    for (const auto& [x, e, kind] : { std::tuple { 327.0f, -1.55f, PanelTargetKind::modePrevious },
                                      std::tuple { 453.0f, 1.55f, PanelTargetKind::modeNext } })
    {
        juce::Path chevron;
        chevron.startNewSubPath(x - e, 44.9f);
        chevron.lineTo(x + e, 49.0f);
        chevron.lineTo(x - e, 53.1f);
        g.setColour(panel.press.kind == kind ? colours.accent : palette::unlitInk);
        g.strokePath(chevron, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void drawSetupButton(juce::Graphics& g, const CompPanel& panel)
{
    drawPillButton(g, layout::setupButton.toJuce(), panel.showSetup, panel.press.kind == PanelTargetKind::setup);
    const Colour ink = panel.showSetup ? palette::inkOnLight : palette::inkOnDark;
    g.setColour(ink);
    constexpr float knobOffsets[] { 5.5f, 2.0f, 4.0f };
    for (int i = 0; i < 3; ++i)
    {
        const float y = 49.0f + 3.0f * static_cast<float>(i);
        g.fillRect(923.0f, y - 0.35f, 8.0f, 0.7f);
        g.fillEllipse(923.0f + knobOffsets[i] - 1.1f, y - 1.1f, 2.2f, 2.2f);
    }
    drawTextAt(g, "SETUP", 935.0f, 52.0f, faceFont(fontHeight::small, true, kerning::button), ink, Justification::left);
}

void drawRatioPresets(juce::Graphics& g, const CompPanel& panel)
{
    const auto font = faceFont(fontHeight::ratioPreset, true, kerning::ratioPreset);
    for (int i = 0; i < layout::ratioPresetCount; ++i)
    {
        const float preset = layout::ratioPresets[static_cast<size_t>(i)];
        const float x = layout::ratioPresetFirstX + layout::ratioPresetPitch * static_cast<float>(i);
        const juce::String text(static_cast<int>(preset));
        drawTextAt(g, text, x, 172.1f, font, Colours::white.withAlpha(0.5f), Justification::centred);
        const bool current = std::abs(preset - panel.ratioValue) < 0.05f;
        drawTextAt(g, text, x, 171.5f, font, current ? palette::presetInk : palette::engraveMid.withAlpha(0.75f),
                   Justification::centred);
    }
}

void drawKnobs(juce::Graphics& g, const CompPanel& panel, const FaceReach& reach)
{
    for (size_t k = 1; k < layout::roundKnobs.size(); ++k) // the threshold knob (first) is drawn apart
    {
        const auto& knob = layout::roundKnobs[k];
        if (! reach.smallKnobs[k - 1])
            continue;
        const juce::Point<float> c { knob.centreX, knob.centreY };
        const float r = knob.radius;
        const float value = panel.knobs[static_cast<size_t>(knob.slot)].value;
        drawKnobBody(g, c, r, panel.press.is(PanelTargetKind::knob, knob.slot));
        // Auto release in force: the release knob reads as disabled while its body stays.
        const bool disabled = knob.slot == layout::slot::release && panel.knobs[layout::slot::release].readout == "AUTO";
        if (disabled)
            g.beginTransparencyLayer(0.35f);
        drawDotRing(g, c, r + 6.5f, 15, value, 135.0f, 1.15f);
        drawNeedle(g, c, 0.42f * r, 0.78f * r, juce::jlimit(0.0f, 1.0f, value) * 270.0f - 135.0f, 1.5f,
                   palette::pointerWhite);
        if (disabled)
            g.endTransparencyLayer();
    }
}

void drawPushButtons(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours, const FaceReach& reach)
{
    const bool keyDriven = panel.extKey && panel.sidechainConnected;
    struct Toggle
    {
        const layout::Rect& slot;
        const char* text;
        bool lit;
        bool pressed;
    };
    const Toggle toggles[] {
        { layout::releaseAutoButton, "AUTO", panel.autoRelease, panel.press.kind == PanelTargetKind::releaseAuto },
        { layout::makeupAutoButton, "AUTO", panel.autoMakeup && ! keyDriven, panel.press.kind == PanelTargetKind::makeupAuto },
        { layout::sidechainButton, "SIDECHAIN", panel.duckOn || keyDriven,
          panel.drawerOpen || panel.press.kind == PanelTargetKind::sidechainButton },
        { layout::bypassButton, "BYPASS", ! panel.active, panel.press.kind == PanelTargetKind::bypass },
    };
    for (size_t i = 0; i < std::size(toggles); ++i)
        if (reach.buttons[i])
            drawToggle(g, toggles[i].slot.toJuce().reduced(2.0f), toggles[i].text, toggles[i].lit, toggles[i].pressed,
                       colours.blend);
}

void drawFaceItems(juce::Graphics& g, const CompPanel& panel, const FaceColours& colours, const FaceReach& reach)
{
    if (reach.modeStrip)
        drawModeStrip(g, panel, colours);

    if (reach.threshold)
    {
        const float threshold = panel.knobs[layout::slot::threshold].value;
        drawDotRing(g, { 390.0f, 144.0f }, 65.0f, 25, threshold, 120.0f, 1.782f);
        drawNeedle(g, { 390.0f, 144.0f }, 27.0f, 43.2f, juce::jlimit(0.0f, 1.0f, threshold) * 240.0f - 120.0f, 1.674f,
                   palette::pointerWhite);
        drawTextAt(g, panel.knobs[layout::slot::threshold].readout, 409.0f, 224.5f, faceFont(fontHeight::thresholdValue, false),
                   palette::engraveDark, Justification::left);
    }

    if (reach.display)
    {
        {
            juce::Graphics::ScopedSaveState saved(g);
            drawDisplay(g, panel, colours);
        }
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
            drawTextAt(g, knobCaptions[i].slot == layout::slot::ratio ? ratioDisplayText(readout) : readout,
                       splits[i] + captionValueGap, 226.2f, valueFont, palette::engraveDark, Justification::left);
        }
    }

    drawKnobs(g, panel, reach);
    drawPushButtons(g, panel, colours, reach);
}
} // namespace

bool cacheNeedsRebuild(int cacheW, int cacheH, int wantedW, int wantedH, int settleTicks) noexcept
{
    if (cacheW <= 0 || cacheH <= 0)
        return true;
    const float aspectDrift = std::abs(static_cast<float>(cacheH) / static_cast<float>(cacheW)
                                       - static_cast<float>(wantedH) / static_cast<float>(wantedW));
    if (aspectDrift > maxAspectDrift)
        return true;
    return (cacheW != wantedW || cacheH != wantedH) && settleTicks <= 0;
}

float ratioCapX(float r) noexcept
{
    const auto& p = layout::ratioPresets;
    const float x0 = layout::ratioPresetFirstX;
    const float pitch = layout::ratioPresetPitch;
    if (std::isnan(r) || r <= p[0])
        return x0 - 4.0f * juce::jlimit(0.0f, 1.0f, p[0] - (std::isnan(r) ? p[0] : r));
    for (size_t i = 1; i < p.size(); ++i)
        if (r <= p[i])
            return x0 + pitch * static_cast<float>(i - 1) + pitch * std::log(r / p[i - 1]) / std::log(p[i] / p[i - 1]);
    return x0 + pitch * static_cast<float>(p.size() - 1);
}

float meterOnlyMargin(float panelWidth) noexcept
{
    return std::min(16.0f, 3.0f + 4.0f / std::max(0.25f, panelWidth / layout::designWidth));
}

void drawStaticLayer(juce::Graphics& g, bool drawerOpen)
{
    const auto& drawer = layout::drawerArea;
    g.setGradientFill(juce::ColourGradient::vertical(palette::drawerStripTop, drawer.y, palette::drawerStripBottom, drawer.bottom()));
    g.fillRect(drawer.toJuce());
    g.setGradientFill(juce::ColourGradient::vertical(Colours::black.withAlpha(0.0f), drawer.bottom() - 24.0f,
                                                     Colours::black.withAlpha(0.22f), drawer.bottom()));
    g.drawRect(drawer.toJuce(), 1.2f);

    drawPlate(g, layout::faceArea.toJuce(), 0.0f);
    for (const auto& screw : { juce::Point<float> { 30, 18 }, { 30, 254 }, { 1042, 18 }, { 1042, 254 } })
        drawScrew(g, screw);
    drawVentGrid(g, { 19.26f, 39.34f }, 4, 28);
    drawVentGrid(g, { 1031.26f, 39.34f }, 4, 28);

    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(toLayoutUnits);

    const auto meterArea = layout::meterArea.toJuce();
    drawWindow(g, windowPath(meterArea), meterArea);
    drawGainReductionScale(g);

    const auto modeStrip = layout::modeStrip.toJuce();
    g.setColour(Colours::white.withAlpha(0.45f));
    g.fillRoundedRectangle(modeStrip.translated(0.0f, 0.8f), 11.0f);
    g.setGradientFill(juce::ColourGradient::vertical(palette::windowTop, modeStrip.getY(), palette::windowBottom, modeStrip.getBottom()));
    g.fillRoundedRectangle(modeStrip, 11.0f);

    g.setGradientFill(juce::ColourGradient(Colours::white.withAlpha(0.3f), 390.0f, 63.0f, Colours::white.withAlpha(0.0f),
                                           390.0f, 164.25f, false));
    g.fillEllipse(309.0f, 63.0f, 162.0f, 162.0f);
    drawBigKnob(g, { 390.0f, 144.0f }, 54.0f);

    const auto thresholdFont = faceFont(fontHeight::thresholdCaption, true, kerning::smallBold);
    const float thresholdX = 402.0f - textWidth(thresholdFont, "THRESHOLD") * 0.5f;
    drawTextAt(g, "THRESHOLD", thresholdX, 224.7f, thresholdFont, Colours::white.withAlpha(0.55f), Justification::centred);
    drawTextAt(g, "THRESHOLD", thresholdX, 224.0f, thresholdFont, palette::engraveDark, Justification::centred);

    const auto displayArea = layout::displayArea.toJuce();
    drawWindow(g, windowPath(displayArea), displayArea);

    smallKnobShadows(g);
    const auto& splits = captionSplits();
    const auto captionFont = knobCaptionFont();
    for (size_t i = 0; i < std::size(knobCaptions); ++i)
        drawTextAt(g, knobCaptions[i].caption, splits[i], 226.0f, captionFont, palette::engraveDark, Justification::right);

    g.setColour(Colours::white.withAlpha(0.6f));
    g.fillRoundedRectangle(495.0f, 188.2f, 102.0f, 5.2f, 2.6f);
    g.setGradientFill(juce::ColourGradient::vertical(Colours::black, 187.4f, palette::ratioTrackLow, 192.6f));
    g.fillRoundedRectangle(495.0f, 187.4f, 102.0f, 5.2f, 2.6f);
    for (int i = 0; i < layout::ratioPresetCount; ++i)
    {
        const float x = layout::ratioPresetFirstX + layout::ratioPresetPitch * static_cast<float>(i);
        g.setColour(Colours::white.withAlpha(0.55f));
        g.fillRect(x + 0.4f, 181.4f, 0.6f, 3.6f);
        g.setColour(palette::engraveMid);
        g.fillRect(x - 0.4f, 181.4f, 0.8f, 3.6f);
    }

    for (const auto* slot : { &layout::sidechainButton, &layout::releaseAutoButton, &layout::makeupAutoButton, &layout::bypassButton })
        fillRecess(g, slot->toJuce(), 5.0f, palette::slotRecess);

    drawTextLine(g,
                 { { "VESK", faceFont(fontHeight::title, true, kerning::title), palette::engraveDark },
                   { "  COMPRESSOR", faceFont(fontHeight::small, true, kerning::title), palette::engraveMid } },
                 { 493.0f, 242.0f, 140.0f, 16.0f }, Justification::centredLeft);

    if (drawerOpen)
    {
        const auto content = layout::drawerContent.toJuce();
        drawWindow(g, windowPath(content), content);
        g.setColour(palette::guideGrey);
        g.fillRect(365.6f, 316.0f, 0.8f, 120.0f);
        g.setColour(palette::darkRule);
        g.fillRect(384.0f, 315.7f, 580.0f, 0.6f);
        g.fillRect(384.0f, 435.7f, 580.0f, 0.6f);
    }
}

void drawDynamicLayer(juce::Graphics& g, const CompPanel& panel, float panelWidth, const FaceReach& reach)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(toLayoutUnits);
    const auto clip = g.getClipBounds().toFloat();
    const auto colours = makeFaceColours(panel.extKeyAnim, panel.knobs[layout::slot::mix].value, panel.active);

    const auto meterArea = layout::meterArea.toJuce();
    if (reach.meter && clip.intersects(meterArea))
    {
        juce::Graphics::ScopedSaveState meterState(g);
        drawGainReductionMeter(g, panel, colours);
    }
    const float margin = meterOnlyMargin(panelWidth);
    if (meterArea.expanded(margin).contains(clip))
        return;

    if (panel.drawerOpen && (reach.drawerControls || reach.drawerGraph) && clip.intersects(layout::drawerContent.toJuce()))
    {
        juce::Graphics::ScopedSaveState drawerState(g);
        drawDrawer(g, panel, colours, clip, margin, reach.drawerControls, reach.drawerGraph);
    }
    if (clip.getY() < faceItemsBottom)
        drawFaceItems(g, panel, colours, reach);
}

FaceReach faceReach(juce::Graphics& g, const CompPanel& panel)
{
    // Tested in the paint's own pixels: the framework tests a clip region exactly only while the
    // transform is a translation (otherwise against its bounds, which reaches everything).
    auto reaches = [&](const layout::Rect& r) { return g.clipRegionIntersects(panel.layoutRectToPixels(r)); };
    FaceReach reach;
    reach.meter = reaches(layout::meterArea);
    reach.drawerControls = reaches(drawerControlsArea);
    reach.drawerGraph = reaches(layout::drawerGraphRepaint);
    reach.modeStrip = reaches(layout::modeStrip);
    reach.threshold = reaches(thresholdArea);
    reach.display = reaches(layout::displayArea);
    reach.ratio = reaches(ratioArea);
    reach.knobValues = reaches(knobValuesArea);
    for (size_t k = 1; k < layout::roundKnobs.size(); ++k)
    {
        const auto& knob = layout::roundKnobs[k];
        const float extent = knob.radius + 6.5f + 2.0f; // the lamps' ring and the dots on it
        reach.smallKnobs[k - 1] = reaches({ knob.centreX - extent, knob.centreY - extent, 2.0f * extent, 2.0f * extent });
    }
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

void paintPanel(juce::Graphics& g, CompPanel& panel)
{
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = panel.getWidth();
    const int height = panel.getHeight();
    const int wantedW = std::max(1, juce::roundToInt(static_cast<float>(width) * p));
    const int wantedH = std::max(1, juce::roundToInt(static_cast<float>(height) * p));

    auto& cache = panel.backgroundCache;
    if (! cache.isValid() || cacheNeedsRebuild(cache.getWidth(), cache.getHeight(), wantedW, wantedH, panel.resizeSettleTicks))
    {
        // The plate and the drawer strip cover every pixel, so the cache is opaque: an RGB image
        // blits without a per-pixel blend.
        cache = juce::Image(juce::Image::RGB, wantedW, wantedH, true);
        juce::Graphics cacheGraphics(cache);
        cacheGraphics.addTransform(juce::AffineTransform::scale(static_cast<float>(wantedW) / layout::designWidth));
        drawStaticLayer(cacheGraphics, panel.drawerOpen);
    }

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(cache, panel.getLocalBounds().toFloat());

    if (width <= 0)
        return;
    const float s = static_cast<float>(width) / layout::designWidth;
    const auto clipCanvas = g.getClipBounds().toFloat() / s;
    const auto reach = faceReach(g, panel);
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(juce::AffineTransform::scale(s));
        drawDynamicLayer(g, panel, static_cast<float>(width), reach);
    }
    panel.consumeDirtyRegions(clipCanvas);
}
} // namespace vesk::face
