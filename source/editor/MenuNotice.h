#pragma once
// A small window over the display for what the plug-in menu has to say or ask: a message (a
// preset saved, a file refused, a folder that cannot be read) and the name prompt of "Save
// preset…". Drawn like the face's own windows, scaled with the face; a child of the editor, so
// it needs no window of its own in any host. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vesk
{

class MenuNotice : public juce::Component, private juce::Timer
{
public:
    static constexpr int messageSeconds = 6; // a message that is no warning goes by itself

    explicit MenuNotice(juce::LookAndFeel& fieldLook);
    ~MenuNotice() override;

    /** Shows a message over the display: `caption` on top ("PRESET SAVED"), then `text`. A
        warning is drawn in the warning colour and stays until clicked. */
    void showMessage(const juce::String& caption, const juce::String& text, bool warning);

    /** Asks for a preset name. Enter hands the text to `onName`, which answers with a problem to
        show under the field (the field stays) or an empty text (the handler has shown what
        follows). Escape closes it without a call. */
    void askName(const juce::String& caption, std::function<juce::String(const juce::String&)> onName);

    /** Hides the notice; nothing is called. */
    void dismiss();

    /** Places the notice over `area` (the display, in the parent's pixels) at face scale `scale`. */
    void place(juce::Rectangle<int> area, float scale);

    bool asking() const noexcept { return isVisible() && field != nullptr && field->isVisible(); }

    // What is shown, for the tests and the pictures.
    juce::String caption;
    juce::String text;
    bool warning = false;
    std::unique_ptr<juce::TextEditor> field; // made when first asking, not with every editor

    /** Enter in the field: the same as the user pressing it. */
    void commitField();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void timerCallback() override;
    void closeField();

    std::function<juce::String(const juce::String&)> nameHandler;
    juce::LookAndFeel& look;
    float faceScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MenuNotice)
};

} // namespace vesk
