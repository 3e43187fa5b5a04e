// The factory presets' table: each text is one its parameter reads as meant and shows again as
// written, so it names a value inside the range and on the grid; the names are short, plain (the
// framework writes them unescaped into the LV2 bundle's Turtle) and distinct; and no preset is
// another's setting or the defaults.

#include "ParamsTestSupport.h"

#include "params/FactoryPresets.h"
#include "params/TypedTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace vesk::test
{
namespace
{

constexpr int longestName = 20;

TEST(FactoryPresets, EveryTextIsReadAsWrittenInsideItsRangeOnItsGrid)
{
    ParameterHost host;
    for (const auto& preset : params::factoryPresets)
    {
        for (size_t i = 0; i < params::numParameters; ++i)
        {
            auto& parameter = host.parameter(params::hostOrder[i]);
            const auto text = juce::String::fromUTF8(preset.texts[i]);
            SCOPED_TRACE(std::string(preset.name) + ", " + params::hostOrder[i] + " = " + preset.texts[i]);
            float normalised = -1.0f;
            ASSERT_TRUE(params::readTypedText(parameter, text, normalised)) << "accepted: " << utf8(params::acceptedTexts(parameter));
            if (const auto named = params::valueBeforeRange(parameter, text))
            {
                EXPECT_GE(*named, parameter.getNormalisableRange().start);
                EXPECT_LE(*named, parameter.getNormalisableRange().end);
            }
            // Shown again as written: the value the parameter holds is the one the text names.
            const float held = parameter.convertTo0to1(parameter.convertFrom0to1(normalised));
            EXPECT_EQ(utf8(parameter.getText(held, 100)), preset.texts[i]);
        }
    }
}

TEST(FactoryPresets, NamesArePlainAndDistinctAndEverySettingIsItsOwn)
{
    ParameterHost host;
    std::set<std::string> names { params::defaultProgramName };
    std::vector<std::vector<float>> settings;
    std::vector<float> defaults;
    for (const char* id : params::hostOrder)
        defaults.push_back(host.parameter(id).getDefaultValue());
    settings.push_back(defaults);
    std::set<std::string> modes;

    for (const auto& preset : params::factoryPresets)
    {
        const std::string name = preset.name;
        EXPECT_TRUE(names.insert(name).second) << "a second preset named " << name;
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), static_cast<size_t>(longestName)) << name;
        EXPECT_TRUE(juce::String(name).containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -")) << name;

        std::vector<float> values;
        for (size_t i = 0; i < params::numParameters; ++i)
        {
            auto& parameter = host.parameter(params::hostOrder[i]);
            values.push_back(parameter.convertFrom0to1(parameter.getValueForText(juce::String::fromUTF8(preset.texts[i]))));
        }
        for (size_t other = 0; other < settings.size(); ++other)
            EXPECT_NE(values, settings[other]) << name << " is the setting of " << (other == 0 ? "the defaults" : params::factoryPresets[other - 1].name);
        settings.push_back(values);
        modes.insert(preset.texts[0]);
    }
    // Every character has a preset that shows what it is for.
    EXPECT_EQ(modes, (std::set<std::string> { "CLEAN", "BUS", "FET", "OPTO", "VARI-MU" }));
}

} // namespace
} // namespace vesk::test
