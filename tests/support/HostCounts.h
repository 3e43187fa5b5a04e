#pragma once
// What a processor tells its host, counted per parameter (host index).

#include "params/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace vesk::testing
{

/** Gestures begun and ended and values changed, per host index. Read after the calling thread
    is done. */
struct HostCounts : juce::AudioProcessorListener
{
    std::array<int, params::numParameters> begins {}, ends {}, values {};

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++values[static_cast<size_t>(index)]; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins[static_cast<size_t>(index)]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[static_cast<size_t>(index)]; }

    /** Every gesture begun and ended. */
    int gestures() const
    {
        int total = 0;
        for (size_t i = 0; i < params::numParameters; ++i)
            total += begins[i] + ends[i];
        return total;
    }
};

} // namespace vesk::testing
