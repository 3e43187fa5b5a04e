#include "face/FaceFonts.h"

#include <gtest/gtest.h>

namespace
{
using vesk::face::faceFont;
using vesk::face::textWidth;

// Liberation Sans metrics in font units: 2048 per em, ascent 1854 + descent 434. The framework's
// font height is ascent + descent, so one em is 2048 / 2288 of the height.
constexpr float emPerHeight = 2048.0f / 2288.0f;
float advance(float fontUnits, float height) { return fontUnits / 2048.0f * emPerHeight * height; }

TEST(FaceFonts, UseTheEmbeddedFamilyInBothWeights)
{
    EXPECT_EQ(faceFont(10.0f, false).getTypefaceName(), "Liberation Sans");
    EXPECT_EQ(faceFont(10.0f, true).getTypefaceName(), "Liberation Sans");
    EXPECT_FLOAT_EQ(faceFont(8.415f, true).getHeight(), 8.415f);
}

// Advance widths that differ between the weights("r": 682 plain, 797 bold) and that another
// family would not match("H": 1479 in both).
TEST(FaceFonts, MeasureWithTheFamilysOwnAdvanceWidths)
{
    constexpr float height = 20.0f;
    EXPECT_NEAR(textWidth(faceFont(height, false), "HHHH"), 4.0f * advance(1479.0f, height), 0.05f);
    EXPECT_NEAR(textWidth(faceFont(height, false), "rrrr"), 4.0f * advance(682.0f, height), 0.05f);
    EXPECT_NEAR(textWidth(faceFont(height, true), "rrrr"), 4.0f * advance(797.0f, height), 0.05f);
}

TEST(FaceFonts, ExtraKerningWidensEveryCharacterByItsFactorOfTheHeight)
{
    constexpr float height = 10.0f;
    const juce::String text("THRESHOLD");
    const float plain = textWidth(faceFont(height, true), text);
    const float kerned = textWidth(faceFont(height, true, 0.1f), text);
    EXPECT_NEAR(kerned - plain, static_cast<float>(text.length()) * 0.1f * height, 0.3f);
    EXPECT_LT(textWidth(faceFont(height, true, -0.03f), text), plain);
}
} // namespace
