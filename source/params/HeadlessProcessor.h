#pragma once
// A processor that only holds parameters: what the offline tools and the tests build the
// plug-in's parameter tree on, so that they read and set the parameters exactly as a host does.
// Nothing of the audio side is used.

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::params
{

class HeadlessProcessor : public juce::AudioProcessor
{
public:
    HeadlessProcessor(const BusesProperties& buses, const juce::String& processorName, const juce::String& programNameIn)
        : juce::AudioProcessor(buses), name(processorName), programName(programNameIn)
    {
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return programName; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    const juce::String name;
    const juce::String programName;
};

} // namespace vesk::params
