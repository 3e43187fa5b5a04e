// Value texts at their thresholds and the text parsers, both as free functions and through the
// parameters (where the range then clamps and snaps the parsed value).

#include "ParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

namespace vesk::test
{
namespace
{

// Checks with tables of cases that parameter values turn into the expected display texts and that
// typed texts turn back into the expected values. The earlier tests call the free functions
// directly, so they see raw results that no range has touched. The last two build a ParameterHost
// and go through its parameters, which return a normalised position that must be converted to real
// units before it can be compared. Expected microsecond texts come from the constants and helper
// below, so the unit is spelled in one place. No test relies on the result of another.
const juce::String micro = juce::String::fromUTF8 ("\xc2\xb5");  // U+00B5
// Looks like the micro sign but is a different code point. The parsers are expected to take both,
// while the formatter writes only U+00B5, so the two must stay separate constants.
const juce::String greekMu = juce::String::fromUTF8 ("\xce\xbc"); // U+03BC

// Builds an expected text from whole microseconds: 20 gives the number, a space, the micro sign
// and "s". It does not call the formatter, so the comparison stays independent of the code under
// test.
juce::String microseconds (int n) { return juce::String (n) + " " + micro + "s"; }

struct FloatTextCase
{
    // The formatters share this signature, which lets one table mix them and one loop run them.
    juce::String (*format) (float);
    float value;
    juce::String expected;
};

TEST (ParameterTexts, ValueTextsAtTheirThresholds)
{
    using namespace params;
    // nextUp and nextDown step to the neighbouring float, which pins the exact value where a text
    // switches. For rangeText, 59.95f already reads "Off" while one step lower still reads "59.9
    // dB". The same 0.05f that ends "Off" shows as 50 microseconds in holdText but as "0.1 ms" in
    // lookaheadText, so the two are not interchangeable. Negative zero must show as "+0.0 dB",
    // without a stray minus.
    const FloatTextCase cases[] {
        // Times: the thresholds meet the stored float widened to double. 9.995f and 99.95f lie
        // just below their thresholds in double (a float comparison would put them above).
        { timeText, 0.02f, microseconds (20) },
        { timeText, 0.5f, microseconds (500) },
        { timeText, nextDown (0.995f), microseconds (995) },
        { timeText, 0.995f, "1.00 ms" },
        { timeText, 1.0f, "1.00 ms" },
        { timeText, 2.5f, "2.50 ms" },
        { timeText, 5.0f, "5.00 ms" },
        { timeText, 9.995f, "9.99 ms" },
        { timeText, nextUp (9.995f), "10.0 ms" },
        { timeText, 10.0f, "10.0 ms" },
        { timeText, 50.0f, "50.0 ms" },
        { timeText, 99.95f, "99.9 ms" },
        { timeText, nextUp (99.95f), "100 ms" },
        { timeText, 120.0f, "120 ms" },
        { timeText, 250.0f, "250 ms" },
        { timeText, 2500.0f, "2500 ms" },

        { decibelText, -18.0f, "-18.0 dB" },
        { decibelText, 6.0f, "6.0 dB" },
        { decibelText, 0.0f, "0.0 dB" },
        { ratioText, 4.0f, "4.0:1" },
        { ratioText, 100.0f, "100.0:1" },
        { signedDecibelText, 0.0f, "+0.0 dB" },
        { signedDecibelText, -0.0f, "+0.0 dB" },
        { signedDecibelText, -3.5f, "-3.5 dB" },
        { signedDecibelText, 24.0f, "+24.0 dB" },
        { signedDecibelText, -12.0f, "-12.0 dB" },
        // Percent and frequency round halves to the even neighbour.
        { percentText, 100.0f, "100%" },
        { percentText, 50.5f, "50%" },
        { percentText, 51.5f, "52%" },
        { percentText, 0.4f, "0%" },
        { filterFrequencyText, 20.0f, "Off" },
        { filterFrequencyText, 20.5f, "Off" },
        { filterFrequencyText, nextUp (20.5f), "21 Hz" },
        { filterFrequencyText, 120.0f, "120 Hz" },
        { filterFrequencyText, 120.5f, "120 Hz" },
        { filterFrequencyText, 500.0f, "500 Hz" },
        { holdText, 0.0f, "Off" },
        { holdText, nextDown (0.05f), "Off" },
        { holdText, 0.05f, microseconds (50) },
        { holdText, 50.0f, "50.0 ms" },
        { holdText, 500.0f, "500 ms" },
        { rangeText, 0.0f, "0.0 dB" },
        { rangeText, nextDown (59.95f), "59.9 dB" },
        { rangeText, 59.95f, "Off" },
        { rangeText, 60.0f, "Off" },
        { lookaheadText, 0.0f, "Off" },
        { lookaheadText, nextDown (0.05f), "Off" },
        { lookaheadText, 0.05f, "0.1 ms" },
        { lookaheadText, 5.0f, "5.0 ms" },
        { lookaheadText, 20.0f, "20.0 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (utf8 (c.format (c.value)), utf8 (c.expected)) << "value " << c.value;
}

TEST (ParameterTexts, FormatMillisecondsRoundsHalvesToEven)
{
    // 2.5 and 3.5 microseconds: the even neighbours are 2 and 4.
    EXPECT_EQ (utf8 (params::formatMilliseconds (0.0025)), utf8 (microseconds (2)));
    EXPECT_EQ (utf8 (params::formatMilliseconds (0.0035)), utf8 (microseconds (4)));
    // Both arguments are exactly representable in binary, so they are true ties: 120.5 goes down
    // to 120 and 121.5 goes up to 122. Rounding halves upwards would give 121 for the first.
    EXPECT_EQ (utf8 (params::formatMilliseconds (120.5)), "120 ms");
    EXPECT_EQ (utf8 (params::formatMilliseconds (121.5)), "122 ms");
    // The micro sign is the single code point U+00B5, not the Greek letter.
    const auto text = params::formatMilliseconds (0.5);
    // Three digits, a space, the micro sign and "s" make six characters. The length counts
    // characters, not UTF-8 bytes, of which there are seven, and puts the micro sign at index 4.
    EXPECT_EQ (text.length(), 6);
    EXPECT_EQ (text[4], static_cast<juce::juce_wchar> (0x00B5));
}

TEST (ParameterTexts, StepNamesIncludingReservedAndNegativeIndices)
{
    struct Case
    {
        juce::String (*name) (int);
        int index;
        const char* expected;
    };
    using namespace params;
    // Out-of-range indices are handled in two ways. Mode, duck rate and duck shape answer
    // "(reserved)" on both sides, even for INT_MIN. Quality uses its nearest end instead: -1 reads
    // as "Performance" and 9 as the last, reserved name.
    const Case cases[] {
        { modeName, 0, "CLEAN" }, { modeName, 4, "VARI-MU" }, { modeName, 5, "(reserved)" },
        { modeName, 7, "(reserved)" }, { modeName, -1, "(reserved)" },
        { qualityName, -1, "Performance" }, { qualityName, 0, "Performance" }, { qualityName, 1, "High Quality" },
        { qualityName, 2, "High Quality 4x" }, { qualityName, 3, "High Quality 4x (reserved)" },
        { qualityName, 9, "High Quality 4x (reserved)" },
        { duckRateName, 0, "1/8" }, { duckRateName, 3, "1/1" }, { duckRateName, 4, "(reserved)" },
        { duckRateName, -1, "(reserved)" },
        { duckShapeName, 0, "SMOOTH" }, { duckShapeName, 4, "SOFT" }, { duckShapeName, 5, "(reserved)" },
        { duckShapeName, INT_MIN, "(reserved)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (utf8 (c.name (c.index)), c.expected) << c.index;
}

TEST (ParameterTexts, ParseMillisecondsReadsMicroseconds)
{
    struct Case
    {
        juce::String text;
        double expected;
    };
    // A microsecond suffix divides the number by 1000, in either letter case and with or without a
    // space: "250uS" gives 0.25. Text without a usable number, "nan" included, gives 0. Negative
    // numbers pass through, as "-3 ms" shows, because limiting them is left to the parameter's
    // range.
    const Case cases[] {
        { "500 us", 0.5 }, { "500 US", 0.5 }, { "250uS", 0.25 }, { "250 " + micro + "s", 0.25 },
        { "5 " + greekMu + "s", 0.005 }, { "12 ms", 12.0 }, { "12", 12.0 }, { " 2.5 ms", 2.5 },
        { "ms", 0.0 }, { "", 0.0 }, { "nan", 0.0 }, { "-3 ms", -3.0 },
    };
    // Compares within a few units in the last place, so the scaling from microseconds need not be
    // exact to the last bit.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (params::parseMilliseconds (c.text), c.expected) << utf8 (c.text);
}

// Exponents too long for an int (the framework's reader overflowed on them): found by fuzzing
// the parameter texts, "2941e39967294992676" typed into a plain-number field.
TEST (ParameterTexts, LongExponentsReadAsZeroOrTheLargestFloat)
{
    struct Case
    {
        juce::String text;
        float expected;
    };
    // The size of the exponent decides, not how many digits it has: "2e00000000000003" is still
    // 2000. 4294967296 is 2^32, which would wrap to 0 in 32 bits and turn the result into -7.5
    // instead of -FLT_MAX.
    const Case cases[] {
        { "2941e39967294992676", FLT_MAX }, { "1e99999999999 dB", FLT_MAX }, { "-7.5E+4294967296", -FLT_MAX },
        { "1e-99999999999", 0.0f }, { "-3e-2147483649", 0.0f }, { "2e00000000000003", 2000.0f }, { "1.5e0002", 150.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (params::parsePlainNumber (c.text), c.expected) << utf8 (c.text);
    // The time parser must keep these limits when a unit follows the number: the tiny value stays
    // 0 and the huge one stays at FLT_MAX.
    EXPECT_EQ (params::parseTime ("5e-99999999999 us"), 0.0f);
    EXPECT_EQ (params::parseTime ("5e99999999999 ms"), FLT_MAX);
}

TEST (ParameterTexts, LeadingIntegerSaturatesInsteadOfWrapping)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Reading skips leading spaces and stops at the first character that is not a digit, so "7.9"
    // gives 7. A plus sign is not accepted and gives 0. The large values sit where wrapping would
    // show: 4294967296 would become 0 in 32 bits, and the 2^64 + 7 case would become 7 in 64.
    const Case cases[] {
        { "7", 7 }, { "  7", 7 }, { "7.9", 7 }, { "-3", -3 }, { "+3", 0 }, { "", 0 }, { "x7", 0 },
        { "2147483647", INT_MAX }, { "2147483648", INT_MAX }, { "4294967296", INT_MAX },
        { "99999999999999999999999", INT_MAX }, { "18446744073709551623", INT_MAX }, // 2^64 + 7 { "-2147483648", INT_MIN }, { "-99999999999", INT_MIN },
    };
    for (const auto& c : cases)
        EXPECT_EQ (params::parseLeadingInteger (c.text), c.expected) << c.text;
}

/** Typed text through a parameter: the parser, then the range's clamp and snap. */
struct TypedCase
{
    const char* id;
    juce::String text;
    // In real units after clamping and snapping; for stepped parameters it is the step index, for
    // switches 1 or 0.
    float expected;
};

TEST (ParameterTexts, TypedTextThroughEachParameter)
{
    ParameterHost host;
    // "5 us" is 0.005 ms, which the attack range lifts to 0.02, and "0.06" for hold snaps to 0.1.
    // "1 kHz" reads as 1, since the prefix is not understood, and is lifted to 20. For
    // oversampling, "4" is an index limited to 3 while "4x" is a name for step 2. Unmatched step
    // texts still yield a value: "1/16" gives 1 for duckrate, and "soft" gives 0 for duckshape,
    // whose names are case-sensitive.
    const TypedCase cases[] {
        { "attack", "250 us", 0.25f }, { "attack", "5 " + greekMu + "s", 0.02f }, { "attack", "5 " + micro + "s", 0.02f },
        { "attack", "12 ms", 12.0f }, { "attack", "2.5", 2.5f }, { "attack", "1e400", 250.0f }, { "attack", "fast", 0.02f },
        { "release", "250 us", 5.0f }, { "release", "3000 ms", 2500.0f }, { "release", "700", 700.0f },
        { "hold", "off", 0.0f }, { "hold", "  OFF  ", 0.0f }, { "hold", "Offset 30", 0.0f }, { "hold", "50 ms", 50.0f },
        { "hold", "500 us", 0.5f }, { "hold", "0.04", 0.0f }, { "hold", "0.06", 0.1f }, { "hold", "900", 500.0f },
        { "range", "off", 60.0f }, { "range", " OFF ", 60.0f }, { "range", "12 dB", 12.0f }, { "range", "-5", 0.0f },
        { "range", "70", 60.0f },
        { "schpf", "off", 20.0f }, { "schpf", " OFF ", 20.0f }, { "schpf", "120 Hz", 120.0f }, { "schpf", "1 kHz", 20.0f },
        { "schpf", "1000", 500.0f },
        { "threshold", "-18 dB", -18.0f }, { "threshold", "-18.04", -18.0f }, { "threshold", "-18.06", -18.1f },
        { "threshold", "dB", 0.0f }, { "threshold", "-100", -60.0f },
        { "ratio", "4:1", 4.0f }, { "ratio", "0.5", 1.0f }, { "ratio", "8.004", 8.0f },
        { "makeup", "+3 dB", 3.0f }, { "makeup", "-3.5", -3.5f }, { "makeup", "30", 24.0f },
        { "knee", "6 dB", 6.0f }, { "mix", "50%", 50.0f }, { "mix", "150", 100.0f }, { "colour", "33.33", 33.3f },
        { "lookahead", "5 ms", 5.0f }, { "lookahead", "off", 0.0f }, { "lookahead", "30", 20.0f },
        { "duckdepth", "-5", 0.0f }, { "ducklength", "10", 20.0f },
        { "mode", "opto", 3.0f }, { "mode", " Vari-Mu ", 4.0f }, { "mode", "bus", 1.0f }, { "mode", "7", 4.0f },
        { "mode", "(reserved)", 0.0f }, { "mode", "2", 2.0f }, { "mode", "3.9", 3.0f }, { "mode", "-3", 0.0f },
        { "oversampling", "perf", 0.0f }, { "oversampling", "PERFORMANCE", 0.0f }, { "oversampling", "0", 0.0f },
        { "oversampling", "1X", 0.0f }, { "oversampling", "Off", 0.0f }, { "oversampling", "2", 2.0f },
        { "oversampling", "9", 3.0f }, { "oversampling", "4", 3.0f }, { "oversampling", "4x", 2.0f },
        { "oversampling", "hq", 1.0f }, { "oversampling", "", 1.0f }, { "oversampling", " 2 ", 2.0f },
        { "oversampling", "High Quality", 1.0f }, { "oversampling", "High Quality 4x", 2.0f },
        { "oversampling", "High Quality 4x (reserved)", 3.0f }, { "oversampling", "high quality 4x (reserved)", 2.0f },
        { "duckrate", "(reserved)", 4.0f }, { "duckrate", "6", 6.0f }, { "duckrate", "1/16", 1.0f },
        { "duckrate", "1/8", 0.0f }, { "duckrate", " 1/2 ", 2.0f }, { "duckrate", "1/1", 3.0f },
        { "duckrate", "99", 7.0f }, { "duckrate", "", 1.0f },
        { "duckrate", "(RESERVED)", 1.0f }, { "duckrate", "1/4 ", 1.0f }, { "duckrate", "1/2x", 1.0f },
        { "duckshape", "(reserved)", 5.0f }, { "duckshape", "soft", 0.0f }, { "duckshape", "SOFT", 4.0f },
        { "duckshape", "HOLD", 3.0f }, { "duckshape", "7", 7.0f }, { "duckshape", "-1", 0.0f },
        // Switches keep the framework's own parser.
        { "bypass", "on", 1.0f }, { "bypass", "Off", 0.0f }, { "duck", "1", 1.0f }, { "rms", "no", 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = host.parameter (c.id);
        // getValueForText only computes a normalised position and does not set the parameter, so
        // cases cannot affect one another. The check below allows 0.025 around an expected 2500;
        // its fixed part keeps the tolerance above zero when 0 is expected.
        const float value = p.convertFrom0to1 (p.getValueForText (c.text));
        // Relative tolerance for the logarithmic ranges' round trip through the normalised value.
        EXPECT_NEAR (value, c.expected, 1.0e-5f * std::abs (c.expected) + 1.0e-6f) << c.id << " <- \"" << utf8 (c.text) << "\"";
    }
}

TEST (ParameterTexts, HostileTextsStayInsideEveryRange)
{
    ParameterHost host;
    // The split literals matter: a hex escape takes in as many hex digits as follow, so "\x92" and
    // "5" must be separate strings. The repeated texts push number reading past overflow,
    // underflow and ordinary lengths.
    const juce::String hostile[] {
        "", " ", "\t\n", "1e400", "-1e400", "1e38", "-3.5e38", "1e-400", "nan", "-nan", "NaN dB", "inf", "-inf",
        "Infinity", "0x1F", "1,5", "--5", "+-5", "off off", "(reserved)",
        juce::String::fromUTF8 ("\xe2\x88\x92" "5"),            // U+2212 minus sign
        juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac"),    // CJK
        juce::String::fromUTF8 ("\xf0\x9f\x98\x80 ms"),         // outside the BMP
        juce::String::fromUTF8 ("\xc2\xa0" "7"),                // no-break space
        micro, greekMu + "s",
        "99999999999999999999999", "-2147483649", "4294967297",
        juce::String::repeatedString ("9", 10000),
        "0." + juce::String::repeatedString ("0", 5000) + "1",
        "-" + juce::String::repeatedString ("8", 5000),
        juce::String::repeatedString ("off ", 2000),
        juce::String::repeatedString ("us", 3000),
    };

    // Walks the processor's own list, so a parameter added to the layout is covered without a
    // change here.
    for (auto* parameter : host.processor.getParameters())
    {
        auto& p = *dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = p.getNormalisableRange();
        for (const auto& text : hostile)
        {
            // Names the parameter and text in any failure below; the cut at 40 characters keeps a
            // 10000-digit text out of the log.
            SCOPED_TRACE (p.getParameterID().toStdString() + " <- \"" + text.substring (0, 40).toStdString() + "\"");
            const float normalised = p.getValueForText (text);
            // Stops the test at once, because range checks on a NaN or an infinity would say
            // nothing more useful.
            ASSERT_TRUE (std::isfinite (normalised));
            EXPECT_GE (normalised, 0.0f);
            EXPECT_LE (normalised, 1.0f);
            const float value = p.convertFrom0to1 (normalised);
            ASSERT_TRUE (std::isfinite (value));
            // Compared without tolerance: after conversion back to real units the value may touch
            // an end of the range but not pass it by even one float step.
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);
            EXPECT_TRUE (p.getText (normalised, 0).isNotEmpty());
        }
    }
}

} // namespace
} // namespace vesk::test
