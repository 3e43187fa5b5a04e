#include "FaceSnapshot.h"

#include "RenderSession.h"

#include "editor/VeskEditor.h"
#include "face/MainFace.h"
#include "params/ParameterIds.h"
#include "processor/VeskProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cmath>

namespace vesk::tools
{
namespace
{
constexpr float peakAboveLevelDb = 2.0f;
constexpr float highestLevelDb = 24.0f;

/** One key-level point in dB at history position i of 800 (100 points per second). */
float historyLevel(const juce::String& pattern, int i)
{
    if (pattern == "steady")
        return -20.0f + 1.5f * std::sin(static_cast<float>(i) * 0.21f);
    if (pattern == "ramp")
        return -60.0f + 60.0f * static_cast<float>(i) / 799.0f;
    if (pattern == "pulses")
    {
        // A kick every half second (120 BPM) decaying into a -44 dB floor, with an off-beat snare.
        const int beat = i % 50;
        const float kick = -3.0f - 0.9f * static_cast<float>(beat);
        const float snare = (i / 50) % 2 == 1 ? -9.0f - 1.1f * static_cast<float>(beat) : snapshotSilenceDb;
        const float floorDb = -44.0f + 2.0f * std::sin(static_cast<float>(i) * 0.7f);
        return std::max({ kick, snare, floorDb });
    }
    return snapshotSilenceDb;
}

void applyReadings(CompPanel& panel, const FaceSnapshot& snapshot)
{
    if (snapshot.meters)
    {
        const auto& m = *snapshot.meters;
        for (size_t i = 0; i < panel.meters.size(); ++i)
        {
            panel.meters[i].level = m.levelsDb[i];
            panel.meters[i].peak = std::min(m.levelsDb[i] + peakAboveLevelDb, highestLevelDb);
        }
        panel.inputHeldDb = m.levelsDb[0];
        panel.outputHeldDb = m.levelsDb[2];
        panel.grFast = panel.grPeak = panel.grSlow = m.reductionDb;
    }

    float held = snapshotSilenceDb;
    for (int i = 0; i < CompPanel::historySize; ++i)
    {
        const float level = historyLevel(snapshot.keyHistory, i);
        panel.keyHistory[static_cast<size_t>(i)] = level;
        if (i >= CompPanel::historySize - 100)
            held = std::max(held, level);
    }
    panel.keyHistoryWrite = 0;
    panel.keyHeldDb = held;
    panel.setDuckPhase(snapshot.duckPhase, true);
}
/** Opens the field on the knob showing a parameter, where a click opens it, with a text typed. */
void openField(VeskEditor& editor, const juce::String& parameterId, const juce::String& text)
{
    const auto& ids = VeskEditor::knobIds;
    const auto found = std::find_if(ids.begin(), ids.end(), [&](const char* id) { return parameterId == id; });
    const int slot = found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
    const bool onValueText = std::find(valueTextSlots.begin(), valueTextSlots.end(), slot) != valueTextSlots.end();
    auto& entry = editor.valueEntry;
    if (slot >= 0)
        entry.open({ onValueText ? PanelTargetKind::valueText : PanelTargetKind::knob, slot });
    if (! entry.isOpen())
        throw Failure { "--field expects the id of a value the face shows with a text, got '" + parameterId.toStdString() + "'", 2 };
    entry.field().setText(text, false);
    entry.field().moveCaretToEnd();
    if (! readEnteredValue(*editor.knobParams[static_cast<size_t>(slot)], text))
        entry.commit(); // shows the mark an unreadable text gets
}
} // namespace

juce::Image drawFaceSnapshot(const FaceSnapshot& snapshot)
{
    VeskProcessor processor;
    for (const auto& [id, text] : snapshot.parameters)
    {
        const auto outcome = setParameterFromTypedText(processor.valueTreeState, id, text);
        if (outcome.error.isNotEmpty())
            throw Failure { outcome.error.toStdString(), 2 };
        if (outcome.warning.isNotEmpty())
            std::fprintf(stderr, "vesk-snapshot: warning: %s\n", outcome.warning.toRawUTF8());
    }
    if (snapshot.bypassed)
        setParameterFromTypedText(processor.valueTreeState, params::id::bypass, "1");

    VeskEditor editor(processor);
    auto& panel = editor.panel;
    if (snapshot.keyConnected)
    {
        editor.sidechainConnected = true;
        panel.setExtKey(panel.extKey, true);
    }
    panel.setDrawerState(snapshot.drawer >= 0, std::max(0, snapshot.drawer));
    panel.showSetup = snapshot.setup;
    // Not on screen, so the external-key animation is already at its end.
    panel.extKeyAnim = panel.extKey ? 1.0f : 0.0f;
    applyReadings(panel, snapshot);

    const float heightUnits = layout::faceHeight + (panel.drawerOpen ? layout::drawerHeight : 0.0f);
    const int height = juce::roundToInt(static_cast<float>(snapshot.width) * heightUnits / layout::designWidth);
    panel.setSize(snapshot.width, height);
    panel.resizeSettleTicks = 0;

    if (snapshot.fieldId.isNotEmpty())
        openField(editor, snapshot.fieldId, snapshot.fieldText);

    juce::Image image(juce::Image::ARGB, snapshot.width * snapshot.scale, height * snapshot.scale, true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(snapshot.scale)));
        face::paintPanel(g, panel);
        if (editor.valueEntry.isOpen())
        {
            auto& field = editor.valueEntry.field();
            g.addTransform(juce::AffineTransform::translation(static_cast<float>(field.getX()), static_cast<float>(field.getY())));
            g.reduceClipRegion(field.getLocalBounds());
            field.paintEntireComponent(g, true);
        }
    }
    return image;
}
} // namespace vesk::tools
