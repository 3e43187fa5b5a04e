#pragma once
// Reaching a hosted instance's parameters as a host's generic controls do: by name, from a text.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace vesk::testing
{

/** The instance's parameter of that name; a test failure and nothing when there is none. */
inline juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

/** Sets a parameter from a text, as a user typing into the host's field would. */
inline void setFromText(juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    if (auto* parameter = parameterNamed(instance, name))
        parameter->setValue(parameter->getValueForText(text));
}

} // namespace vesk::testing
