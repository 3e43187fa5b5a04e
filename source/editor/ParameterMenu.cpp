#include "editor/ParameterMenu.h"

#include "editor/ValueEntry.h"
#include "editor/VeskEditor.h"
#include "params/ParameterIds.h"
#include "processor/VeskProcessor.h"

namespace vesk
{
namespace
{
using Kind = PanelTargetKind;
namespace id = params::id;

constexpr int kneeSwitch = 1; // the setup row's switches: detector, knee, quality
constexpr int qualitySwitch = 2;

/** The parameter id of a switch or step control; null for the others. */
const char* switchParameterId(PanelTarget target)
{
    switch (target.kind)
    {
        case Kind::releaseAuto: return id::autoRelease;
        case Kind::makeupAuto: return id::autoMakeup;
        case Kind::bypass: return id::bypass;
        case Kind::extKeyHalf: return id::extKey;
        case Kind::duckRateSegment: return target.index == 0 ? id::duck : id::duckRate;
        case Kind::duckShapeButton: return id::duckShape;
        case Kind::setupSwitchHalf:
            return target.index / 2 == 0 ? id::rms : target.index / 2 == qualitySwitch ? id::oversampling : nullptr;
        default: return nullptr;
    }
}

/** A complete host gesture to a normalised value; nothing when the parameter already holds it. */
void setAsCompleteGesture(juce::RangedAudioParameter& p, float normalised)
{
    if (juce::approximatelyEqual(p.getValue(), normalised))
        return;
    p.beginChangeGesture();
    p.setValueNotifyingHost(normalised);
    p.endChangeGesture();
}
} // namespace

ParameterMenu::ParameterMenu(VeskEditor& owner, ValueEntry& valueEntry) : editor(owner), entry(valueEntry)
{
    editor.panel.onContextMenu = [this](PanelTarget target, juce::Point<float> position) { return show(target, position); };
}

int ParameterMenu::knobSlotFor(PanelTarget target) const
{
    if (target.kind == Kind::knob || target.kind == Kind::valueText)
        return target.index;
    if (target.kind == Kind::setupSwitchHalf && target.index / 2 == kneeSwitch)
        return layout::slot::knee;
    return -1;
}

juce::RangedAudioParameter* ParameterMenu::parameterFor(PanelTarget target) const
{
    const int slot = knobSlotFor(target);
    if (slot >= 0 && slot < CompPanel::knobCount)
        return editor.knobParams[(size_t) slot];
    if (const char* parameterId = switchParameterId(target))
        return editor.processor.valueTreeState.getParameter(parameterId);
    return nullptr;
}

juce::PopupMenu ParameterMenu::build(PanelTarget target) const
{
    juce::PopupMenu menu;
    auto* p = parameterFor(target);
    if (p == nullptr)
        return menu;
    // Only the controls that show a value take a typed one; the knee switch has none.
    if ((target.kind == Kind::knob || target.kind == Kind::valueText) && ValueEntry::fieldArea(target).w > 0.0f)
        menu.addItem(juce::String::fromUTF8("Enter value\xe2\x80\xa6"), [this, target] { entry.open(target); });
    menu.addItem("Reset to default", [this, target] { resetToDefault(target); });

    if (auto* context = editor.getHostContext())
    {
        if (const auto hostMenu = context->getContextMenuForParameter(p))
        {
            const auto items = hostMenu->getEquivalentPopupMenu();
            if (items.getNumItems() > 0)
                menu.addSeparator();
            for (juce::PopupMenu::MenuItemIterator it(items); it.next();)
                menu.addItem(it.getItem());
        }
    }
    return menu;
}

bool ParameterMenu::show(PanelTarget target, juce::Point<float> panelPosition)
{
    auto menu = build(target);
    if (menu.getNumItems() == 0)
        return false;
    entry.cancel();
    lastShown = target;
    // Without a screen (a host rendering offscreen) there is nowhere to put it; the press is
    // still the menu's, not a left click.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return true;
    menu.setLookAndFeel(&editor.menuLook);
    const auto at = editor.panel.localPointToGlobal(panelPosition).roundToInt();
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withParentComponent(&editor)
                           .withTargetScreenArea({ at.x, at.y, 1, 1 }));
    return true;
}

void ParameterMenu::resetToDefault(PanelTarget target) const
{
    const int slot = knobSlotFor(target);
    if (slot >= 0 && slot < CompPanel::knobCount)
        editor.panel.onKnobReset(slot); // the editor's reset, which also shows a stored release
    else if (auto* p = parameterFor(target))
        setAsCompleteGesture(*p, p->getDefaultValue());
}

} // namespace vesk
