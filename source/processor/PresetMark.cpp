/*
 * Pairs a preset name with the setting captured at its load; once a comparison differs the name is
 * cleared, and restoring the values does not bring it back.
 */
#include "processor/PresetMark.h"

namespace vesk
{

void PresetMark::set(const juce::String& presetName, const juce::AudioProcessor& processor)
{
    name = presetName;
    setting = captureSetting(processor);
}

juce::String PresetMark::current(const juce::AudioProcessor& processor, const Setting& live)
{
    if (name.isNotEmpty() && ! sameSetting(processor, setting, live))
        name.clear();
    return name;
}

} // namespace vesk
