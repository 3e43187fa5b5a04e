#include "params/ParameterTexts.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk::params
{

namespace
{
constexpr juce::juce_wchar microSign = 0x00B5;  // what the times are shown with
constexpr juce::juce_wchar greekMu = 0x03BC;    // looks the same; people type either
constexpr const char* microSignUtf8 = "\xc2\xb5";
constexpr const char* reservedName = "(reserved)";
constexpr const char* offText = "Off"; // what a control shows at its off end
constexpr const char* digits = "0123456789";

/** A parsed double as a float the ranges can clamp: NaN reads as 0 (no number), values beyond
    the float range become the largest float of their sign instead of overflowing the cast. */
float toRangeableFloat (double value) noexcept
{
    if (std::isnan (value))
        return 0.0f;
    if (value > static_cast<double> (FLT_MAX))
        return FLT_MAX;
    if (value < -static_cast<double> (FLT_MAX))
        return -FLT_MAX;
    return static_cast<float> (value);
}

/** The framework's leading-number reading, safe for any text. The framework accumulates the
    exponent's digits in an int, which a long exponent overflows (undefined behaviour, and a
    wrapped exponent gives an arbitrary value). Beyond four significant digits the exponent
    already means 0 or infinity, so it is cut to 9999 before the framework reads the number. */
double readLeadingNumber (const juce::String& text)
{
    constexpr int maxExponentDigits = 4;
    const auto start = text.getCharPointer().findEndOfWhitespace();
    auto p = start;
    if (*p == '-' || *p == '+')
        ++p;
    bool pointFound = false;
    while (p.isDigit() || (! pointFound && *p == '.'))
    {
        pointFound = pointFound || *p == '.';
        ++p;
    }
    if (*p != 'e' && *p != 'E')
        return text.getDoubleValue();
    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    const auto exponentDigits = p;
    int numExponentDigits = 0;
    while (p.isDigit())
    {
        ++p;
        ++numExponentDigits;
    }
    if (numExponentDigits <= maxExponentDigits)
        return text.getDoubleValue();
    return (juce::String (start, exponentDigits) + "9999").getDoubleValue();
}

bool isDigitsOnly (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly (digits);
}

/** "120 Hz": the frequency rounded to whole hertz. */
juce::String hertzText (float hz)
{
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

/** The index of the name the trimmed text is, ignoring case, or -1. */
int nameIndexIgnoringCase (const juce::String& trimmed, juce::String (*name) (int), int count)
{
    for (int i = 0; i < count; ++i)
        if (trimmed.equalsIgnoreCase (name (i)))
            return i;
    return -1;
}
} // namespace

juce::String formatMilliseconds (double ms)
{
    if (ms < 0.995)
        return juce::String (juce::roundToInt (ms * 1000.0)) + " " + juce::String::fromUTF8 (microSignUtf8) + "s";
    if (ms < 9.995)
        return juce::String (ms, 2) + " ms";
    if (ms < 99.95)
        return juce::String (ms, 1) + " ms";
    return juce::String (juce::roundToInt (ms)) + " ms";
}

double parseMilliseconds (const juce::String& text)
{
    double value = readLeadingNumber (text);
    if (std::isnan (value))
        return 0.0;
    if (text.containsIgnoreCase ("us") || text.containsChar (microSign) || text.containsChar (greekMu))
        value *= 0.001;
    return value;
}

float parseTime (const juce::String& text)
{
    return toRangeableFloat (parseMilliseconds (text));
}

float parsePlainNumber (const juce::String& text)
{
    return toRangeableFloat (readLeadingNumber (text));
}

int parseLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    // Accumulate in 64 bits and stop growing at the int limit, so long digit strings saturate.
    constexpr int64_t limit = static_cast<int64_t> (std::numeric_limits<int>::max()) + 1;
    int64_t magnitude = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        if (magnitude < limit)
            magnitude = magnitude * 10 + (c - '0');

    if (magnitude > limit)
        magnitude = limit;
    if (negative)
        return static_cast<int> (-magnitude);
    return static_cast<int> (magnitude < limit ? magnitude : limit - 1);
}

juce::String timeText (float ms)
{
    // Widened first: the format thresholds are compared in double against the stored float.
    return formatMilliseconds (static_cast<double> (ms));
}

juce::String decibelText (float db)
{
    return juce::String (db, 1) + " dB";
}

juce::String ratioText (float ratio)
{
    return juce::String (ratio, 1) + ":1";
}

juce::String signedDecibelText (float db)
{
    const float value = db + 0.0f; // turns -0 into +0, which must read "+0.0 dB"
    return (value >= 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::String percentText (float percent)
{
    return juce::String (juce::roundToInt (percent)) + "%";
}

juce::String filterFrequencyText (float hz)
{
    return hz <= schpfOffBelowHz ? juce::String (offText) : hertzText (hz);
}

juce::String lowPassText (float hz)
{
    return hz >= sclpfOffFromHz ? juce::String (offText) : hertzText (hz);
}

juce::String holdText (float ms)
{
    return ms < holdOffBelowMs ? juce::String (offText) : timeText (ms);
}

juce::String rangeText (float db)
{
    return db >= rangeOffFromDb ? juce::String (offText) : decibelText (db);
}

juce::String lookaheadText (float ms)
{
    return ms < lookaheadOffBelowMs ? juce::String (offText) : juce::String (ms, 1) + " ms";
}

juce::String modeName (int index)
{
    static constexpr const char* names[numModeNames] { "CLEAN", "BUS", "FET", "OPTO", "VARI-MU" };
    return static_cast<unsigned> (index) < static_cast<unsigned> (numModeNames) ? names[index] : reservedName;
}

juce::String qualityName (int index)
{
    if (index <= 0)
        return "Performance";
    if (index == 1)
        return "High Quality";
    if (index == 2)
        return "High Quality 4x";
    return "High Quality 4x (reserved)";
}

juce::String duckRateName (int index)
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (numDuckRateNames) ? duckRateNames[index] : reservedName;
}

juce::String duckShapeName (int index)
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (numDuckShapeNames) ? duckShapeNames[index] : reservedName;
}

juce::String stereoModeName (int index)
{
    return index == 1 ? stereoModeNames[1] : stereoModeNames[0];
}

juce::String monitorName (int index)
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (numMonitorNames) ? monitorNames[index] : monitorNames[0];
}

float parseHold (const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase ("off"))
        return 0.0f;
    return toRangeableFloat (parseMilliseconds (text));
}

float parseRange (const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase ("off"))
        return rangeOffValueDb;
    return parsePlainNumber (text);
}

int parseMode (const juce::String& text)
{
    if (const int named = nameIndexIgnoringCase (text.trim(), modeName, numModeNames); named >= 0)
        return named;
    return juce::jlimit (0, numModeNames - 1, parseLeadingInteger (text));
}

int parseQuality (const juce::String& text)
{
    constexpr int highestQuality = 3;
    const auto trimmed = text.trim();
    for (int i = 0; i <= highestQuality; ++i)
        if (trimmed == qualityName (i))
            return i;
    if (trimmed.containsIgnoreCase ("perf") || trimmed == "0"
        || trimmed.equalsIgnoreCase ("1x") || trimmed.equalsIgnoreCase ("off"))
        return 0;
    if (isDigitsOnly (trimmed))
        return juce::jlimit (0, highestQuality, parseLeadingInteger (trimmed));
    return trimmed.containsChar ('4') ? 2 : 1;
}

int parseListIndex (const juce::String& text, juce::String (*name) (int), int count, int defaultIndex)
{
    const auto trimmed = text.trim();
    for (int i = 0; i < count; ++i)
        if (trimmed == name (i))
            return i;
    if (trimmed == name (count))
        return count;
    if (isDigitsOnly (trimmed))
        return juce::jlimit (0, highestStepIndex, parseLeadingInteger (trimmed));
    return defaultIndex;
}

int parseDuckRate (const juce::String& text)
{
    return parseListIndex (text, duckRateName, numDuckRateNames, 1);
}

int parseDuckShape (const juce::String& text)
{
    return parseListIndex (text, duckShapeName, numDuckShapeNames, 0);
}

namespace
{
/** A name ignoring case gives its index, digits only give their value clamped to the last
    name, anything else the first name. */
int parseNamedIndex (const juce::String& text, juce::String (*name) (int), int count)
{
    const auto trimmed = text.trim();
    if (const int named = nameIndexIgnoringCase (trimmed, name, count); named >= 0)
        return named;
    if (isDigitsOnly (trimmed))
        return juce::jlimit (0, count - 1, parseLeadingInteger (trimmed));
    return 0;
}
} // namespace

int parseStereoMode (const juce::String& text)
{
    return parseNamedIndex (text, stereoModeName, numStereoModeNames);
}

int parseMonitor (const juce::String& text)
{
    return parseNamedIndex (text, monitorName, numMonitorNames);
}

float parseLowPass (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.startsWithIgnoreCase ("off"))
        return sclpfOffValueHz;
    const float value = parsePlainNumber (text);
    return trimmed.containsIgnoreCase ("k") ? value * 1000.0f : value;
}

} // namespace vesk::params
