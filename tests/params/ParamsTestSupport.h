#pragma once
// A minimal processor that owns a value-tree state built from the plug-in's layout, so tests see
// the parameters exactly as the host and the processor do.

#include "params/HeadlessProcessor.h"
#include "params/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace vesk::test
{

class LayoutProcessor : public params::HeadlessProcessor
{
public:
    LayoutProcessor() : params::HeadlessProcessor (BusesProperties(), "LayoutProcessor", {}) {}
};

/** The framework's message manager, a processor and its parameter tree. */
struct ParameterHost
{
    juce::ScopedJuceInitialiser_GUI framework;
    LayoutProcessor processor;
    juce::AudioProcessorValueTreeState state { processor, nullptr, "STATE", params::createLayout() };

    juce::RangedAudioParameter& parameter (const char* identifier)
    {
        auto* p = state.getParameter (identifier);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + identifier);
        return *p;
    }

    /** Sets a parameter to a real-unit value the way a host or the editor would. */
    void set (const char* identifier, float value)
    {
        auto& p = parameter (identifier);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};

inline float nextUp (float x) { return std::nextafter (x, std::numeric_limits<float>::infinity()); }
inline float nextDown (float x) { return std::nextafter (x, -std::numeric_limits<float>::infinity()); }

/** How far a value of a logarithmic range start..end can move in a round trip through its
    single-precision normalised value: half a float step of p (below 1: at most 2^-25) scaled by
    dv/dp = v ln(end/start), plus the rounding of v itself. Not every float value is reachable. */
inline double logRangeResolution (double start, double end, double value)
{
    return std::abs (value) * (std::log (end / start) * 0x1p-25 + 0x1p-24);
}

inline std::string utf8 (const juce::String& s) { return s.toStdString(); }

} // namespace vesk::test
