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
    for (int program = 0; program < count(); ++program)
        if (name(program) == programName)
            return program;
    return -1;
}

std::vector<Setting> makeSettings(const juce::AudioProcessor& processor)
{
    std::vector<Setting> settings { defaultSetting(processor) };
    const auto& parameters = processor.getParameters();
    for (const auto& preset : params::factoryPresets)
    {
        Setting setting;
        for (size_t i = 0; i < params::numParameters; ++i)
        {
            const auto* parameter = parameters[static_cast<int>(i)];
            setting.values[i] = heldValue(*parameter, parameter->getValueForText(juce::String::fromUTF8(preset.texts[i])));
        }
        settings.push_back(setting);
    }
    return settings;
}

} // namespace vesk::programs
