#pragma once
// The audio processor the host instantiates. Owns the parameters, the dynamics engine and the
// feed the editor reads. The audio thread turns the live parameters into engine settings every
// block; a 20 Hz message-thread timer publishes the oversampling factor and the (debounced)
// lookahead to the audio thread and keeps the reported latency in step with them.

#include "engine/DynamicsEngine.h"
#include "processor/EditorFeed.h"
#include "processor/LatencyUpdate.h"
#include "processor/ParameterPointers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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

    // A single program. Hosts reject an unnamed program in their program-list scan, so it
    // is called "Default".
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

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

private:
    /** "Input", "Output" and "Sidechain", all stereo and enabled. */
    static BusesProperties defaultBuses();
    void timerCallback() override;
    bool sidechainBusEnabled() const noexcept;
    void announceLoadedValues();

    ParameterPointers parameterPointers;
    DynamicsEngine engine;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::atomic<int32_t> publishedOversamplingFactor { 2 };
    std::atomic<float> publishedLookaheadMs { 0.0f };
    std::atomic<double> currentSampleRate { 44100.0 };
    LookaheadDebounce lookaheadDebounce;
    std::atomic<bool> forceLatencyUpdate { false }; // a load off the message thread asks the next tick

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VeskProcessor)
};

} // namespace vesk
