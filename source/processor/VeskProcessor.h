#pragma once
// The audio processor the host instantiates. Owns the parameters, the dynamics engine and the
// feed the editor reads. The audio thread turns the live parameters into engine settings every
// block; a 20 Hz message-thread timer publishes the oversampling factor and the (debounced)
// lookahead to the audio thread and keeps the reported latency in step with them.
//
// Presets, A/B and undo live here too, on the message thread: the factory presets are the
// host's programs, user presets are files (PresetFiles.h), the A/B pair is saved with the state,
// and every gesture and whole-setting change is an undo step (UndoHistory.h). All of them reach
// the parameters through setValueNotifyingHost inside gestures, so the host sees every change.

#include "engine/DynamicsEngine.h"
#include "processor/EditorFeed.h"
#include "processor/LatencyUpdate.h"
#include "processor/ParameterPointers.h"
#include "processor/PresetFiles.h"
#include "processor/PresetMark.h"
#include "processor/Setting.h"
#include "processor/UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace vesk
{

class VeskProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    static constexpr int timerHz = 20;

    VeskProcessor();
    ~VeskProcessor() override;

    const juce::String getName() const override;

    /** Publishes factor and lookahead, prepares the engine (all allocation) and reports the latency. */
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Audio thread; allocates nothing. MIDI is ignored. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    using juce::AudioProcessor::processBlock;

    /** Seconds: 1 + 5 x release (40 x with auto release, OPTO or VARI-MU), limited to 1..30. */
    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;

    /** Clears the engine's running state; settings stay. */
    void reset() override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    // Programs: 0 is "Default" (every parameter at its default: a fresh instance is at its
    // current program, and a host that sends program 0 after restoring a state changes
    // nothing), then the factory presets. Choosing one sets every parameter it changes, each
    // inside a gesture, as one undo step; the host's program list is made from these. The
    // current program is not saved with the state: a state load makes it 0.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    /** On the message thread at once. From another thread: in the VST3 module on the message
        thread shortly after (the wrapper passes gestures and edits to the host only from
        there), elsewhere at once, as a restored state (an LV2 host's preset restore must have
        taken effect when it returns), without gestures, clearing the undo history. */
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    // What the editor calls; message thread.

    /** The user presets in presets::userPresetFolder(). */
    presets::PresetList listUserPresets() const;
    /** Saves the live setting as the user preset `name` (replacing one of that name). */
    presets::Outcome saveUserPreset(const juce::String& name);
    /** Loads a preset file as one undo step, "Load preset NAME"; a refused file changes nothing. */
    presets::Outcome loadUserPreset(const juce::File& file);

    /** Which of A and B the live parameters are. */
    Slot getActiveSlot() const noexcept { return slots.activeSlot(); }
    /** Makes `slot` live: the parameters that differ between A and B move, as one undo step
        "Switch to B". Nothing when `slot` is live already. */
    void switchToSlot(Slot slot);
    /** Copies slot `from` onto the other one ("Copy A to B"), as one undo step. */
    void copySlot(Slot from);

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** setStateInformation, saying whether the state was taken (false: nothing changed). From any
        thread: off the message thread the loaded latency is published at once as well. In the
        LV2 module a taken state tells the host every parameter's value, moved or not. */
    bool loadState(const void* data, int sizeInBytes);

    /** Main input equal to the main output, both mono or stereo; sidechain disabled, mono or stereo. */
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Publishes the factor and the lookahead (debounced unless `force`) and reports the latency
        when it changed. Message thread: the timer calls it with force off, a state load with
        force on. */
    void updateLatency(bool force);

    /** What the audio thread currently hands the engine: factor 1, 2 or 4, lookahead in ms. */
    int32_t getPublishedOversamplingFactor() const noexcept { return publishedOversamplingFactor.load(); }
    float getPublishedLookaheadMs() const noexcept { return publishedLookaheadMs.load(); }

    juce::AudioProcessorValueTreeState valueTreeState;
    EditorFeed editorFeed;
    SettingSlots slots;
    /** undo(), redo(), canUndo(), canRedo(), undoName(), redoName(). */
    UndoHistory undoHistory;
    /** The program or preset file last loaded on the message thread, while its setting is live. */
    PresetMark presetMark;

private:
    /** "Input", "Output" and "Sidechain", all stereo and enabled. */
    static BusesProperties defaultBuses();
    void timerCallback() override;
    void loadPendingProgram();
    bool sidechainBusEnabled() const noexcept;
    void announceLoadedValues();
    /** After a load: the latency of the loaded quality and lookahead at once, from any thread. */
    void publishLoadedLatency();
    /** Message thread: the program as an undo step, the host told of the program change. */
    void loadProgram(int index);
    /** Off the message thread: the program applied as a restored state is. */
    void restoreProgram(int index);
    /** A preset's setting made live as one undo step named after it; its name marked. */
    void loadSetting(const juce::String& name, const Setting& setting);

    ParameterPointers parameterPointers;
    DynamicsEngine engine;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::atomic<int32_t> publishedOversamplingFactor { 2 };
    std::atomic<float> publishedLookaheadMs { 0.0f };
    std::atomic<double> currentSampleRate { 44100.0 };
    LookaheadDebounce lookaheadDebounce;
    std::atomic<bool> forceLatencyUpdate { false }; // a load off the message thread asks the next tick
    std::vector<Setting> programSettings;            // [program]; made once, read only after
    std::atomic<int32_t> currentProgram { 0 };
    std::atomic<int32_t> pendingProgram { -1 };      // chosen off the message thread, applied on it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VeskProcessor)
};

} // namespace vesk
