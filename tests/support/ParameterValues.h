#pragma once
// The processor's parameters as a host reads them, to tell whether anything moved.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vesk::testing
{

/** Every parameter's normalised value, in host order. */
inline std::vector<float> parameterValues(const juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

} // namespace vesk::testing
