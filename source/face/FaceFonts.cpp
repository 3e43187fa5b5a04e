#include "face/FaceFonts.h"

#include "VeskFontData.h"

namespace vesk::face
{
namespace
{
juce::Typeface::Ptr loadTypeface(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

// Built once on first use and kept for the life of the module; typefaces are reference
// counted and every font made below shares them.
const juce::Typeface::Ptr& regularTypeface()
{
    static const juce::Typeface::Ptr typeface =
        loadTypeface(VeskFontData::LiberationSansRegular_ttf, VeskFontData::LiberationSansRegular_ttfSize);
    return typeface;
}

const juce::Typeface::Ptr& boldTypeface()
{
    static const juce::Typeface::Ptr typeface =
        loadTypeface(VeskFontData::LiberationSansBold_ttf, VeskFontData::LiberationSansBold_ttfSize);
    return typeface;
}
} // namespace

juce::Font faceFont(float height, bool bold, float extraKerning)
{
    const auto& typeface = bold ? boldTypeface() : regularTypeface();
#if JUCE_MAJOR_VERSION >= 8
    auto font = juce::Font(juce::FontOptions(typeface).withHeight(height));
#else
    auto font = juce::Font(typeface).withHeight(height);
#endif
    return extraKerning != 0.0f ? font.withExtraKerningFactor(extraKerning) : font;
}

float textWidth(const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth(font, text);
#else
    return font.getStringWidthFloat(text);
#endif
}
} // namespace vesk::face
