// libFuzzer target: every parameter's text-to-value conversion, as a host reaches it when the
// user types into a generic parameter field.
//
// The first byte picks the parameter, the second how the remaining bytes become text: UTF-16
// code units as a VST3 host hands them over (unpaired surrogates included), or UTF-8 when the
// bytes are valid UTF-8. The value read from the text must be finite, inside 0..1 normalised and
// inside the range (and on its grid) in real units; its own text must read back to a value that
// keeps the same promises.

#include "fuzz/FuzzSupport.h"

#include <vector>

namespace
{

using namespace vesk;

struct Harness
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
};

Harness* harness = nullptr;

juce::String textFrom(const uint8_t* data, size_t size, bool utf16)
{
    if (utf16)
    {
        std::vector<juce::CharPointer_UTF16::CharType> units(size / 2 + 1, 0);
        for (size_t i = 0; i + 1 < size; i += 2)
            units[i / 2] = static_cast<juce::CharPointer_UTF16::CharType>(data[i] | (data[i + 1] << 8));
        return juce::String(juce::CharPointer_UTF16(units.data()));
    }
    const auto* text = reinterpret_cast<const char*>(data);
    if (! juce::CharPointer_UTF8::isValidString(text, static_cast<int>(size)))
        return juce::String(juce::CharPointer_ASCII("")); // the framework expects valid UTF-8
    return juce::String::fromUTF8(text, static_cast<int>(size));
}

/** Reads `text` into the parameter and checks the value it gives; returns the normalised value. */
float checkReading(juce::RangedAudioParameter& parameter, const juce::String& text, const char* what)
{
    const float normalised = parameter.getValueForText(text);
    const std::string where = std::string(what) + " of " + parameter.paramID.toStdString() + " from \""
                              + text.toStdString() + "\": normalised " + std::to_string(normalised);
    fuzz::check(std::isfinite(normalised) && normalised >= 0.0f && normalised <= 1.0f, where + " outside 0..1");

    const auto& range = parameter.getNormalisableRange();
    const float value = parameter.convertFrom0to1(normalised);
    fuzz::check(std::isfinite(value) && value >= range.start && value <= range.end,
                where + ", value " + std::to_string(value) + " outside the range");
    fuzz::check(std::abs(range.snapToLegalValue(value) - value) <= 1e-4f * (range.end - range.start),
                where + ", value " + std::to_string(value) + " off the grid");
    return normalised;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const char* id = params::hostOrder[data[0] % params::numParameters];
    auto* parameter = harness->processor.valueTreeState.getParameter(id);
    fuzz::check(parameter != nullptr, std::string("no parameter ") + id);

    const auto text = textFrom(data + 2, size - 2, (data[1] & 1) != 0);
    const float normalised = checkReading(*parameter, text, "reading");

    // The value's own text is what the host shows next; typed back, it must read as soundly.
    const auto shown = parameter->getText(normalised, 1024);
    fuzz::check(shown.isNotEmpty(), std::string("empty text for ") + id);
    checkReading(*parameter, shown, "re-reading");

    // The value then reaches the live value the engine reads, as it does from a host.
    parameter->setValueNotifyingHost(normalised);
    fuzz::checkParameters(harness->processor, "after setting a typed value");
    return 0;
}
