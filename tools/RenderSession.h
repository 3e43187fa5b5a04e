#pragma once
// The plug-in's parameter set and settings conversion outside a host: a headless processor
// object that owns the parameter tree, so offline tools set parameters through the very
// parsers and ranges a host uses.

#include "params/HeadlessProcessor.h"
#include "processor/ParameterPointers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vesk::tools
{

/** What setting a parameter from a text came to; both empty when it went as typed. */
struct TypedTextOutcome
{
    juce::String error;   // nothing was set: an unknown id, or a text not read as intended
    juce::String warning; // set, but the range limited the number: names the id, the text and the value used
};

/** Sets a parameter from a command-line text: the parameter's own parser gives the value, but a
    text it cannot read as intended (a mistyped number, choice or switch word) is refused instead
    of silently taking some value. A number beyond the range is held at its end as in a host,
    and the outcome says so, since on a command line nobody sees the control stop. */
TypedTextOutcome setParameterFromTypedText(juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                           const juce::String& text);

/** A value of the parameter with its unit, as the tools print it: "-60 dB", "100:1". */
juce::String valueWithUnit(float value, const juce::String& parameterId);

class ParameterHost final : public params::HeadlessProcessor
{
public:
    ParameterHost();

    /** The engine settings the plug-in would build from the current values, with the
        oversampling factor and lookahead taken straight from their parameters. */
    EngineSettings makeSettings() const;

    juce::AudioProcessorValueTreeState& state() { return *valueTreeState; }

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState> valueTreeState;
    std::unique_ptr<ParameterPointers> pointers;
};

} // namespace vesk::tools
