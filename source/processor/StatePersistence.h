#pragma once
// Saving and restoring the plug-in state: the parameter tree plus the format version and the
// editor's drawer values, in the framework's binary XML wrapping. Older formats are migrated on
// load; bytes that are not this plug-in's state change nothing.

#include "processor/EditorFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::state
{

/** The format written by save; 1 and 2 are migrated on load. */
constexpr int currentVersion = 3;

/** Most XML elements a state may hold (a saved state holds 25). The framework's XML reader
    recurses once per nesting level, so a state nested deeply enough would overflow the stack;
    texts that open more elements than this are refused before they are parsed, as are texts
    with a processing instruction anywhere but at the start (the reader can loop forever on
    one). */
constexpr int maxStoredElements = 1024;

inline const juce::Identifier stateVersionId { "stateVersion" };
inline const juce::Identifier drawerOpenId { "drawerOpen" };
inline const juce::Identifier drawerPageId { "drawerPage" };
inline const juce::Identifier paramTag { "PARAM" };
inline const juce::Identifier idAttribute { "id" };
inline const juce::Identifier valueAttribute { "value" };

/** Writes the parameter tree with stateVersion 3 and the drawer values into `destination`.
    Message thread. */
void save(juce::AudioProcessorValueTreeState& parameters, const EditorFeed& feed, juce::MemoryBlock& destination);

/** Brings an older tree to the current format in place: below version 2 mode, oversampling,
    colour and duck are set to 0; version 2 sets duck to 0. A missing version counts as 1. */
void migrate(juce::ValueTree& tree);

/** Replaces the parameters and the drawer values with the stored state. Parameters the state
    has no entry for return to their defaults, with host notification. Returns false, having
    touched nothing, when the bytes are not a state of this plug-in. Message thread normally. */
bool load(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, EditorFeed& feed,
          const void* data, int sizeInBytes);

} // namespace vesk::state
