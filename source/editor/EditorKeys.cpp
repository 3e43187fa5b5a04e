/*
 * Turns the arrow and page keys into wheel steps on the knob under the mouse. The mouse callbacks
 * store the latest position, slotUnderPointer hit-tests it anew when a key arrives, and step
 * passes the slot to the panel's nudgeKnob. The destructor still uses the editor's panel, so the
 * panel must outlive this object.
 */
#include "editor/EditorKeys.h"

#include "editor/ValueEntry.h"
#include "editor/VeskEditor.h"


namespace vesk
{

EditorKeys::EditorKeys(VeskEditor& owner, ValueEntry& valueEntry) : editor(owner), entry(valueEntry)
{
    editor.panel.addMouseListener(this, false);
}

EditorKeys::~EditorKeys()
{
    editor.panel.removeMouseListener(this);
}

void EditorKeys::mouseMove(const juce::MouseEvent& e) { pointer = e.position; }
void EditorKeys::mouseDrag(const juce::MouseEvent& e) { pointer = e.position; }
void EditorKeys::mouseExit(const juce::MouseEvent&) { pointer.reset(); }

int EditorKeys::slotUnderPointer() const
{
    if (! pointer)
        return -1;
    const auto target = editor.panel.hitTest(editor.panel.toLayout(*pointer));
    // A value text carries its knob's slot as index, so pointing at the number works like pointing
    // at the knob.
    return target.kind == PanelTargetKind::knob || target.kind == PanelTargetKind::valueText ? target.index : -1;
}

bool EditorKeys::step(float notches, bool fine)
{
    const int slot = slotUnderPointer();
    auto& panel = editor.panel;
    // Without a slot the key is refused. During a mouse press over a slot it is used up but moves
    // nothing, so a key cannot interfere with a drag.
    if (slot < 0 || panel.press.kind != PanelTargetKind::none)
        return slot >= 0;
    // A key moves a knob as the wheel moved by that many notches does.
    panel.nudgeKnob(slot, notches * wheelNotchDelta, fine);
    return true;
}

bool EditorKeys::keyPressed(const juce::KeyPress& key)
{
    const bool fine = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        if (entry.isOpen())
        {
            entry.cancel();
            return true;
        }
        return juce::PopupMenu::dismissAllActiveMenus();
    }
    if (entry.isOpen())
        return false;
    if (code == juce::KeyPress::upKey)
        return step(1.0f, fine);
    if (code == juce::KeyPress::downKey)
        return step(-1.0f, fine);
    if (code == juce::KeyPress::pageUpKey)
        return step(pageSteps, fine);
    if (code == juce::KeyPress::pageDownKey)
        return step(-pageSteps, fine);
    return false;
}

} // namespace vesk
