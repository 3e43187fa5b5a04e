/*
 * Lets a knob's value be typed in a single text field that is moved over whichever value is being
 * edited. A panel click reaches clicked(), which opens the field at once or after the double-click
 * time; open() then records the target, places the field and fills it with the parameter's text.
 * commit() reads the text back and stores it through the editor's attachment, while cancel() only
 * closes. openSlot, below zero when nothing is open, is what commit(), cancel() and the resize
 * listener go by.
 */
#include "editor/ValueEntry.h"

#include "editor/VeskEditor.h"
#include "face/FaceFonts.h"
#include "face/FaceStyle.h"
#include "face/MainFace.h"
#include "params/TypedTexts.h"

#include <algorithm>

namespace vesk
{
namespace
{
using Kind = PanelTargetKind;

// The field reaches this far around the text it replaces, layout units.
constexpr float fieldMargin = 3.0f;
constexpr float fieldHeight = 16.0f;
constexpr float valueFieldHeight = 19.0f;     // the setup row's and the drawer's values
constexpr float thresholdFieldWidth = 62.0f;
constexpr float captionFieldWidth = 52.0f;
constexpr float ratioFieldWidth = 84.0f;
constexpr float ratioFieldHeight = 24.0f;
constexpr float schpfFieldWidth = 76.0f;
constexpr float duckFieldWidth = 54.0f;
// The value texts' click areas: the default readouts' widths and a little more.
constexpr float thresholdTextWidth = 56.0f;
constexpr float captionTextWidth = 48.0f;
constexpr float textAreaHeight = 14.0f;
constexpr int fieldIndentPx = 2;
constexpr int doubleClickSlackMs = 20;

bool isRoundKnob(int slot)
{
    return layout::roundKnob(slot).slot == slot;
}

int setupColumnOf(int slot)
{
    for (int i = 0; i < layout::setupKnobCount; ++i)
        if (layout::setupKnobSlots[(size_t) i] == slot)
            return i;
    return -1;
}

/** The value text's left end and centre line for a slot with one on the plate. */
juce::Point<float> valueTextAnchor(int slot)
{
    if (slot == layout::slot::threshold)
        return { layout::thresholdValueX, layout::thresholdValueY };
    return { face::captionValueX(slot), layout::knobValueY };
}

/** The type the field writes in: the type of the value it replaces. */
float fieldFontHeight(PanelTarget target)
{
    const int slot = target.index;
    if (target.kind == Kind::knob && slot == layout::slot::ratio)
        return face::fontHeight::ratioLong;
    if (target.kind == Kind::knob && ! isRoundKnob(slot))
        return face::fontHeight::valueField;
    return slot == layout::slot::threshold ? face::fontHeight::thresholdValue : face::fontHeight::knobValue;
}
} // namespace

layout::Rect valueTextArea(int slot)
{
    if (! hasValueText(slot))
        return {};
    const auto anchor = valueTextAnchor(slot);
    const float width = slot == layout::slot::threshold ? thresholdTextWidth : captionTextWidth;
    // The area is 15 units tall and centred on the text: with the centre line at y = 100 it runs
    // from 92.5 to 107.5.
    return { anchor.x - 2.0f, anchor.y - 0.5f * textAreaHeight - 0.5f, width, textAreaHeight + 1.0f };
}

std::optional<float> readEnteredValue(const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    float normalised = 0.0f;
    if (! params::readTypedText(parameter, text, normalised))
        return std::nullopt;
    return juce::jlimit(0.0f, 1.0f, normalised);
}

layout::Rect ValueEntry::fieldArea(PanelTarget target)
{
    const int slot = target.index;
    if (target.kind == Kind::knob && slot == layout::slot::ratio)
    {
        const auto& box = layout::ratioBox;
        return { box.centreX() - 0.5f * ratioFieldWidth, box.centreY() - 0.5f * ratioFieldHeight, ratioFieldWidth, ratioFieldHeight };
    }
    if (target.kind == Kind::knob && ! isRoundKnob(slot))
    {
        if (const int column = setupColumnOf(slot); column >= 0)
        {
            const auto box = layout::setupValueBox(column);
            // Starting one margin to the left and being one margin narrower ends the field 6 units
            // short of the box's right edge.
            return { box.x - fieldMargin, box.y, box.w - fieldMargin, valueFieldHeight };
        }
        // A slot that is neither of the two named here ends up on the duck length box, so a new
        // knob drawn as a field outside the setup row needs its own case.
        const auto& box = slot == layout::slot::schpf       ? layout::schpfKnobBox
                          : slot == layout::slot::duckDepth ? layout::duckDepthBox
                                                            : layout::duckLengthBox;
        const auto value = layout::drawerValueBox(box.x + layout::drawerBoxInset);
        return { value.x - fieldMargin, value.y, slot == layout::slot::schpf ? schpfFieldWidth : duckFieldWidth, valueFieldHeight };
    }
    if (! hasValueText(slot))
        return {};
    const auto anchor = valueTextAnchor(slot);
    const float width = slot == layout::slot::threshold ? thresholdFieldWidth : captionFieldWidth;
    return { anchor.x - fieldMargin, anchor.y - 0.5f * fieldHeight, width, fieldHeight };
}

ValueEntry::ValueEntry(VeskEditor& owner) : editor(owner)
{
    editor.panel.addComponentListener(this);
    editor.panel.onValueText = [this](int slot, bool dragField, int clicks) { clicked(slot, dragField, clicks); };
}

juce::TextEditor& ValueEntry::field()
{
    if (textField != nullptr)
        return *textField;
    textField = std::make_unique<juce::TextEditor>();
    auto& f = *textField;
    f.setLookAndFeel(&editor.menuLook);
    f.setMultiLine(false);
    f.setScrollbarsShown(false);
    f.setPopupMenuEnabled(false);
    f.setSelectAllWhenFocused(true);
    f.onReturnKey = [this] { commit(); };
    f.onEscapeKey = [this] { cancel(); };
    f.onFocusLost = [this] {
        if (! closing)
            cancel();
    };
    f.onTextChange = [this] {
        // A marked text loses its mark once it reads.
        if (warning && isOpen() && readEnteredValue(*editor.knobParams[(size_t) openSlot], textField->getText()))
            setWarning(false);
    };
    editor.panel.addChildComponent(f);
    return f;
}

ValueEntry::~ValueEntry()
{
    stopTimer();
    editor.panel.removeComponentListener(this);
    // The field is destroyed after this body runs, and the look belongs to the editor, so the
    // field lets go of it first.
    if (textField != nullptr)
        textField->setLookAndFeel(nullptr);
}

void ValueEntry::clicked(int slot, bool dragField, int clicks)
{
    // A new click drops any pending opening, so the second click of a double click stops the timer
    // the first one started.
    pendingSlot = -1;
    stopTimer();
    if (clicks > 1) // a double click resets instead
        return;
    if (! dragField)
        open({ Kind::valueText, slot });
    else if (! isRoundKnob(slot))
    {
        // The knob itself is under the click, so opening waits until a double click is ruled out:
        // with a system time of 400 ms the timer is set to 420 ms.
        pendingSlot = slot;
        startTimer(juce::MouseEvent::getDoubleClickTimeout() + doubleClickSlackMs);
    }
}

void ValueEntry::timerCallback()
{
    stopTimer();
    const int slot = pendingSlot;
    pendingSlot = -1;
    if (slot >= 0)
        open({ Kind::knob, slot });
}

void ValueEntry::open(PanelTarget target)
{
    const int slot = target.index;
    if (slot < 0 || slot >= CompPanel::knobCount)
        return;
    if (target.kind == Kind::knob && isRoundKnob(slot))
        target = { Kind::valueText, slot };
    // Leaving before openSlot changes keeps a field that is already open as it was.
    if (fieldArea(target).w <= 0.0f)
        return;

    // A field that is already open is taken over by the new target, and its typed text is replaced
    // without being stored. openTarget is set first because place() reads it.
    openTarget = target;
    openSlot = slot;
    setWarning(false);
    const auto* p = editor.knobParams[(size_t) slot];
    auto& f = field();
    f.setJustification(target.kind == Kind::knob && slot == layout::slot::ratio ? juce::Justification::centred
                                                                              : juce::Justification::centredLeft);
    place();
    // This is the parameter's stored value, which for the attack may differ from the panel's text:
    // refreshKnob() shows the time the mode really uses. No change message is sent, so
    // onTextChange stays quiet.
    f.setText(p->getText(p->getValue(), 0), false);
    f.setVisible(true);
    f.toFront(false);
    f.selectAll();
    if (f.isShowing())
        f.grabKeyboardFocus();
}

void ValueEntry::place()
{
    auto& panel = editor.panel;
    const float s = panel.scale();
    const auto area = fieldArea(openTarget);
    const juce::Rectangle<float> pixels((area.x + layout::originX) * s, (area.y + layout::originY) * s, area.w * s, area.h * s);
    auto& f = field();
    // Rounds outward so the field is never smaller than its area: edges at 10.4 and 72.2 become 10
    // and 73.
    f.setBounds(pixels.getSmallestIntegerContainer());
    const auto font = face::faceFont(fieldFontHeight(openTarget) * s, false);
    f.setFont(font);
    f.applyFontToAllText(font);
    f.setIndents(fieldIndentPx, 0); // the justification centres the line vertically
}

void ValueEntry::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // As a child of the panel the field moves along with it, so only a new size, and thus a new
    // scale, calls for placing it again.
    if (wasResized && isOpen())
        place();
}

void ValueEntry::setWarning(bool on)
{
    warning = on;
    const auto& panel = editor.panel;
    const auto warn = face::makeFaceColours(panel.extKeyAnim, panel.knobs[layout::slot::mix].value, panel.active).warnTint;
    const auto look = [this](int id) { return editor.menuLook.findColour(id); };
    auto& f = field();
    for (const int id : { juce::TextEditor::textColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId })
        f.setColour(id, on ? warn : look(id));
    f.applyColourToAllText(f.findColour(juce::TextEditor::textColourId));
    f.repaint();
}

bool ValueEntry::commit()
{
    if (! isOpen())
        return false;
    // Copied because close() resets openSlot, and the lines after it still need the slot.
    const int slot = openSlot;
    auto* p = editor.knobParams[(size_t) slot];
    const auto value = readEnteredValue(*p, field().getText());
    if (! value)
    {
        setWarning(true);
        return false;
    }
    close();
    // The reader answers from 0 to 1 while the attachment takes real units, hence the conversion.
    editor.knobAttachments[(size_t) slot]->setValueAsCompleteGesture(p->convertFrom0to1(*value));
    notices::storedValueChanged(editor, slot);
    return true;
}

void ValueEntry::cancel()
{
    if (isOpen())
        close();
}

void ValueEntry::close()
{
    // Hiding a focused field makes it lose the focus; the flag stops that from being taken as a
    // cancel.
    closing = true;
    openSlot = -1;
    setWarning(false);
    field().setVisible(false);
    if (editor.isShowing())
        editor.grabKeyboardFocus();
    closing = false;
}

} // namespace vesk
