#pragma once
// User presets as files: one small text file per preset, holding a state's XML text with only
// the parameters (what state::presetText writes), named after the preset. They live in
// $XDG_DATA_HOME/Pelorin/Vesk Compressor/Presets (~/.local/share/... without it) and work in
// every format and in the renderer. A file is read through the state's own load checks, so a
// damaged or foreign one is refused as a stored state would be, with a message saying why.
// Nothing here touches the parameters; the processor applies what a read gives.

#include "processor/Setting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vesk::presets
{

inline constexpr const char* fileExtension = ".vesk-preset";

/** Longest name, in UTF-8 bytes, a preset file is given: a file name holds 255 bytes, and the
    extension and the hidden temporary's prefix and suffix need the rest. */
inline constexpr int maxNameBytes = 200;

/** The user preset folder, from the environment: $XDG_DATA_HOME when it is an absolute path
    (the XDG rules ignore any other), else ~/.local/share; then Pelorin/Vesk Compressor/Presets. */
juce::File userPresetFolder();

/** The same for a given XDG_DATA_HOME (empty: unset) and home folder. */
juce::File userPresetFolderFor(const juce::String& xdgDataHome, const juce::File& home);

/** A preset name made safe as a file name: path separators become '-', control characters go,
    and so do white space at either end and leading dots (no hidden files, no "..");
    at most maxNameBytes. Empty when nothing is left. */
juce::String safeFileName(const juce::String& name);

/** A preset's name: its file name without the extension. */
juce::String presetName(const juce::File& file);

struct UserPreset
{
    juce::String name;
    juce::File file;
};

struct PresetList
{
    std::vector<UserPreset> presets; // by name, in natural order ignoring case
    juce::String message;            // why the list is empty, when the folder is missing or unreadable
};

/** The preset files in `folder` (not hidden ones, not folders). */
PresetList listUserPresets(const juce::File& folder);

struct Outcome
{
    bool done = false;
    juce::String message; // for the user: what was done, or why not
    juce::File file;
    juce::String name;
};

/** Writes `text` as the preset `name` in `folder`, creating the folder when it is missing and
    replacing a preset of the same name. Written to a hidden file first and renamed, so a failed
    write leaves no partial preset behind. */
Outcome writePreset(const juce::File& folder, const juce::String& name, const juce::String& text);

/** Reads a preset file into `setting` (the parameters a state of that file would load; defaults
    for those it lacks). Takes the XML text a save writes and also a state in the framework's
    binary wrapping. Refused, `setting` untouched, when the file is missing, unreadable, larger
    than a state may be, or a state the load refuses. For a processor with the plug-in's
    parameters. */
Outcome readPreset(const juce::AudioProcessor& processor, const juce::File& file, Setting& setting);

} // namespace vesk::presets
