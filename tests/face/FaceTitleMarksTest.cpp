// The marks beside the title: the live slot's letter lit, nothing drawn without marks, and a
// preset's name cut to its box with an ellipsis.

#include "editor/CompPanel.h"
#include "face/FaceFonts.h"
#include "face/FaceStyle.h"
#include "face/TitleMarks.h"

#include <gtest/gtest.h>

namespace
{
namespace face = vesk::face;
namespace layout = vesk::layout;

/** Lit (accent) pixels in the slot mark's left and right halves, drawn 4 times over. */
std::pair<int, int> litHalves(const vesk::TitleMarks& marks)
{
    constexpr float zoom = 4.0f;
    const auto area = layout::titleSlotMark;
    juce::Image image(juce::Image::ARGB, (int) (area.w * zoom), (int) (area.h * zoom), true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(-area.x, -area.y).scaled(zoom));
        vesk::CompPanel panel;
        panel.titleMarks = marks;
        face::drawTitleMarks(g, panel, face::makeFaceColours(0.0f, 1.0f, true));
    }
    int left = 0, right = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getRed() > 0xc0 && c.getBlue() < 0x80)
                ++(x < image.getWidth() / 2 ? left : right);
        }
    return { left, right };
}

TEST(TitleMarks, TheLiveSlotsLetterIsLitAndNoMarksDrawNothing)
{
    const auto onA = litHalves({ true, false, {} });
    EXPECT_GT(onA.first, 20);
    EXPECT_EQ(onA.second, 0);
    const auto onB = litHalves({ true, true, {} });
    EXPECT_EQ(onB.first, 0);
    EXPECT_GT(onB.second, 20);
    EXPECT_EQ(litHalves({}), std::make_pair(0, 0));
}

TEST(TitleMarks, ANameIsCutToItsBoxWithAnEllipsis)
{
    const auto font = face::faceFont(face::fontHeight::small, false, face::kerning::caption);
    const float width = layout::titleNameMark.w;
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    EXPECT_EQ(face::fittedText("Master Glue", font, width), "Master Glue");
    for (const auto& name : { juce::String("A Rather Long Preset Name For A Bus"), juce::String::repeatedString("W", 40) })
    {
        const auto cut = face::fittedText(name, font, width);
        EXPECT_TRUE(cut.endsWith(ellipsis)) << cut;
        EXPECT_LE(face::textWidth(font, cut), width) << cut;
        // As long as fits: one more character would not.
        const auto kept = cut.dropLastCharacters(1);
        EXPECT_TRUE(name.startsWith(kept)) << cut;
        EXPECT_GT(face::textWidth(font, name.substring(0, kept.length() + 1).trimEnd() + ellipsis), width) << cut;
    }
}
} // namespace
