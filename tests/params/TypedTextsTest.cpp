// The strict reading of typed texts that file tools use: which texts each kind of parameter
// takes, the values they read as (the parameter's own parser), and that every text a parameter
// shows is one it takes back.

#include "ParamsTestSupport.h"

#include "params/ParameterIds.h"
#include "params/TypedTexts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>

namespace vesk::test
{
namespace
{

struct TypedCase
{
    const char* id;
    const char* text;
    bool accepted;
    float value = 0.0f; // real units, when accepted
};

TEST (TypedTexts, TakesTheTextsItsParserReadsAsMeantAndNothingElse)
{
    ParameterHost host;
    const TypedCase cases[] {
        // Numbers: a leading number, then at most the unit.
        { params::id::threshold, "-24", true, -24.0f },
        { params::id::threshold, " -24.5 dB ", true, -24.5f },
        { params::id::threshold, "-2.4e1db", true, -24.0f },
        { params::id::threshold, "-2.4E1", true, -24.0f },
        { params::id::attack, "2.5E2 us", true, 0.25f },
        { params::id::threshold, "-2.4E", false },
        { params::id::ratio, "8:1", true, 8.0f },
        { params::id::ratio, ".5", true, 1.0f }, // a number: the range limits it
        { params::id::makeup, "+3", true, 3.0f },
        { params::id::mix, "25%", true, 25.0f },
        { params::id::ratio, "abc", false },
        { params::id::ratio, "", false },
        { params::id::ratio, "nan", false },
        { params::id::ratio, "-", false },
        { params::id::ratio, "4x", false },
        { params::id::threshold, "-18 Hz", false },
        { params::id::threshold, "off", false },
        { params::id::schpf, "Off", true, 20.0f },
        { params::id::range, " OFF ", true, 60.0f },
        { params::id::lookahead, "5 ms", true, 5.0f },
        { params::id::lookahead, "500 us", false }, // its parser reads plain numbers: that would be 500 ms
        // Times: ms, or microseconds in any of the three spellings.
        { params::id::attack, "250 us", true, 0.25f },
        { params::id::attack, "250\xc2\xb5s", true, 0.25f },
        { params::id::attack, "250 \xce\xbcs", true, 0.25f },
        { params::id::release, "300 MS", true, 300.0f },
        // Seconds, for every parameter counted in ms: "1.2 s" is 1200 ms, as in the editor's entry.
        { params::id::release, "1s", true, 1000.0f },
        { params::id::release, " 1.2 s ", true, 1200.0f },
        { params::id::attack, "2.5e-2 s", true, 25.0f },
        { params::id::hold, "0.12s", true, 120.0f },
        { params::id::lookahead, "0.005 s", true, 5.0f },
        { params::id::release, "1.2.3 s", false },
        { params::id::release, "s", false },
        { params::id::release, "1 S", false },
        { params::id::release, "1 ss", false },
        { params::id::threshold, "-1 s", false },
        { params::id::release, "fast", false },
        { params::id::hold, "off", true, 0.0f },
        { params::id::hold, "offset", false },
        // Steps: names in the case their parser compares, or named indices.
        { params::id::mode, "opto", true, 3.0f },
        { params::id::mode, "VARI-MU", true, 4.0f },
        { params::id::mode, "2", true, 2.0f },
        { params::id::mode, "FAST", false },
        { params::id::mode, "5", false },
        { params::id::mode, "(reserved)", false },
        { params::id::oversampling, "High Quality 4x", true, 2.0f },
        { params::id::oversampling, "performance", true, 0.0f },
        { params::id::oversampling, "2x", true, 1.0f },
        { params::id::oversampling, "4X", true, 2.0f },
        { params::id::oversampling, "off", true, 0.0f },
        { params::id::oversampling, "perf", true, 0.0f },
        { params::id::oversampling, "PERF", true, 0.0f },
        { params::id::oversampling, "1x", true, 0.0f },
        { params::id::oversampling, "0", true, 0.0f },
        { params::id::oversampling, "hq", false },
        { params::id::oversampling, "3", false },
        { params::id::duckRate, "1/2", true, 2.0f },
        { params::id::duckRate, "3", true, 3.0f },
        { params::id::duckRate, "1/16", false },
        { params::id::duckShape, "SOFT", true, 4.0f },
        { params::id::duckShape, "soft", false }, // its parser would read SMOOTH
        { params::id::duckShape, "7", false },
        // Switches: the framework's words in any case, or 1/0.
        { params::id::bypass, " On ", true, 1.0f },
        { params::id::bypass, "TRUE", true, 1.0f },
        { params::id::duck, "1", true, 1.0f },
        { params::id::duck, "no", true, 0.0f },
        { params::id::duck, "2", false },
        { params::id::rms, "maybe", false },
    };
    for (const auto& c : cases)
    {
        auto& parameter = host.parameter (c.id);
        float normalised = -1.0f;
        const bool accepted = params::readTypedText (parameter, juce::String::fromUTF8 (c.text), normalised);
        EXPECT_EQ (accepted, c.accepted) << c.id << " '" << c.text << "'";
        if (accepted && c.accepted)
        {
            EXPECT_NEAR (parameter.convertFrom0to1 (normalised), c.value, 1e-4f * std::max (1.0f, std::abs (c.value)))
                << c.id << " '" << c.text << "'";
        }
    }
}

TEST (TypedTexts, EveryShownTextIsTakenBackAsItsValue)
{
    ParameterHost host;
    for (const char* id : params::hostOrder)
    {
        auto& parameter = host.parameter (id);
        EXPECT_TRUE (params::acceptedTexts (parameter).isNotEmpty()) << id;
        for (int k = 0; k <= 20; ++k)
        {
            const float position = parameter.convertTo0to1 (parameter.convertFrom0to1 (static_cast<float> (k) / 20.0f));
            const auto shown = parameter.getText (position, 0);
            if (shown.contains ("(reserved)"))
                continue; // reserved steps are reached by automation, never typed
            float read = -1.0f;
            ASSERT_TRUE (params::readTypedText (parameter, shown, read)) << id << " shows '" << utf8 (shown) << "'";
            EXPECT_EQ (parameter.getText (read, 0), shown) << id;
        }
    }
}

// A number beyond the range is taken and the range limits it, as in a host; the tools then warn
// with the value the text names, which must be the one the parameter's own parser reads.
TEST (TypedTexts, NamesTheValueBeforeTheRangeLimitsIt)
{
    ParameterHost host;
    struct NamedCase
    {
        const char* id;
        const char* text;
        std::optional<float> named;
    };
    const NamedCase cases[] {
        { params::id::threshold, "-500", -500.0f },
        { params::id::threshold, " -24 dB ", -24.0f },
        { params::id::ratio, ".5", 0.5f },
        { params::id::ratio, "1e999", FLT_MAX }, // beyond the float range: the largest float
        { params::id::attack, "900000 us", 900.0f },
        { params::id::hold, "900000 us", 900.0f },
        { params::id::release, "3 s", 3000.0f },
        { params::id::release, "1e999 s", FLT_MAX },
        { params::id::range, "75", 75.0f },
        { params::id::range, "off", std::nullopt }, // a word, not a number
        { params::id::hold, "Off", std::nullopt },
        { params::id::threshold, "abc", std::nullopt }, // not taken at all
        { params::id::mode, "2", std::nullopt },
        { params::id::bypass, "1", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (params::valueBeforeRange (host.parameter (c.id), c.text), c.named) << c.id << " '" << c.text << "'";

    // Every continuous parameter, below, inside and beyond its range: the named value, limited
    // by the range, is exactly the host's reading of the text.
    for (const char* id : params::hostOrder)
    {
        auto& parameter = host.parameter (id);
        const auto& range = parameter.getNormalisableRange();
        const bool continuous = dynamic_cast<juce::AudioParameterFloat*> (&parameter) != nullptr;
        for (const float value : { range.start - 10.0f, 0.5f * (range.start + range.end), 2.0f * range.end + 1.0f })
        {
            const juce::String text (value);
            const auto named = params::valueBeforeRange (parameter, text);
            ASSERT_EQ (named.has_value(), continuous) << id << " '" << text << "'";
            if (named)
            {
                EXPECT_EQ (parameter.convertTo0to1 (*named), parameter.getValueForText (text)) << id << " '" << text << "'";
            }
        }
    }
}

} // namespace
} // namespace vesk::test
