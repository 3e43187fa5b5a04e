#pragma once
// Headless drawing for the face tests: an image that shows a region of the layout at a fixed
// number of pixels per layout unit, pixels read back at layout coordinates, and a panel inside a
// running framework.

#include "editor/CompPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace vesk::testing
{

/** A region of the layout drawn at `scale` pixels per unit over a solid background. */
struct Canvas
{
    juce::Rectangle<float> region;
    float scale;
    juce::Image image;

    Canvas(juce::Rectangle<float> layoutRegion, float pixelsPerUnit, juce::Colour background = juce::Colours::black)
        : region(layoutRegion), scale(pixelsPerUnit),
          image(juce::Image::ARGB, juce::roundToInt(layoutRegion.getWidth() * pixelsPerUnit),
                juce::roundToInt(layoutRegion.getHeight() * pixelsPerUnit), true)
    {
        image.clear(image.getBounds(), background);
    }

    /** Runs draw with a context in layout units. */
    void draw(const std::function<void(juce::Graphics&)>& fn)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(-region.getX(), -region.getY()).scaled(scale));
        fn(g);
    }

    /** The pixel under a layout point. */
    juce::Colour at(float x, float y) const
    {
        return image.getPixelAt(juce::roundToInt((x - region.getX()) * scale - 0.5f),
                                juce::roundToInt((y - region.getY()) * scale - 0.5f));
    }

    /** Layout x of every pixel column centre along layout row y whose pixel passes the test. */
    template <typename Test>
    std::vector<float> columnsWhere(float y, Test&& test) const
    {
        std::vector<float> xs;
        const int py = juce::roundToInt((y - region.getY()) * scale - 0.5f);
        for (int px = 0; px < image.getWidth(); ++px)
            if (test(image.getPixelAt(px, py)))
                xs.push_back(region.getX() + (static_cast<float>(px) + 0.5f) / scale);
        return xs;
    }

    /** The largest of a channel over the pixels of a layout rectangle. */
    int maxBrightness(juce::Rectangle<float> r) const
    {
        int best = 0;
        forEachPixel(r, [&](juce::Colour c) { best = std::max(best, brightness(c)); });
        return best;
    }

    int minBrightness(juce::Rectangle<float> r) const
    {
        int best = 255;
        forEachPixel(r, [&](juce::Colour c) { best = std::max(0, std::min(best, brightness(c))); });
        return best;
    }

    /** How many pixels of a layout rectangle pass the test. */
    template <typename Test>
    int count(juce::Rectangle<float> r, Test&& test) const
    {
        int n = 0;
        forEachPixel(r, [&](juce::Colour c) { n += test(c) ? 1 : 0; });
        return n;
    }

    static int brightness(juce::Colour c) { return std::max({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() }); }

    template <typename Fn>
    void forEachPixel(juce::Rectangle<float> r, Fn&& fn) const
    {
        const auto p = ((r - region.getPosition()) * scale).getSmallestIntegerContainer().getIntersection(image.getBounds());
        for (int y = p.getY(); y < p.getBottom(); ++y)
            for (int x = p.getX(); x < p.getRight(); ++x)
                fn(image.getPixelAt(x, y));
    }
};

/** Per-channel distance between two colours, alpha ignored. */
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()) });
}

/** A panel (the framework runs for the whole test program, see face_framework.cpp). */
class FacePanelTest : public ::testing::Test
{
protected:
    CompPanel panel;
};

} // namespace vesk::testing
