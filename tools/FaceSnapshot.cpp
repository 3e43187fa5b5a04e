#include "FaceSnapshot.h"

#include "RenderSession.h"

#include "editor/VeskEditor.h"
#include "face/MainFace.h"
#include "params/ParameterIds.h"
#include "processor/Programs.h"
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
    const bool onValueText = hasValueText(slot);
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

/** A factory preset by name, else a preset file, as the plug-in menu loads them. */
void loadPreset(VeskProcessor& processor, const juce::String& preset)
{
    const int program = programs::find(preset);
    if (program >= 0)
    {
        processor.setCurrentProgram(program);
        return;
    }
    const auto outcome = processor.loadUserPreset(juce::File::getCurrentWorkingDirectory().getChildFile(preset));
    if (! outcome.done)
        throw Failure { outcome.message.toStdString(), 2 };
}

/** Without an X server the framework knows no display, and a menu keeps itself inside one: a
    display the size of the face stands in. */
void standInDisplay(int width, int height)
{
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    if (! displays.displays.isEmpty())
        return;
    juce::Displays::Display display;
    display.isMain = true;
    display.totalArea = display.userArea = { 0, 0, width, height };
    display.scale = 1.0;
    display.dpi = 96.0;
    displays.displays.add(display);
}
} // namespace

juce::Image drawFaceSnapshot(const FaceSnapshot& snapshot)
{
    VeskProcessor processor;
    if (snapshot.preset.isNotEmpty())
        loadPreset(processor, snapshot.preset);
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
    if (snapshot.slot.isEmpty())
        processor.slots.setOther(captureSetting(processor));
    else
    {
        processor.slots.setOther(defaultSetting(processor));
        processor.slots.active.exchange(static_cast<int32_t>(snapshot.slot == "B" ? Slot::b : Slot::a));
    }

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
    editor.setSize(snapshot.width, height);
    panel.resizeSettleTicks = 0;
    editor.pluginMenu.refreshMarks();
    if (snapshot.menu == "open")
    {
        standInDisplay(snapshot.width, height);
        editor.pluginMenu.show();
    }
    else if (snapshot.menu == "save")
        editor.pluginMenu.perform(PluginMenu::ItemId::savePreset);

    if (snapshot.fieldId.isNotEmpty())
        openField(editor, snapshot.fieldId, snapshot.fieldText);

    juce::Image image(juce::Image::ARGB, snapshot.width * snapshot.scale, height * snapshot.scale, true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(snapshot.scale)));
        face::paintPanel(g, panel);
        // The panel and the editor sit at the same origin, so their children share coordinates.
        const auto paintChild = [&g](juce::Component& child) {
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(child.getBounds());
            g.setOrigin(child.getPosition());
            child.paintEntireComponent(g, false);
        };
        if (editor.valueEntry.isOpen())
            paintChild(editor.valueEntry.field());
        // What the menu opened over the face: the menu's window, the notice (the resize corner,
        // which a host's frame may replace, is left out as ever).
        for (auto* child : editor.getChildren())
            if (child != &panel && child->isVisible() && dynamic_cast<juce::ResizableCornerComponent*>(child) == nullptr)
                paintChild(*child);
    }
    return image;
}
} // namespace vesk::tools
