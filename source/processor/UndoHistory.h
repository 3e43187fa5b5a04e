#pragma once
// Undo and redo of edits: every parameter gesture (a drag, a click, a typed value) is one step,
// and so is each whole-setting change the processor makes (a preset load, an A/B switch or
// copy). A step holds the setting and the A/B pair before and after it; undoing it sets back
// the parameters the step changed, through the parameters with a gesture each, so the host sees
// and records it like any edit. Message thread only, except noteRestore.
//
// Host automation moves parameters without gestures and makes no step; undoing a step leaves
// the parameters it did not change where they are.

#include "processor/Setting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

namespace vesk
{

/** Everything a step can change: the live setting (the active slot) and the A/B pair. */
struct EditSnapshot
{
    Slot activeSlot = Slot::a;
    Setting live;
    Setting other;
};

class UndoHistory : private juce::AudioProcessorParameter::Listener
{
public:
    /** Steps kept; the oldest go first. Their room is taken once, when the history is made,
        so that steps come and go without the heap growing. */
    static constexpr size_t maxSteps = 128;

    /** Listens to the processor's parameters (the plug-in's 24); `afterChange` runs after every
        change the history makes itself (a performed, undone or redone step). */
    UndoHistory(juce::AudioProcessor& processor, SettingSlots& slots, std::function<void()> afterChange);
    ~UndoHistory() override;

    bool canUndo();
    bool canRedo();
    /** The name of the step undo() would undo ("Threshold", "Load preset Drum Bus Glue",
        "Switch to B"); empty when there is none. */
    juce::String undoName();
    juce::String redoName();

    /** Undoes or redoes one step; false when there is none. */
    bool undo();
    bool redo();

    /** Makes `target` the live setting and A/B pair, with a gesture per changed parameter, as
        one step named `name` (no step when nothing changed). */
    void perform(const juce::String& name, const EditSnapshot& target);

    /** The live setting and A/B pair. */
    EditSnapshot snapshot() const;

    /** Forgets every step. */
    void clear();

    /** A state was restored: the history is cleared before its next use. Any thread. */
    void noteRestore() noexcept { restores.fetch_add(1); }

private:
    static constexpr int maxNameLength = 64;

    struct Step
    {
        juce::String name;
        EditSnapshot before, after;
        std::bitset<params::numParameters> changed; // the parameters the step moved
    };

    void parameterValueChanged(int, float) override {} // also reached from the audio thread: nothing to do
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    void catchUpWithRestores();
    void push(Step step);
    /** The step `index` places after the oldest kept. */
    Step& stepAt(size_t index) { return steps[(oldest + index) % maxSteps]; }
    /** Sets the parameters `step` changed to their values in `to`, and the A/B pair to `to`'s. */
    void restore(const Step& step, const EditSnapshot& to);
    void apply(const EditSnapshot& target);

    juce::AudioProcessor& processor;
    SettingSlots& slots;
    std::function<void()> afterChange;

    std::vector<Step> steps; // a ring of maxSteps
    size_t oldest = 0;
    size_t kept = 0;
    size_t done = 0; // the steps 0..done (from the oldest) can be undone, done..kept redone
    bool applying = false;

    std::bitset<params::numParameters> openGestures;
    std::bitset<params::numParameters> gestured; // since the first of the open gestures began
    EditSnapshot beforeGesture;

    std::atomic<uint32_t> restores { 0 };
    uint32_t restoresSeen = 0;
};

} // namespace vesk
