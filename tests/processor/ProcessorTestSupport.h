#pragma once
// Shared pieces of the in-process processor tests: a processor with the framework's message
// machinery around it, parameter access in real units, and block drivers.

#include "processor/VeskProcessor.h"
#include "support/BusLayouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vesk::testing
{

/** Sets a parameter to a real-unit value the way a host would (normalised, with notification). */
inline void setParameter(VeskProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** The live real-unit value of a parameter. */
inline float parameterValue(VeskProcessor& processor, const char* id)
{
    return processor.valueTreeState.getRawParameterValue(id)->load();
}

/** A processor inside a running framework (message manager on this thread). */
class ProcessorFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<VeskProcessor> processor = std::make_unique<VeskProcessor>();

    /** Applies the layout and prepares; fails the test when the layout is refused. */
    void prepare(const juce::AudioProcessor::BusesLayout& layout, double sampleRate, int blockSize)
    {
        ASSERT_TRUE(processor->setBusesLayout(layout));
        processor->prepareToPlay(sampleRate, blockSize);
    }

    /** Channels a host hands processBlock for the current layout. */
    int bufferChannels() const
    {
        return std::max(processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    }

    /** Runs the main channels of `main` (and, if the sidechain is enabled, `key`) through the
        processor in blocks of `blockSize`; returns the output main channels. */
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& main,
                                        const std::vector<std::vector<float>>& key, int blockSize)
    {
        const int numMain = processor->getMainBusNumOutputChannels();
        const int numKey = processor->getBusCount(true) > 1 && processor->getBus(true, 1)->isEnabled()
                               ? processor->getBus(true, 1)->getNumberOfChannels()
                               : 0;
        const int total = static_cast<int>(main.front().size());
        std::vector<std::vector<float>> output(static_cast<size_t>(numMain), std::vector<float>(static_cast<size_t>(total)));
        juce::AudioBuffer<float> buffer(bufferChannels(), blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += blockSize)
        {
            const int length = std::min(blockSize, total - start);
            buffer.setSize(bufferChannels(), length, false, false, true);
            buffer.clear();
            for (int c = 0; c < numMain; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample(c, i, main[static_cast<size_t>(c) % main.size()][static_cast<size_t>(start + i)]);
            for (int c = 0; c < numKey && ! key.empty(); ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample(numMain + c, i, key[static_cast<size_t>(c) % key.size()][static_cast<size_t>(start + i)]);
            processor->processBlock(buffer, midi);
            for (int c = 0; c < numMain; ++c)
                for (int i = 0; i < length; ++i)
                    output[static_cast<size_t>(c)][static_cast<size_t>(start + i)] = buffer.getSample(c, i);
        }
        return output;
    }
};

/** A sine of `amplitude` at `hz`, starting at phase 0. */
inline std::vector<float> sine(double amplitude, double hz, double sampleRate, int numSamples)
{
    std::vector<float> out(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / sampleRate));
    return out;
}

/** RMS of samples [from, to) in dB. */
inline double rmsDb(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / static_cast<double>(to - from));
}

} // namespace vesk::testing
