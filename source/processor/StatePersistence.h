#pragma once
// Saving and restoring the plug-in state: the parameter tree plus the format version, the
// editor's drawer values and the A/B pair, in the framework's binary XML wrapping. Older formats
// are migrated on load; bytes that are not this plug-in's state change nothing. The stored text
// is read by the strict reader of StateReader.h, never by the framework's XML reader.
//
// Version 4 layout: the root's PARAM entries hold the live values (the active slot), exactly as
// version 3 did, so a build that knows no slots loads the active setting; the root's
// "activeSlot" says which slot that is (0 A, 1 B) and one SLOT child (without an id) holds the
// other slot's PARAM entries.

#include "processor/EditorFeed.h"
#include "processor/Setting.h"
#include "processor/StateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::state
{

/** The format written by save; 1 to 4 are migrated on load. Version 5 adds the stereo link,
    stereo mode, monitor and key low-pass entries (layout as version 4). */
constexpr int currentVersion = 5;

inline const juce::Identifier stateVersionId { "stateVersion" };
inline const juce::Identifier drawerOpenId { "drawerOpen" };
inline const juce::Identifier drawerPageId { "drawerPage" };
inline const juce::Identifier activeSlotId { "activeSlot" };
inline const juce::Identifier paramTag { "PARAM" };
inline const juce::Identifier stateTag { "STATE" };
inline const juce::Identifier slotTag { "SLOT" };
inline const juce::Identifier idAttribute { "id" };
inline const juce::Identifier valueAttribute { "value" };

/** A stored state once read and checked: what a load would apply. */
struct StoredState
{
    Refusal refusal = Refusal::none;
    juce::ValueTree tree; // the parameter tree for replaceState (no SLOT, entries limited)
    Setting live;         // the root's entries as the parameters will hold them, defaults where none
    Setting other;        // the other slot's
    Slot activeSlot = Slot::a;
    int drawerOpen = 0;
    int drawerPage = 0;

    bool accepted() const noexcept { return refusal == Refusal::none; }
};

/** What a refusal means, for a message: "its XML is not of the form the plug-in writes". */
const char* describe(Refusal refusal);

/** The framework's binary wrapping of a tree's XML, as every state is written. */
bool writeState(const juce::ValueTree& tree, juce::MemoryBlock& destination);

/** Writes the parameter tree with stateVersion currentVersion, the drawer values and the A/B pair into
    `destination`. Any thread (the pair's atomics are read as they stand). */
void save(juce::AudioProcessorValueTreeState& parameters, const EditorFeed& feed, const SettingSlots& slots,
          juce::MemoryBlock& destination);

/** The XML text of a state holding only `setting` (currentVersion, no drawer values, no other
    slot): a preset file. */
juce::String presetText(const juce::AudioProcessor& processor, const Setting& setting);

/** Brings an older tree's entries to the current format in place: below version 2 mode,
    oversampling, colour and duck are set to 0; version 2 sets duck to 0. A missing version
    counts as 1. */
void migrate(juce::ValueTree& tree);

/** Reads and checks a state in the framework's binary wrapping, changing nothing. Refused when
    the bytes are not a state of this plug-in, or when the state the next save would write could
    not be read back. Stored values are limited to their parameters' ranges. The other slot is
    read from version 4 on (the first SLOT without an id: a child with an id is an entry,
    whatever its tag, as the parameter tree reads it); an older state loads into A, with B
    equal to A. */
StoredState read(const juce::AudioProcessor& processor, const void* data, int sizeInBytes);

/** The same for a state's XML text without the wrapping. */
StoredState readText(const juce::AudioProcessor& processor, const char* text, size_t length);

/** Replaces the parameters, the drawer values and the A/B pair with the stored state.
    Parameters the state has no entry for return to their defaults, with host notification.
    Returns false, having touched nothing, when `read` refuses the bytes. Message thread
    normally. */
bool load(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, EditorFeed& feed,
          SettingSlots& slots, const void* data, int sizeInBytes);

} // namespace vesk::state
