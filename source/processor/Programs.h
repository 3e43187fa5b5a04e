#pragma once
// The plug-in's programs: "Default" (every parameter at its default) and then the factory
// presets of params/FactoryPresets.h, as the settings the processor and the renderer apply.

#include "processor/Setting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vesk::programs
{

/** "Default" and the factory presets. */
int count() noexcept;

/** The program's name; empty outside 0..count()-1. */
juce::String name(int program);

/** The program of that exact name, or -1. */
int find(const juce::String& programName);

/** One program's setting, read as makeSettings reads it; the defaults outside 1..count()-1. */
Setting makeSetting(const juce::AudioProcessor& processor, int program);

/** Every program's setting, read from its texts by the parameters' own parsers, as the
    parameters hold them: [0] the defaults. For a processor with the plug-in's parameters. */
std::vector<Setting> makeSettings(const juce::AudioProcessor& processor);

} // namespace vesk::programs
