/*
 * Builds a dark look for popup menus and text fields from the face's palette. The constructor
 * stores the colours under JUCE's colour ids, where the inherited drawing code looks them up; just
 * the menu font and the menu background are overridden.
 */
#include "editor/MenuLook.h"

#include "face/FaceFonts.h"
#include "face/FaceStyle.h"

namespace vesk
{

MenuLook::MenuLook()
{
    using namespace face::palette;
    setColour(juce::PopupMenu::backgroundColourId, windowTop);
    setColour(juce::PopupMenu::textColourId, inkOnDark);
    setColour(juce::PopupMenu::headerTextColourId, textGrey);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accentOrange);
    setColour(juce::PopupMenu::highlightedTextColourId, inkOnLight);

    setColour(juce::TextEditor::backgroundColourId, windowBottom);
    setColour(juce::TextEditor::textColourId, inkOnDark);
    setColour(juce::TextEditor::highlightColourId, accentOrange.withAlpha(0.45f));
    setColour(juce::TextEditor::highlightedTextColourId, pointerWhite);
    setColour(juce::TextEditor::outlineColourId, pillEdge);
    setColour(juce::TextEditor::focusedOutlineColourId, accentOrange);
    setColour(juce::CaretComponent::caretColourId, accentOrange);
}

juce::Font MenuLook::getPopupMenuFont()
{
    return face::faceFont(menuFontHeight, false);
}

void MenuLook::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    using namespace face::palette;
    // Uses the colour stored by the constructor. The fill covers the whole area, so it has to come
    // before the one-pixel border.
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(pillEdge);
    g.drawRect(0, 0, width, height, 1);
}

} // namespace vesk
