#pragma once
// The name of the preset the live parameters hold: set when a program or a preset file is
// loaded on the message thread, and forgotten at the first change of any parameter, so that a
// name shown never stands for a setting it no longer describes. Message thread only.

#include "processor/Setting.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk
{

struct PresetMark
{
    juce::String name;
    Setting setting; // the live setting right after the load

    /** The preset `presetName` was just loaded: the live parameters are its setting. */
    void set(const juce::String& presetName, const juce::AudioProcessor& processor);

    /** The name while the live setting (captureSetting of the processor) is still the loaded
        one; once they differ, empty until the next load. */
    juce::String current(const juce::AudioProcessor& processor, const Setting& live);
};

} // namespace vesk
