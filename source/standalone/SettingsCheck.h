#pragma once
// The standalone application's settings file (the framework's PropertiesFile, XML in ~/.config)
// holds the plug-in state as "filterState" in the framework's base64 form. The framework reads
// the file with its own XML reader, which has read past the end of damaged texts, and decodes
// the state with a decoder that allocates whatever byte count the text states: one damaged file
// ended the application at every start. So the file is checked here before the framework opens
// it, and only a file of the form the application writes, within bounds, whose stored state the
// state reader accepts and would accept again once saved, is left for the framework to read.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vesk::standalone
{

/** Most bytes a settings file may hold: one holds about 2 kB, a state at the reader's bound
    about 350 kB. */
constexpr size_t maxSettingsFileBytes = 4 * 1024 * 1024;

/** Why the framework must not read these bytes of a settings file, or nothing when it may. */
std::optional<std::string> settingsFault(const char* bytes, size_t size);

/** The same for the file, read up to the size bound. A missing file is fine (the first start). */
std::optional<std::string> settingsFileFault(const juce::File& file);

/** Moves a refused file to "<name>.refused", or "<name>.refused.1", ".2"... when that is taken,
    never replacing an earlier refused file. The new place, or nothing when it could not move. */
std::optional<juce::File> moveAside(const juce::File& file);

} // namespace vesk::standalone
