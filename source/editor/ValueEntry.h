#pragma once
// Typed entry of a knob's value: a small text field in place of the value it edits, in the
// face's type and the editor's menu look. Enter reads the text with the parameter's strict
// reader and sets the value as one host gesture; an unreadable text keeps the field open and
// marked until it reads or is cancelled; Escape or a click elsewhere cancels. The field is a
// child of the panel and follows its size, so it sits on its value at every scale.

#include "editor/CompPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

namespace vesk
{

class VeskEditor;

/** Slots with a value text beside their caption on the plate: threshold, ratio, attack, release,
    makeup, mix. */
inline constexpr std::array<int32_t, 6> valueTextSlots { layout::slot::threshold, layout::slot::ratio, layout::slot::attack,
                                                         layout::slot::release, layout::slot::makeup, layout::slot::mix };

constexpr bool hasValueText(int slot) noexcept
{
    for (const int32_t s : valueTextSlots)
        if (s == slot)
            return true;
    return false;
}

/** Where a click on slot's value text opens the field (layout units); empty for other slots. */
layout::Rect valueTextArea(int slot);

/** Reads a typed text as the parameter's strict reader does (the unit may be left out; a time may
    also be given in seconds, "1.2 s"); the normalised value, clamped to the range, or nothing
    when the text does not read. */
std::optional<float> readEnteredValue(const juce::RangedAudioParameter& parameter, const juce::String& text);

class ValueEntry : private juce::Timer, private juce::ComponentListener
{
public:
    explicit ValueEntry(VeskEditor& owner);
    ~ValueEntry() override;

    /** Opens the field on the value `target` shows: a value text, or a knob drawn as a text field
        (the ratio in the display, the setup row, the drawer's values). A round knob opens on its
        value text. */
    void open(PanelTarget target);
    /** Enter: sets the value the text names as one gesture and closes; an unreadable text marks
        the field instead. Returns whether the text read. */
    bool commit();
    /** Escape, or a click elsewhere: closes and changes nothing. */
    void cancel();

    bool isOpen() const noexcept { return openSlot >= 0; }
    int slot() const noexcept { return openSlot; }
    bool showsWarning() const noexcept { return warning; }
    /** Where the field sits for a target, layout units. */
    static layout::Rect fieldArea(PanelTarget target);

    /** The field, made on first use (most editors never open it). */
    juce::TextEditor& field();

private:
    /** A click on a knob drawn as a field opens it once no second click made it a double click. */
    void timerCallback() override;
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void clicked(int slot, bool dragField, int clicks);
    void place();
    void setWarning(bool on);
    void close();

    VeskEditor& editor;
    PanelTarget openTarget;
    int openSlot = -1;
    int pendingSlot = -1;
    bool warning = false;
    bool closing = false;
    std::unique_ptr<juce::TextEditor> textField;
};

} // namespace vesk
