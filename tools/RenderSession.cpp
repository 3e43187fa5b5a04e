#include "RenderSession.h"

#include "params/Parameters.h"

namespace vesk::tools
{

ParameterHost::ParameterHost()
{
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState>(*this, nullptr, "STATE", params::createLayout());
    pointers = std::make_unique<ParameterPointers>(*valueTreeState);
}

bool setParameterFromText(juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& text)
{
    auto* parameter = state.getParameter(id);
    if (parameter == nullptr)
        return false;
    parameter->setValueNotifyingHost(parameter->getValueForText(text));
    return true;
}

bool ParameterHost::setFromText(const juce::String& id, const juce::String& text)
{
    return setParameterFromText(*valueTreeState, id, text);
}

EngineSettings ParameterHost::makeSettings() const
{
    const float quality = valueTreeState->getRawParameterValue("oversampling")->load();
    const int rounded = juce::roundToInt(quality);
    const int32_t factor = rounded <= 0 ? 1 : (rounded == 1 ? 2 : 4);
    const float lookaheadMs = valueTreeState->getRawParameterValue("lookahead")->load();
    return pointers->makeEngineSettings(factor, lookaheadMs);
}

} // namespace vesk::tools
