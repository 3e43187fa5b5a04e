#pragma once
// A sine in blocks, as the tests' stand-in audio threads feed a processor.

#include <juce_audio_basics/juce_audio_basics.h>

namespace vesk::testing
{

/** Every main channel gets the same sine; channels from the third on (the key) get it scaled by
    `keyGain`. The phase runs on from block to block. */
class SineBlocks
{
public:
    SineBlocks(int numChannels, int blockSize, float amplitudeIn, double hz, double sampleRate, float keyGainIn = 1.0f)
        : buffer(numChannels, blockSize), amplitude(amplitudeIn), keyGain(keyGainIn),
          step(2.0 * juce::MathConstants<double>::pi * hz / sampleRate)
    {
    }

    /** The next block. */
    juce::AudioBuffer<float>& next()
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = amplitude * (float) std::sin(phase);
            phase += step;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample(c, i, c < 2 ? x : keyGain * x);
        }
        return buffer;
    }

private:
    juce::AudioBuffer<float> buffer;
    float amplitude, keyGain;
    double step;
    double phase = 0.0;
};

} // namespace vesk::testing
