#pragma once
// Pieces shared by the fuzz targets that link the processor and the seed generator: the
// invariants every parameter must keep whatever it was given (and, from FuzzBasics.h, the
// failure report and the framework's binary wrapping of a state's XML text).

#include "fuzz/FuzzBasics.h"
#include "params/ParameterIds.h"
#include "processor/VeskProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <string>

namespace vesk::fuzz
{

/** Checks what every parameter must hold whatever was loaded or typed: a finite normalised
    value in 0..1 and a finite live (real-unit) value inside the range and on its grid, the
    value the engine reads every block. */
inline void checkParameters(VeskProcessor& processor, const char* context)
{
    for (const char* id : params::hostOrder)
    {
        auto* parameter = processor.valueTreeState.getParameter(id);
        check(parameter != nullptr, std::string("no parameter ") + id);
        const float normalised = parameter->getValue();
        const float live = processor.valueTreeState.getRawParameterValue(id)->load();
        const auto& range = parameter->getNormalisableRange();
        const std::string where = std::string(context) + ": parameter " + id + " normalised "
                                  + std::to_string(normalised) + " live " + std::to_string(live);
        check(std::isfinite(normalised) && normalised >= 0.0f && normalised <= 1.0f, where + " (normalised outside 0..1)");
        check(std::isfinite(live) && live >= range.start && live <= range.end, where + " (live value outside the range)");
        check(std::abs(range.snapToLegalValue(live) - live) <= 1e-4f * (range.end - range.start),
              where + " (live value off the parameter's grid)");
    }
}

/** The live real-unit value the engine reads for the parameter `id`. */
inline float liveValue(VeskProcessor& processor, const char* id)
{
    return processor.valueTreeState.getRawParameterValue(id)->load();
}

} // namespace vesk::fuzz
