#pragma once
// The plug-in's bus layouts as a host asks for them: main input, sidechain input, main output.

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::testing
{

/** Main input `input` and output `output`, the sidechain `sidechain` (disabled allowed). */
inline juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& input, const juce::AudioChannelSet& sidechain,
                                                    const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.inputBuses.add(sidechain);
    layout.outputBuses.add(output);
    return layout;
}

/** Both main buses at `main`, the sidechain at `sidechain`. */
inline juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& main, const juce::AudioChannelSet& sidechain)
{
    return makeLayout(main, sidechain, main);
}

} // namespace vesk::testing
