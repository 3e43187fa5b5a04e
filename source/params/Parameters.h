#pragma once
// The plug-in's 28 host parameters. createLayout() adds them in host order; the string ids in
// ParameterIds.h are the keys everything else uses.

#include "params/ParameterIds.h"
#include "params/ParameterTexts.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::params
{

/** Integer parameter that hosts treat as stepped. The framework's integer parameter reports
    itself as continuous; everything else here is the base class behaviour. */
class SteppedInt : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    bool isDiscrete() const override { return true; }
};

/** Skew factor that puts `centre` at the middle of the normalised range start..end. */
float skewForCentre (float start, float end, float centre) noexcept;

/** Logarithmic range start..end (start > 0): p maps to start * (end/start)^p, values snap by
    clamping only. Used for the attack and release times. */
juce::NormalisableRange<float> makeLogTimeRange (float startMs, float endMs);

/** The 28 parameters in host order. Called once, by the processor's constructor. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

} // namespace vesk::params
