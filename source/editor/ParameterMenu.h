#pragma once
// The per-control menu on a right click: "Enter value…" for a knob, "Reset to default" (one host
// gesture), then the host's own items for the parameter where the host offers them (automation
// lane, MIDI learn, ...). Shown asynchronously inside the editor, in the editor's menu look.
// Presses whose right button already has a meaning (the mode strip, the ratio presets) and
// controls without a parameter keep their own handling.

#include "editor/CompPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk
{

class VeskEditor;
class ValueEntry;

class ParameterMenu
{
public:
    ParameterMenu(VeskEditor& owner, ValueEntry& valueEntry);

    /** The parameter a press on `target` stands for; null for the controls that keep their own
        right button and those without a parameter. */
    juce::RangedAudioParameter* parameterFor(PanelTarget target) const;
    /** The menu for a target; empty when it has no parameter. */
    juce::PopupMenu build(PanelTarget target) const;
    /** Shows the menu for a target at a panel pixel position; false when it has none. */
    bool show(PanelTarget target, juce::Point<float> panelPosition);
    /** Sets the target's parameter to its default as one gesture. */
    void resetToDefault(PanelTarget target) const;

    /** The target of the menu shown last. */
    PanelTarget lastShown;

private:
    int knobSlotFor(PanelTarget target) const;

    VeskEditor& editor;
    ValueEntry& entry;
};

} // namespace vesk
