/*
 * Builds the parameter layout for the plug-in's state tree. Small factory helpers join an id, a
 * name, a range and a default, plus text and parser functions for floats and steps, and
 * createLayout() calls them in one list. Typed text goes through the parser to a real value, which
 * the range snaps, clamps and normalises; display runs the other way, from the normalised value
 * through the range to the text function. Parsers and units here have to agree with the rule table
 * in TypedTexts.cpp.
 */
#include "params/Parameters.h"

#include <cmath>
#include <memory>

namespace vesk::params
{

namespace
{
using FloatAttributes = juce::AudioParameterFloatAttributes;
using IntAttributes = juce::AudioParameterIntAttributes;
using Range = juce::NormalisableRange<float>;

// Step in the parameter's own unit (dB, %, Hz or ms), counted from the range start: -18.04 dB in a
// range from -60 is 419.6 steps, rounds to 420 and becomes -18.0 dB.
constexpr float tenthStep = 0.1f;

// Every parameter gets the same version hint, which the framework uses to order parameters in
// Audio Units. One that needs a different hint can't be made through this helper as it stands.
juce::ParameterID makeId (const char* identifier)
{
    return { identifier, versionHint };
}

/** Float parameter with a value-to-text rule and a parser; automatable unless told otherwise. */
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* identifier, const char* name, Range range,
                                                      float defaultValue, juce::String (*toText) (float),
                                                      float (*fromText) (const juce::String&),
                                                      bool automatable = true)
{
    // The lambdas hold plain function pointers by value, so they stay valid after this helper
    // returns. The ignored int is the maximum text length: the full text is returned whatever
    // length is asked for.
    auto attributes = FloatAttributes()
                          .withStringFromValueFunction ([toText] (float value, int) { return toText (value); })
                          .withValueFromStringFunction ([fromText] (const juce::String& text) { return fromText (text); })
                          .withAutomatable (automatable);
    return std::make_unique<juce::AudioParameterFloat> (makeId (identifier), name, std::move (range), defaultValue, attributes);
}

// Steps run from 0 to maximum inclusive, so toText must cope with each of them: Mode goes to 7
// with five names, and 5..7 show "(reserved)". Automation holds normalised values, where step 1 of
// 0..7 is 1/7, so a changed maximum would shift recorded steps.
std::unique_ptr<SteppedInt> makeStepped (const char* identifier, const char* name, int maximum, int defaultValue,
                                         juce::String (*toText) (int), int (*fromText) (const juce::String&),
                                         bool automatable = true)
{
    auto attributes = IntAttributes()
                          .withStringFromValueFunction ([toText] (int value, int) { return toText (value); })
                          .withValueFromStringFunction ([fromText] (const juce::String& text) { return fromText (text); })
                          .withAutomatable (automatable);
    return std::make_unique<SteppedInt> (makeId (identifier), name, 0, maximum, defaultValue, attributes);
}

// Switches share one default and set no text functions, so the framework's own switch words apply;
// readTypedText relies on that.
std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* identifier, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (makeId (identifier), name, defaultValue::switchOff != 0.0f);
}

// Truncates towards zero, so a stepped default has to be a whole number: 2.9 would become 2.
constexpr int defaultInt (float value)
{
    return static_cast<int> (value);
}

} // namespace

float skewForCentre (float start, float end, float centre) noexcept
{
    // The framework raises the proportion to the skew, so the skew solves proportion^skew = 0.5.
    // For Hold, 50 in 0..500 is 0.1, giving about 0.301. The centre must lie strictly between the
    // ends: at the start the skew becomes 0, at the end the division is by log(1) = 0.
    const double proportion = (static_cast<double> (centre) - start) / (static_cast<double> (end) - start);
    return static_cast<float> (std::log (0.5) / std::log (proportion));
}

// Equal ratios take equal travel: for 5..2500 ms, p = 0.5 gives 5 * sqrt(500), about 111.8 ms.
Range makeLogTimeRange (float startMs, float endMs)
{
    // NaN-safe comparisons: anything that is not inside the range ends at an edge.
    Range range {
        startMs, endMs,
        [] (float s, float e, float p) { return static_cast<float> (s * std::pow (static_cast<double> (e) / s, static_cast<double> (p))); },
        [] (float s, float e, float v) {
            // Written as a negation because NaN fails every comparison: `v <= s` would let it
            // through to the logarithm.
            if (! (v > s))
                return 0.0f;
            // Returns exactly 1 at the top, free of rounding, and keeps infinity out of the
            // division.
            if (v >= e)
                return 1.0f;
            return static_cast<float> (std::log (static_cast<double> (v) / s) / std::log (static_cast<double> (e) / s));
        },
        [] (float s, float e, float v) { return v > s ? (v < e ? v : e) : s; }
    };
    // No step grid and no further bending: the three functions above hold the whole curve and the
    // clamping.
    range.interval = 0.0f;
    range.skew = 1.0f;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // "off" needs its own parser only where 0 would be wrong or must be explicit. Sidechain HPF
    // and Lookahead use parsePlainNumber: "off" holds no number, gives 0 and clamps to 20 Hz or 0
    // ms, which both lie within their "Off" thresholds. Range and SC LPF are off at the top, so
    // their parsers return 60 dB and 20000 Hz.
    layout.add (makeStepped (id::mode, "Mode", highestStepIndex, defaultInt (defaultValue::mode), modeName, parseMode),
                makeFloat (id::threshold, "Threshold", Range (-60.0f, 0.0f, tenthStep), defaultValue::threshold, decibelText, parsePlainNumber),
                makeFloat (id::ratio, "Ratio", Range (1.0f, 100.0f, 0.01f, skewForCentre (1.0f, 100.0f, 8.0f)), defaultValue::ratio,
                           ratioText, parsePlainNumber),
                makeFloat (id::attack, "Attack", makeLogTimeRange (0.02f, 250.0f), defaultValue::attack, timeText, parseTime),
                makeFloat (id::release, "Release", makeLogTimeRange (5.0f, 2500.0f), defaultValue::release, timeText, parseTime),
                makeFloat (id::knee, "Knee", Range (0.0f, 24.0f, tenthStep), defaultValue::knee, decibelText, parsePlainNumber),
                makeFloat (id::makeup, "Makeup", Range (-12.0f, 24.0f, tenthStep), defaultValue::makeup, signedDecibelText, parsePlainNumber),
                makeFloat (id::mix, "Mix", Range (0.0f, 100.0f, tenthStep), defaultValue::mix, percentText, parsePlainNumber),
                makeFloat (id::colour, "Colour", Range (0.0f, 100.0f, tenthStep), defaultValue::colour, percentText, parsePlainNumber),
                makeFloat (id::schpf, "Sidechain HPF", Range (20.0f, 500.0f, tenthStep, skewForCentre (20.0f, 500.0f, 120.0f)),
                           defaultValue::schpf, filterFrequencyText, parsePlainNumber),
                makeFloat (id::hold, "Hold", Range (0.0f, 500.0f, tenthStep, skewForCentre (0.0f, 500.0f, 50.0f)), defaultValue::hold,
                           holdText, parseHold),
                makeFloat (id::range, "Range", Range (0.0f, 60.0f, tenthStep), defaultValue::range, rangeText, parseRange),
                makeFloat (id::lookahead, "Lookahead", Range (0.0f, 20.0f, tenthStep), defaultValue::lookahead, lookaheadText, parsePlainNumber,
                           false),
                makeSwitch (id::autoMakeup, "Auto Makeup"),
                makeSwitch (id::autoRelease, "Auto Release"),
                makeSwitch (id::rms, "RMS Detector"),
                makeSwitch (id::extKey, "External Sidechain"),
                makeStepped (id::oversampling, "Quality", 3, defaultInt (defaultValue::oversampling), qualityName, parseQuality, false),
                makeSwitch (id::bypass, "Bypass"),
                makeSwitch (id::duck, "Duck"),
                makeStepped (id::duckRate, "Duck Rate", highestStepIndex, defaultInt (defaultValue::duckRate), duckRateName, parseDuckRate),
                makeFloat (id::duckDepth, "Duck Depth", Range (0.0f, 100.0f, tenthStep), defaultValue::duckDepth, percentText, parsePlainNumber),
                makeFloat (id::duckLength, "Duck Length", Range (20.0f, 100.0f, tenthStep), defaultValue::duckLength, percentText, parsePlainNumber),
                makeStepped (id::duckShape, "Duck Shape", highestStepIndex, defaultInt (defaultValue::duckShape), duckShapeName, parseDuckShape),
                makeFloat (id::link, "Stereo Link", Range (0.0f, 100.0f, tenthStep), defaultValue::link, percentText, parsePlainNumber),
                makeStepped (id::stereo, "Stereo Mode", numStereoModeNames - 1, defaultInt (defaultValue::stereo), stereoModeName,
                             parseStereoMode),
                makeStepped (id::monitor, "Monitor", numMonitorNames - 1, defaultInt (defaultValue::monitor), monitorName, parseMonitor),
                makeFloat (id::sclpf, "SC LPF", Range (1000.0f, 20000.0f, 1.0f, skewForCentre (1000.0f, 20000.0f, 5000.0f)),
                           defaultValue::sclpf, lowPassText, parseLowPass));

    return layout;
}

} // namespace vesk::params
