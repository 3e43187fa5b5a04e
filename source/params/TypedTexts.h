#pragma once
// The strict reading of typed parameter texts, for file tools and the editor's typed entry. A
// host's parsers are lenient: every text gives some value ("abc" reads as 0, an unknown shape
// name as the default), which suits a text box in a host. A tool run from a script must instead
// refuse a text the parser would not read as meant, and say what it accepts. The value itself
// still comes from the parameter's own parser, so an accepted text means in a tool what it means
// in a host; the one addition is seconds ("1.2 s"), which the host's time parser would read as
// milliseconds and which are handed to it as the milliseconds they name ("1200 ms").

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vesk::params
{

/** Reads a typed text strictly. Returns false when the parameter's own parser would not read
    it as meant; otherwise sets `normalisedValue` to the parser's reading of the trimmed text
    (for seconds, of the milliseconds they name).
    As meant is: for a number, a leading number followed by nothing but the parameter's unit
    (or "Off" where the value text shows it); for a time, a number in ms or in microseconds
    ("us", "µs", "μs"); for a time or a number in ms, also a number followed by "s", read as
    seconds ("1.2 s" is 1200 ms); for a step, one of its names (in the letter case its parser compares)
    or a named index; for a switch, on/off, yes/no, true/false or 1/0 in any case. Surrounding
    white space is ignored. */
bool readTypedText(const juce::RangedAudioParameter& parameter, const juce::String& text, float& normalisedValue);

/** For a number or a time that readTypedText takes: the value the text names, in the parameter's
    unit, before the range limits it ("-500" names -500 on the -60..0 dB threshold, which the
    parameter then holds at -60). Empty for other texts: "Off", steps and switches name no
    number that a range could limit. */
std::optional<float> valueBeforeRange(const juce::RangedAudioParameter& parameter, const juce::String& text);

/** What the parameter accepts, in words, for an error message: "a number from -60 to 0,
    optionally followed by dB". */
juce::String acceptedTexts(const juce::RangedAudioParameter& parameter);

/** The unit the parameter's numbers are given in ("dB", "ms", "%", "Hz", ":1"); empty for
    steps, switches and unknown ids. */
juce::String unitOf(const juce::String& parameterId);

/** A step parameter's named steps in index order ("CLEAN" .. "VARI-MU"); empty for others. */
juce::StringArray stepNames(const juce::String& parameterId);

} // namespace vesk::params
