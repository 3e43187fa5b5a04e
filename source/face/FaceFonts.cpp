#include "face/FaceFonts.h"

#include "VeskFontData.h"

namespace vesk::face
{
namespace
{
juce::Typeface::Ptr loadTypeface(const char* data, int size)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
    // The typeface loads a glyph the first time a character is measured or drawn and keeps it.
    // Loading every character the face can show up front keeps later measuring from growing
    // the heap (an editor opened for the hundredth time allocates what the first one did).
#if JUCE_MAJOR_VERSION < 8
    if (typeface != nullptr)
    {
        juce::String characters; // printable ASCII, the middle dot and both micro signs
        for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
            characters << juce::String::charToString(c);
        characters << juce::String::charToString(0x00b7) << juce::String::charToString(0x00b5)
                   << juce::String::charToString(0x03bc);
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions(characters, glyphs, offsets);
    }
#endif
    return typeface;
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
