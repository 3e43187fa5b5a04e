#pragma once
// The look of the editor's popup menus and of its in-place text field: the face's dark window
// colours, its sans type and the orange accent for the highlighted row. One instance per editor,
// set on each menu through PopupMenu::Options / on the field, so the host's own look is untouched.

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{

class MenuLook : public juce::LookAndFeel_V4
{
public:
    static constexpr float menuFontHeight = 14.0f;

    MenuLook();

    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
};

} // namespace vesk
