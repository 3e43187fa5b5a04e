#pragma once
// Saving and restoring the plug-in state: the parameter tree plus the format version and the
// editor's drawer values, in the framework's binary XML wrapping. Older formats are migrated on
// load; bytes that are not this plug-in's state change nothing. The stored text is read by the
// strict reader of StateReader.h, never by the framework's XML reader.

#include "processor/EditorFeed.h"
#include "processor/StateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::state
{

/** The format written by save; 1 and 2 are migrated on load. */
constexpr int currentVersion = 3;

inline const juce::Identifier stateVersionId { "stateVersion" };
inline const juce::Identifier drawerOpenId { "drawerOpen" };
inline const juce::Identifier drawerPageId { "drawerPage" };
inline const juce::Identifier paramTag { "PARAM" };
inline const juce::Identifier idAttribute { "id" };
inline const juce::Identifier valueAttribute { "value" };

/** The framework's binary wrapping of a tree's XML, as every state is written. */
bool writeState(const juce::ValueTree& tree, juce::MemoryBlock& destination);

/** Writes the parameter tree with stateVersion 3 and the drawer values into `destination`.
    Message thread. */
void save(juce::AudioProcessorValueTreeState& parameters, const EditorFeed& feed, juce::MemoryBlock& destination);

/** Brings an older tree to the current format in place: below version 2 mode, oversampling,
    colour and duck are set to 0; version 2 sets duck to 0. A missing version counts as 1. */
void migrate(juce::ValueTree& tree);

/** Replaces the parameters and the drawer values with the stored state. Parameters the state
    has no entry for return to their defaults, with host notification; stored values are limited
    to their parameters' ranges in the tree, so a save writes what the parameters hold. Returns
    false, having touched nothing, when the bytes are not a state of this plug-in, or when the
    state the next save would write could not be read back. Message thread normally. */
bool load(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, EditorFeed& feed,
          const void* data, int sizeInBytes);

} // namespace vesk::state
