#pragma once
// The editor's keys: Up and Down step the control under the pointer by one wheel notch (Shift
// fine), Page Up and Page Down by ten; Escape closes an open field or menu. Every other key is
// left to the host. The pointer is followed as a listener on the panel.

#include "editor/CompPanel.h"

#include <optional>

namespace vesk
{

class VeskEditor;
class ValueEntry;

class EditorKeys : public juce::MouseListener
{
public:
    /** The deltaY the framework reports for one notch of a mouse wheel. */
    static constexpr float wheelNotchDelta = 50.0f / 256.0f;
    static constexpr float pageSteps = 10.0f;

    EditorKeys(VeskEditor& owner, ValueEntry& valueEntry);
    ~EditorKeys() override;

    /** True when the key was used. */
    bool keyPressed(const juce::KeyPress& key);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    /** The knob slot under the pointer, or -1. */
    int slotUnderPointer() const;

private:
    bool step(float notches, bool fine);

    VeskEditor& editor;
    ValueEntry& entry;
    std::optional<juce::Point<float>> pointer; // panel pixels, while over the panel
};

} // namespace vesk
