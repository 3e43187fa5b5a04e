/*
 * Moves complete settings between plain arrays of normalised floats and the processor's live
 * parameters. Index i means the same parameter in a Setting, in the waiting slot and in the
 * processor's list, so the order of that list ties everything together. Captures and defaults are
 * stored exactly as the parameters report them; snapping to a parameter's grid happens only when
 * values are compared.
 */
#include "processor/Setting.h"

namespace vesk
{

namespace
{
const juce::RangedAudioParameter* ranged(const juce::AudioProcessorParameter& parameter)
{
    // Null when the parameter has no range of its own; callers then use the normalised value as it
    // is.
    return dynamic_cast<const juce::RangedAudioParameter*>(&parameter);
}
} // namespace

Setting SettingSlots::otherSetting() const noexcept
{
    Setting setting;
    for (size_t i = 0; i < params::numParameters; ++i)
        setting.values[i] = other[i].load();
    return setting;
}

void SettingSlots::setOther(const Setting& setting) noexcept
{
    for (size_t i = 0; i < params::numParameters; ++i)
        other[i].store(setting.values[i]);
}

const char* slotName(Slot slot) noexcept
{
    return slot == Slot::a ? "A" : "B";
}

Setting captureSetting(const juce::AudioProcessor& processor)
{
    Setting setting;
    const auto& parameters = processor.getParameters();
    // The loop runs to numParameters whatever the list's size, so the processor must hold at least
    // that many parameters.
    jassert(static_cast<size_t>(parameters.size()) == params::numParameters);
    for (size_t i = 0; i < params::numParameters; ++i)
        setting.values[i] = parameters[static_cast<int>(i)]->getValue();
    return setting;
}

Setting defaultSetting(const juce::AudioProcessor& processor)
{
    Setting setting;
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < params::numParameters; ++i)
        setting.values[i] = parameters[static_cast<int>(i)]->getDefaultValue();
    return setting;
}

float heldValue(const juce::AudioProcessorParameter& parameter, float normalised)
{
    // The trip through real units does the snapping: on a linear range of 0 to 10 in steps of 1,
    // 0.52 becomes 5.2, snaps to 5 and returns as 0.5.
    if (const auto* p = ranged(parameter))
        return p->convertTo0to1(p->convertFrom0to1(normalised));
    return normalised;
}

std::bitset<params::numParameters> changedParameters(const juce::AudioProcessor& processor, const Setting& a, const Setting& b)
{
    std::bitset<params::numParameters> changed;
    const auto& parameters = processor.getParameters();
    // Exact comparison works because both sides take the same round trip: values that snap to one
    // grid step come out identical.
    for (size_t i = 0; i < params::numParameters; ++i)
        changed[i] = heldValue(*parameters[static_cast<int>(i)], a.values[i]) != heldValue(*parameters[static_cast<int>(i)], b.values[i]);
    return changed;
}

bool sameSetting(const juce::AudioProcessor& processor, const Setting& a, const Setting& b)
{
    return changedParameters(processor, a, b).none();
}

bool wouldChange(const juce::AudioProcessorParameter& parameter, float target)
{
    // Compared as the values the parameter holds: two normalised values a grid step apart
    // from nothing are the same setting.
    if (const auto* p = ranged(parameter))
        return p->convertFrom0to1(parameter.getValue()) != p->convertFrom0to1(target);
    return parameter.getValue() != target;
}

int applySetting(juce::AudioProcessor& processor, const Setting& setting, bool withGestures)
{
    int changed = 0;
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < params::numParameters; ++i)
    {
        auto* parameter = parameters[static_cast<int>(i)];
        const float target = setting.values[i];
        // A parameter already holding the target gets no gesture and no notification, and is not
        // counted.
        if (! wouldChange(*parameter, target))
            continue;
        if (withGestures)
            parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(target);
        if (withGestures)
            parameter->endChangeGesture();
        ++changed;
    }
    return changed;
}

} // namespace vesk
