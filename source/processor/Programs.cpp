/*
 * Numbers the programs with "Default" at 0 and factory preset n-1 of the table at n, and turns a
 * preset's texts into a Setting.
 */
#include "processor/Programs.h"

#include "params/FactoryPresets.h"

namespace vesk::programs
{

int count() noexcept
{
    return 1 + static_cast<int>(params::numFactoryPresets);
}

juce::String name(int program)
{
    if (program == 0)
        return params::defaultProgramName;
    if (program < 0 || program >= count())
        return {};
    return params::factoryPresets[static_cast<size_t>(program - 1)].name;
}

int find(const juce::String& programName)
{
    // If two programs shared a name, the lower number would win.
    for (int program = 0; program < count(); ++program)
        if (name(program) == programName)
            return program;
    return -1;
}

Setting makeSetting(const juce::AudioProcessor& processor, int program)
{
    // Program 0 has no row in the table, so it takes the defaults along with numbers out of range.
    if (program < 1 || program >= count())
        return defaultSetting(processor);
    const auto& preset = params::factoryPresets[static_cast<size_t>(program - 1)];
    const auto& parameters = processor.getParameters();
    Setting setting;
    // Texts and parameters are matched by position, so the preset columns must follow the
    // processor's parameter order, and the processor needs at least numParameters parameters.
    for (size_t i = 0; i < params::numParameters; ++i)
    {
        const auto* parameter = parameters[static_cast<int>(i)];
        setting.values[i] = heldValue(*parameter, parameter->getValueForText(juce::String::fromUTF8(preset.texts[i])));
    }
    return setting;
}

std::vector<Setting> makeSettings(const juce::AudioProcessor& processor)
{
    std::vector<Setting> settings;
    for (int program = 0; program < count(); ++program)
        settings.push_back(makeSetting(processor, program));
    return settings;
}

} // namespace vesk::programs
