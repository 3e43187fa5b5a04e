// What lies under a point, and the two lists whose places are found by measuring text: the
// display's chips and the drawer's status line. The face draws both from here.

#include "editor/CompPanel.h"

#include "editor/ValueEntry.h"

#include "face/FaceStyle.h"
#include "params/ParameterTexts.h"

#include <array>

namespace vesk
{
namespace
{
using Kind = PanelTargetKind;

bool isOff(const juce::String& readout) { return readout == "Off"; }

const juce::String& statusSeparator()
{
    static const juce::String separator(juce::CharPointer_UTF8(" \xc2\xb7 "));
    return separator;
}

// The display and drawer tests stay out of line: hitTest's common paths (knobs, the strip, the
// buttons) then run without saving registers.

/** Inside the display window: chips, then the setup row's knobs and switches or the ratio box. */
[[gnu::noinline]] PanelTarget hitDisplay(const CompPanel& panel, float x, float y)
{
    // Chips are tested first, so a chip wins over a setup control or the ratio box where they
    // overlap.
    for (const auto& chip : panel.buildChips())
        if (chip.rect.contains(x, y))
            return { Kind::chip, chip.target };
    if (! panel.showSetup)
        return layout::ratioBox.contains(x, y) ? PanelTarget { Kind::knob, layout::slot::ratio } : PanelTarget {};

    for (int i = 0; i < layout::setupKnobCount; ++i)
        if (layout::setupKnob(i).contains(x, y))
            return { Kind::knob, layout::setupKnobSlots[(size_t) i] };
    for (int i = 0; i < layout::setupSwitchCount; ++i)
    {
        // Without RMS the first switch answers as one locked area with no halves, and the continue
        // keeps it from also being reported as a usable switch.
        if (i == 0 && ! panel.rmsAvailable)
        {
            if (layout::setupSwitch(i).contains(x, y))
                return { Kind::lockedSwitch, i };
            continue;
        }
        // Switch and half are packed into one index: the right half of switch 1 gives 2 * 1 + 1 =
        // 3. CompPanel::click unpacks it with / 2 and % 2, so both places must change together.
        if (layout::setupSwitch(i).contains(x, y))
            return { Kind::setupSwitchHalf, 2 * i + (x >= layout::setupSwitchRightHalfX(i) ? 1 : 0) };
    }
    return {};
}

/** Inside the open drawer: tabs, the status link, then the current page's controls. */
[[gnu::noinline]] PanelTarget hitDrawer(const CompPanel& panel, float x, float y)
{
    // The tab's index is the drawer page it opens: 0 for the sidechain page, 1 for the duck page.
    if (layout::sidechainTab.grown(layout::smallButtonHitGrow).contains(x, y))
        return { Kind::drawerTab, 0 };
    if (layout::duckTab.grown(layout::smallButtonHitGrow).contains(x, y))
        return { Kind::drawerTab, 1 };
    // The link's place depends on the measured width of its text, so the status is built again for
    // the test.
    const auto status = panel.drawerStatus();
    if (status.hasLink && status.link.contains(x, y))
        return { Kind::statusLink, -1 };

    if (panel.drawerPage == 0)
    {
        if (layout::extKeySwitchHit.contains(x, y))
            return { Kind::extKeyHalf, x >= layout::extKeySwitchSplitX ? 1 : 0 };
        if (layout::schpfKnobBox.contains(x, y))
            return { Kind::knob, layout::slot::schpf };
        if (layout::sclpfKnobBox.contains(x, y))
            return { Kind::knob, layout::slot::sclpf };
        if (layout::linkKnobBox.contains(x, y))
            return { Kind::knob, layout::slot::link };
        if (layout::stereoSwitchHit.contains(x, y))
            return { Kind::stereoHalf, x >= layout::stereoSwitchSplitX ? 1 : 0 };
        if (layout::monitorStripHit.contains(x, y))
        {
            // The division turns the distance from the strip's left edge into a segment number. At
            // the far right edge it could reach monitorSegments, one too many, so the result is
            // limited to the last segment.
            const int segment = (int) ((x - layout::monitorStripHit.x) / layout::monitorSegmentWidth);
            return { Kind::monitorSegment, juce::jlimit(0, layout::monitorSegments - 1, segment) };
        }
        return {};
    }
    if (layout::duckRateStripHit.contains(x, y))
    {
        // Found as for the monitor strip. Segment 0 means off, so click() subtracts 1 to get the
        // rate.
        const int segment = (int) ((x - layout::duckRateStripHit.x) / layout::duckRateSegmentWidth);
        return { Kind::duckRateSegment, juce::jlimit(0, layout::duckRateSegments - 1, segment) };
    }
    if (layout::duckDepthBox.contains(x, y))
        return { Kind::knob, layout::slot::duckDepth };
    if (layout::duckLengthBox.contains(x, y))
        return { Kind::knob, layout::slot::duckLength };
    for (int i = 0; i < layout::duckShapeCount; ++i)
        if (layout::shapeButton(i).contains(x, y))
            return { Kind::duckShapeButton, i };
    if (layout::duckGraphHit.contains(x, y))
        return { Kind::duckGraph, -1 };
    return {};
}
} // namespace

// Finds the target at a point given in layout units; callers convert pixels with toLayout first.
// The first match wins, so the order of the tests decides any overlap. A default PanelTarget means
// that nothing was hit.
PanelTarget CompPanel::hitTest(juce::Point<float> p) const
{
    const float x = p.x;
    const float y = p.y;

    for (const auto& knob : layout::roundKnobs)
    {
        const float dx = x - knob.centreX;
        const float dy = y - knob.centreY;
        // The knob is a circle with some slack around it. Comparing squared distances gives the
        // same answer as comparing distances, without a square root.
        const float reach = knob.radius + layout::roundKnobHitSlack;
        if (dx * dx + dy * dy <= reach * reach)
            return { Kind::knob, knob.slot };
    }

    for (const int slot : valueTextSlots)
        if (valueTextArea(slot).contains(x, y))
            return { Kind::valueText, slot };

    if (layout::modeStrip.contains(x, y))
    {
        // The ends of the strip step backwards and forwards, and what lies between them, including
        // both borders, is the mode name.
        if (x < layout::modeStrip.x + layout::modeStripStepWidth)
            return { Kind::modePrevious, -1 };
        if (x > layout::modeStrip.right() - layout::modeStripStepWidth)
            return { Kind::modeNext, -1 };
        return { Kind::modeName, -1 };
    }
    if (layout::setupButton.grown(layout::smallButtonHitGrow).contains(x, y))
        return { Kind::setup, -1 };
    // The display answers for its whole area: even when hitDisplay finds nothing, the tests
    // further down are not tried.
    if (layout::displayArea.contains(x, y))
        return hitDisplay(*this, x, y);
    if (layout::ratioPresetStrip.contains(x, y))
        return { Kind::ratioPreset, layout::ratioPresetAt(x) };

    if (layout::sidechainButton.contains(x, y))
        return { Kind::sidechainButton, -1 };
    if (layout::releaseAutoButton.contains(x, y))
        return { Kind::releaseAuto, -1 };
    if (layout::makeupAutoButton.contains(x, y))
        return { Kind::makeupAuto, -1 };
    if (layout::bypassButton.contains(x, y))
        return { Kind::bypass, -1 };
    if (layout::titleHit.contains(x, y))
        return { Kind::title, -1 };

    // Drawer controls can be hit only while the drawer is open, so a closed drawer leaves this
    // area empty.
    if (drawerOpen && layout::drawerContent.contains(x, y))
        return hitDrawer(*this, x, y);
    return {};
}

// Lists the lit chips with their places, laid out from right to left. The first lit candidate sits
// rightmost, and an unlit one leaves no gap because the cursor does not move for it.
PanelChipList CompPanel::buildChips() const
{
    struct Candidate
    {
        const char* text;
        bool lit;
        int32_t target;
        bool warning;
    };
    // The order here is the order on screen, from the right. The target is read by
    // CompPanel::click: 0 shows the setup row, 1 opens the sidechain page, 2 the duck page.
    // Several chips are lit by comparing readout text, so a change to the wording "Off" or "100%"
    // changes which chips appear.
    const std::array<Candidate, layout::maxChips> candidates { {
        { "RANGE", ! isOff(knobs[layout::slot::range].readout), 0, false },
        { "LOOKAHEAD", ! isOff(knobs[layout::slot::lookahead].readout), 0, false },
        { "SC HPF", ! isOff(knobs[layout::slot::schpf].readout), 1, false },
        { "EXT", extKey, 1, ! sidechainConnected },
        { "DUCK", duckOn, 2, false },
        { "LINK", knobs[layout::slot::link].readout != "100%", 1, false },
        { "M/S", midSide, 1, false },
        // Listening to the key or the delta is no mix: the chip warns.
        { monitorMode == 2 ? "DELTA" : "KEY", monitorMode != 0, 1, true },
    } };

    PanelChipList list;
    const auto font = face::chipFont();
    float chipCursor = layout::chipCursorStart;
    for (const auto& candidate : candidates)
    {
        if (! candidate.lit)
            continue;
        const float b = face::textWidth(font, candidate.text);
        const float w = std::max(b + layout::chipPadding, layout::chipMinWidth);
        auto& chip = list.chips[(size_t) list.count++];
        chip.text = candidate.text;
        chip.target = candidate.target;
        chip.warning = candidate.warning;
        // The cursor marks the right edge of the text, and the box is centred on the text. With
        // the cursor at 500, a text 30 wide and a box 40 wide, the centre is 485 and the box runs
        // from 465 to 505.
        chip.rect = { chipCursor - b * 0.5f - w * 0.5f, layout::chipY, w, layout::chipHeight };
        chip.cursor = chipCursor;
        // The step uses the text width, not the box width, so chipSpacing has to cover the padding
        // of the boxes as well as the gap between them.
        chipCursor -= b + layout::chipSpacing;
    }
    return list;
}

// Each page reports on the other one: page 0 sums up the duck, page 1 the external key and the
// high-pass filter. With nothing active there, the text stays empty and there is no link.
DrawerStatus CompPanel::drawerStatus() const
{
    DrawerStatus status;
    if (drawerPage == 0)
    {
        if (duckOn)
        {
            // Both indices are brought into range before they pick a name: the rate goes to the
            // nearest end, an unknown shape falls back to shape 0.
            const int rate = juce::jlimit(0, params::numDuckRateNames - 1, (int) duckRate);
            const int shape = duckShape >= 0 && duckShape < layout::duckShapeCount ? duckShape : 0;
            status.text = juce::String("DUCK ") + params::duckRateNames[rate] + statusSeparator() + params::duckShapeNames[shape]
                        + statusSeparator() + knobs[layout::slot::duckDepth].readout;
        }
    }
    else
    {
        if (extKey)
        {
            status.text = sidechainConnected ? "EXT" : "EXT NO KEY";
            status.warning = ! sidechainConnected;
        }
        if (! isOff(knobs[layout::slot::schpf].readout))
        {
            // The separator is added only after an earlier part, so the filter alone does not
            // start with a dot.
            if (status.text.isNotEmpty())
                status.text += statusSeparator();
            status.text += "SC HPF " + knobs[layout::slot::schpf].readout;
        }
    }

    if (status.text.isNotEmpty())
    {
        const float b = face::textWidth(face::chipFont(), status.text);
        status.hasLink = true;
        // The text ends at statusLinkRightX and the clickable box reaches one padding further on
        // both sides, so a longer text grows to the left.
        status.link = { layout::statusLinkRightX - b - layout::statusLinkPadding, layout::statusLinkY,
                        b + 2.0f * layout::statusLinkPadding, layout::statusLinkHeight };
    }
    return status;
}

} // namespace vesk
