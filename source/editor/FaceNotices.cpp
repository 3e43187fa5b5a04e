#include "editor/FaceNotices.h"

#include "editor/VeskEditor.h"

namespace vesk::notices
{

void storedValueChanged(VeskEditor& editor, int slot)
{
    auto& panel = editor.panel;
    if (slot != layout::slot::release || panel.knobs[(size_t) slot].readout != "AUTO")
        return;
    const auto* p = editor.knobParams[(size_t) slot];
    panel.notice.show("RELEASE", p->getText(p->getValue(), 0) + juce::String::fromUTF8(" \xc2\xb7 AUTO"));
    panel.repaintLayoutRect(layout::readoutStrip);
}

} // namespace vesk::notices
