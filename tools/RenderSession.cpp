/*
 * Turns typed parameter texts into engine settings without a plug-in host. A text is looked up by
 * id, parsed and stored in the parameter tree, and makeSettings later reads that same tree, so
 * texts must be applied before the settings are made. A refused text leaves the tree as it was.
 */
#include "RenderSession.h"

#include "engine/Latency.h"
#include "params/ParameterIds.h"
#include "params/Parameters.h"
#include "params/TypedTexts.h"

namespace vesk::tools
{

ParameterHost::ParameterHost()
    : params::HeadlessProcessor(BusesProperties()
                                    .withInput("Input", juce::AudioChannelSet::stereo(), false)
                                    .withOutput("Output", juce::AudioChannelSet::stereo(), false),
                                "Vesk Render", "Default")
{
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState>(*this, nullptr, "STATE", params::createLayout());
    // Built from the tree, so the tree must exist first; the members' declaration order also
    // destroys this before the tree.
    pointers = std::make_unique<ParameterPointers>(*valueTreeState);
}

TypedTextOutcome setParameterFromTypedText(juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                           const juce::String& text)
{
    auto* parameter = state.getParameter(id);
    if (parameter == nullptr)
        return { "unknown parameter id '" + id + "' (vesk-render --list shows them)", {} };
    float value = 0.0f;
    if (! params::readTypedText(*parameter, text, value))
        return { "parameter " + id + ": cannot read '" + text + "' as intended; accepted: " + params::acceptedTexts(*parameter), {} };
    // The value is normalised to 0..1 here, unlike the range limits below, which are in real
    // units.
    parameter->setValueNotifyingHost(value);

    const auto& range = parameter->getNormalisableRange();
    const auto named = params::valueBeforeRange(*parameter, text);
    // Written so that a NaN would count as outside too.
    if (! named || (*named >= range.start && *named <= range.end))
        return {};
    // Read back from the parameter, so the warning shows what it now holds, not what was typed.
    const float used = parameter->convertFrom0to1(parameter->getValue());
    return { {}, "parameter " + id + ": '" + text + "' is outside " + juce::String(range.start) + ".."
                     + valueWithUnit(range.end, id) + ", using " + valueWithUnit(used, id) };
}

juce::String valueWithUnit(float value, const juce::String& parameterId)
{
    const auto unit = params::unitOf(parameterId);
    // A unit starting with a colon joins the number: 100 and ":1" give "100:1", while -60 and "dB"
    // take a space.
    if (unit.isEmpty() || unit.startsWithChar(':'))
        return juce::String(value) + unit;
    return juce::String(value) + " " + unit;
}

EngineSettings ParameterHost::makeSettings() const
{
    const int32_t factor = oversamplingFactorFor(valueTreeState->getRawParameterValue(params::id::oversampling)->load());
    const float lookaheadMs = valueTreeState->getRawParameterValue(params::id::lookahead)->load();
    return pointers->makeEngineSettings(factor, lookaheadMs);
}

} // namespace vesk::tools
