#include "editor/FaceNotices.h"

#include "editor/VeskEditor.h"

namespace vesk::notices
{

void storedValueChanged(VeskEditor& editor, int slot)
{
    auto& panel = editor.panel;
    const bool autoRelease = slot == layout::slot::release && panel.knobs[(size_t) slot].readout == "AUTO";
    const bool knee = slot == layout::slot::knee; // the face shows the knee only as HARD or SOFT
    if (! autoRelease && ! knee)
        return; // every other slot shows its value itself
    const auto* p = editor.knobParams[(size_t) slot];
    const auto text = p->getText(p->getValue(), 0);
    if (autoRelease)
        panel.notice.show("RELEASE", text + juce::String::fromUTF8(" \xc2\xb7 AUTO"));
    else
        panel.notice.show("KNEE", text);
    panel.repaintLayoutRect(layout::readoutStrip);
}

} // namespace vesk::notices
