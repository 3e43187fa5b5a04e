#include "RenderSession.h"

#include "engine/Latency.h"
#include "params/ParameterIds.h"
#include "params/Parameters.h"

namespace vesk::tools
{

ParameterHost::ParameterHost()
{
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState>(*this, nullptr, "STATE", params::createLayout());
    pointers = std::make_unique<ParameterPointers>(*valueTreeState);
}

bool ParameterHost::setFromText(const juce::String& id, const juce::String& text)
{
    auto* parameter = valueTreeState->getParameter(id);
    if (parameter == nullptr)
        return false;
    parameter->setValueNotifyingHost(parameter->getValueForText(text));
    return true;
}

EngineSettings ParameterHost::makeSettings() const
{
    const int32_t factor = oversamplingFactorFor(valueTreeState->getRawParameterValue(params::id::oversampling)->load());
    const float lookaheadMs = valueTreeState->getRawParameterValue(params::id::lookahead)->load();
    return pointers->makeEngineSettings(factor, lookaheadMs);
}

} // namespace vesk::tools
