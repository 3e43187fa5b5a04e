#include "params/TypedTexts.h"

#include "params/ParameterIds.h"
#include "params/ParameterTexts.h"

#include <cfloat>
#include <cstring>
#include <iterator>

namespace vesk::params
{

namespace
{

enum class TypedKind
{
    number, // the leading number, then at most the unit
    time,   // parseMilliseconds: ms, or µs when the text says so (and s, see secondsAsMilliseconds)
    steps,  // named steps or their indices
    onOff,  // the framework's switch words
};

enum class NameCase
{
    ignored, // the parser compares names ignoring case
    exact,   // the parser compares names as written
};

struct TypedRule
{
    const char* id;
    TypedKind kind;
    const char* unit = "";                   // numbers and times: the unit shown and accepted
    bool acceptsOff = false;                 // the value text shows "Off" at one end
    juce::String (*name) (int) = nullptr;    // steps
    int namedSteps = 0;
    NameCase nameCase = NameCase::exact;
};

// Words the quality parser reads as meant besides its names (any case): "perf" and "off" give
// Performance, "1x", "2x" and "4x" the factor they name.
const char* const qualityWords[] = { "perf", "off", "1x", "2x", "4x" };
const char* const microUnits[] = { "us", "\xc2\xb5s", "\xce\xbcs" }; // us, µs (U+00B5), μs (U+03BC)
const char* const onWords[] = { "on", "yes", "true", "1" };
const char* const offWords[] = { "off", "no", "false", "0" };
constexpr int numQualityNames = 3; // index 3 is the reserved step
constexpr double millisecondsPerSecond = 1000.0;

const TypedRule rules[] = {
    { id::mode, TypedKind::steps, "", false, modeName, numModeNames, NameCase::ignored },
    { id::threshold, TypedKind::number, "dB" },
    { id::ratio, TypedKind::number, ":1" },
    { id::attack, TypedKind::time, "ms" },
    { id::release, TypedKind::time, "ms" },
    { id::knee, TypedKind::number, "dB" },
    { id::makeup, TypedKind::number, "dB" },
    { id::mix, TypedKind::number, "%" },
    { id::colour, TypedKind::number, "%" },
    { id::schpf, TypedKind::number, "Hz", true },
    { id::hold, TypedKind::time, "ms", true },
    { id::range, TypedKind::number, "dB", true },
    { id::lookahead, TypedKind::number, "ms", true },
    { id::autoMakeup, TypedKind::onOff },
    { id::autoRelease, TypedKind::onOff },
    { id::rms, TypedKind::onOff },
    { id::extKey, TypedKind::onOff },
    { id::oversampling, TypedKind::steps, "", false, qualityName, numQualityNames, NameCase::ignored },
    { id::bypass, TypedKind::onOff },
    { id::duck, TypedKind::onOff },
    { id::duckRate, TypedKind::steps, "", false, duckRateName, numDuckRateNames, NameCase::exact },
    { id::duckDepth, TypedKind::number, "%" },
    { id::duckLength, TypedKind::number, "%" },
    { id::duckShape, TypedKind::steps, "", false, duckShapeName, numDuckShapeNames, NameCase::exact },
    { id::link, TypedKind::number, "%" },
    { id::stereo, TypedKind::steps, "", false, stereoModeName, numStereoModeNames, NameCase::ignored },
    { id::monitor, TypedKind::steps, "", false, monitorName, numMonitorNames, NameCase::ignored },
    { id::sclpf, TypedKind::number, "Hz", true },
};

const TypedRule* findRule (const juce::String& parameterId)
{
    for (const auto& rule : rules)
        if (parameterId == rule.id)
            return &rule;
    return nullptr;
}

bool isOneOf (const juce::String& text, const char* const* words, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (text.equalsIgnoreCase (juce::String::fromUTF8 (words[i])))
            return true;
    return false;
}

/** Skips a decimal number (sign, digits with at most one point, at least one digit, an
    optional exponent); returns false, moving nothing, when the text does not start with one. */
bool skipNumber (juce::String::CharPointerType& p)
{
    auto q = p;
    if (*q == '-' || *q == '+')
        ++q;
    int digits = 0;
    for (; q.isDigit(); ++q)
        ++digits;
    if (*q == '.')
        for (++q; q.isDigit(); ++q)
            ++digits;
    if (digits == 0)
        return false;
    if (*q == 'e' || *q == 'E')
    {
        auto e = q + 1;
        if (*e == '-' || *e == '+')
            ++e;
        if (e.isDigit())
        {
            while (e.isDigit())
                ++e;
            q = e;
        }
    }
    p = q;
    return true;
}

/** A number followed by nothing, or by one of the units. */
bool isNumberWithUnit (const juce::String& trimmed, const char* const* units, size_t count)
{
    auto p = trimmed.getCharPointer();
    if (! skipNumber (p))
        return false;
    const auto rest = juce::String (p).trim();
    return rest.isEmpty() || isOneOf (rest, units, count);
}

/** "1.2 s" as "1200 ms" for a parameter counted in ms: a number followed by "s" reads as
    seconds. Any other text as it is. */
juce::String secondsAsMilliseconds (const TypedRule* rule, const juce::String& trimmed)
{
    if (std::strcmp (rule->unit, "ms") != 0 || ! trimmed.endsWithChar ('s'))
        return trimmed;
    auto p = trimmed.getCharPointer();
    if (! skipNumber (p) || juce::String (p).trim() != "s")
        return trimmed;
    // Held within the double range, so that a huge number stays a number the range can limit.
    const double ms = juce::jlimit (-DBL_MAX, DBL_MAX, parseMilliseconds (trimmed) * millisecondsPerSecond);
    return juce::String (ms) + " ms";
}

bool isNamedIndex (const juce::String& trimmed, int namedSteps)
{
    return trimmed.isNotEmpty() && trimmed.length() <= 2 && trimmed.containsOnly ("0123456789")
           && trimmed.getIntValue() < namedSteps;
}

juce::String number (float value)
{
    return juce::String (value);
}

/** Whether the parameter's parser reads the trimmed text as meant (see readTypedText). */
bool readsAsMeant (const TypedRule* rule, const juce::String& trimmed)
{
    switch (rule->kind)
    {
        case TypedKind::number:
        case TypedKind::time:
        {
            if (rule->acceptsOff && trimmed.equalsIgnoreCase ("off"))
                return true;
            if (isNumberWithUnit (trimmed, &rule->unit, 1))
                return true;
            return rule->kind == TypedKind::time && isNumberWithUnit (trimmed, microUnits, std::size (microUnits));
        }
        case TypedKind::steps:
        {
            for (int i = 0; i < rule->namedSteps; ++i)
                if (rule->nameCase == NameCase::ignored ? trimmed.equalsIgnoreCase (rule->name (i)) : trimmed == rule->name (i))
                    return true;
            if (std::strcmp (rule->id, id::oversampling) == 0 && isOneOf (trimmed, qualityWords, std::size (qualityWords)))
                return true;
            return isNamedIndex (trimmed, rule->namedSteps);
        }
        case TypedKind::onOff:
            return isOneOf (trimmed, onWords, std::size (onWords)) || isOneOf (trimmed, offWords, std::size (offWords));
    }
    return false;
}

} // namespace

bool readTypedText (const juce::RangedAudioParameter& parameter, const juce::String& text, float& normalisedValue)
{
    const auto* rule = findRule (parameter.paramID);
    if (rule == nullptr)
        return false;
    // Trimmed for the parser too: the framework's switch words are compared untrimmed.
    const auto trimmed = secondsAsMilliseconds (rule, text.trim());
    if (! readsAsMeant (rule, trimmed))
        return false;
    normalisedValue = parameter.getValueForText (trimmed);
    return true;
}

std::optional<float> valueBeforeRange (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto* rule = findRule (parameter.paramID);
    if (rule == nullptr)
        return std::nullopt;
    const auto trimmed = secondsAsMilliseconds (rule, text.trim());
    if (! readsAsMeant (rule, trimmed) || trimmed.equalsIgnoreCase ("off"))
        return std::nullopt;
    // The parsers the layout gives these parameters, short of their "off" word: every time
    // reads through parseTime, every number through parsePlainNumber.
    switch (rule->kind)
    {
        case TypedKind::number: return parsePlainNumber (trimmed);
        case TypedKind::time: return parseTime (trimmed);
        case TypedKind::steps:
        case TypedKind::onOff: break;
    }
    return std::nullopt;
}

juce::String acceptedTexts (const juce::RangedAudioParameter& parameter)
{
    const auto* rule = findRule (parameter.paramID);
    if (rule == nullptr)
        return {};
    const auto& range = parameter.getNormalisableRange();
    const auto span = "from " + number (range.start) + " to " + number (range.end);
    const juce::String off = rule->acceptsOff ? ", or Off" : "";
    const juce::String seconds = std::strcmp (rule->unit, "ms") == 0 ? ", or in seconds followed by s" : "";
    switch (rule->kind)
    {
        case TypedKind::number:
            return "a number " + span + ", optionally followed by " + rule->unit + seconds + off;
        case TypedKind::time:
            return "a time " + span + " ms, as a number optionally followed by ms, or in microseconds followed by us or "
                   + juce::String::fromUTF8 ("\xc2\xb5") + "s" + seconds + off;
        case TypedKind::steps:
        {
            const auto names = stepNames (rule->id).joinIntoString (", ");
            const juce::String letterCase = rule->nameCase == NameCase::ignored ? " (any case)" : " (as written)";
            const juce::String words = std::strcmp (rule->id, id::oversampling) == 0 ? ", perf, off, 1x, 2x, 4x" : "";
            return "one of " + names + letterCase + words + ", or an index 0.." + juce::String (rule->namedSteps - 1);
        }
        case TypedKind::onOff:
            return "on or off (also yes/no, true/false, 1/0)";
    }
    return {};
}

juce::String unitOf (const juce::String& parameterId)
{
    const auto* rule = findRule (parameterId);
    return rule != nullptr ? juce::String (rule->unit) : juce::String();
}

juce::StringArray stepNames (const juce::String& parameterId)
{
    juce::StringArray names;
    if (const auto* rule = findRule (parameterId))
        for (int i = 0; i < rule->namedSteps; ++i)
            names.add (rule->name (i));
    return names;
}

} // namespace vesk::params
