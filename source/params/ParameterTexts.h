#pragma once
// Value-to-text rules and text parsers of the host parameters. These texts are what hosts show
// in generic parameter lists and automation lanes, so wording and thresholds are fixed.

#include <juce_core/juce_core.h>

namespace vesk::params
{

// Display thresholds at which a control reads "Off".
inline constexpr float schpfOffBelowHz = 20.5f;     // "Off" at or below
inline constexpr float holdOffBelowMs = 0.05f;      // "Off" below
inline constexpr float rangeOffFromDb = 59.95f;     // "Off" at or above
inline constexpr float lookaheadOffBelowMs = 0.05f; // "Off" below
inline constexpr float rangeOffValueDb = 60.0f;     // what typing "off" into range gives
inline constexpr float sclpfOffFromHz = 19999.5f;   // "Off" at or above (the top of the range)
inline constexpr float sclpfOffValueHz = 20000.0f;  // what typing "off" into the low-pass gives

inline constexpr int numModeNames = 5;
inline constexpr int numDuckRateNames = 4;
inline constexpr int numDuckShapeNames = 5;
inline constexpr int numStereoModeNames = 2;
inline constexpr int numMonitorNames = 3;
inline constexpr int highestStepIndex = 7;          // top step of mode, duck rate and duck shape
// The named duck steps, which the editor's face also shows.
inline constexpr const char* duckRateNames[numDuckRateNames] { "1/8", "1/4", "1/2", "1/1" };
inline constexpr const char* duckShapeNames[numDuckShapeNames] { "SMOOTH", "FAST", "LATE", "HOLD", "SOFT" };
inline constexpr const char* stereoModeNames[numStereoModeNames] { "L/R", "M/S" };
inline constexpr const char* monitorNames[numMonitorNames] { "Normal", "Key", "Delta" };

/** Time in ms as text: "500 µs", "2.50 ms", "10.0 ms", "120 ms". */
juce::String formatMilliseconds (double ms);

/** Leading number of the text in ms; read as µs when the text holds "us" (any case), "µ" or "μ".
    Text without a number (including "nan") gives 0. */
double parseMilliseconds (const juce::String& text);

/** parseMilliseconds as a float the time ranges can clamp (beyond the float range: the largest float). */
float parseTime (const juce::String& text);

/** Leading number of the text ("12 dB" gives 12, no number gives 0, "nan" gives 0). */
float parsePlainNumber (const juce::String& text);

/** Leading integer after white space, with an optional '-': "7.9" gives 7, none gives 0.
    Saturates at the int limits instead of wrapping. */
int parseLeadingInteger (const juce::String& text);

// Value to text, one per rule. Values in the parameter's real unit.
juce::String timeText (float ms);               // formatMilliseconds of the value widened to double
juce::String decibelText (float db);            // "-18.0 dB"
juce::String ratioText (float ratio);           // "4.0:1"
juce::String signedDecibelText (float db);      // "+0.0 dB", "-3.5 dB"
juce::String percentText (float percent);       // "50%"
juce::String filterFrequencyText (float hz);    // "Off" or "120 Hz"
juce::String holdText (float ms);               // "Off" or formatMilliseconds
juce::String rangeText (float db);              // "Off" or "12.0 dB"
juce::String lookaheadText (float ms);          // "Off" or "5.0 ms"
juce::String lowPassText (float hz);            // "2000 Hz", or "Off" at the top of the range

// Step names. Indices outside the named steps give the reserved texts.
juce::String modeName (int index);              // "CLEAN" .. "VARI-MU", else "(reserved)"
juce::String qualityName (int index);           // "Performance" (<= 0) .. "High Quality 4x (reserved)"
juce::String duckRateName (int index);          // "1/8" .. "1/1", else "(reserved)"
juce::String duckShapeName (int index);         // "SMOOTH" .. "SOFT", else "(reserved)"
juce::String stereoModeName (int index);        // "L/R", "M/S"; any other index "L/R"
juce::String monitorName (int index);           // "Normal", "Key", "Delta"; any other index "Normal"

// Parsers. Results still pass through the parameter's range (clamp and snap).
float parseHold (const juce::String& text);     // "off" gives 0 ms
float parseRange (const juce::String& text);    // "off" gives 60 dB
int parseMode (const juce::String& text);       // names ignoring case, else integer clamped to 0..4
int parseQuality (const juce::String& text);    // 0..3
int parseDuckRate (const juce::String& text);   // 0..7, default 1
int parseDuckShape (const juce::String& text);  // 0..7, default 0
int parseStereoMode (const juce::String& text); // names ignoring case, else digits, else 0
int parseMonitor (const juce::String& text);    // names ignoring case, else digits, else 0
float parseLowPass (const juce::String& text);  // "off" gives 20000 Hz; a "k" reads the number as kHz

/** List parser: exact name match gives its index, "(reserved)" gives count, digits only give
    their value clamped to 0..7, anything else the default. */
int parseListIndex (const juce::String& text, juce::String (*name) (int), int count, int defaultIndex);

} // namespace vesk::params
