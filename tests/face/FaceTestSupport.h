#pragma once
// Headless drawing for the face tests: an image that shows a region of the layout at a fixed
// number of pixels per layout unit, pixels read back at layout coordinates, and a panel inside a
// running framework.

#include "editor/CompPanel.h"
#include "face/FacePrimitives.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vesk::testing
{

/** The resolution the face tests paint at: physical pixels per layout unit. */
inline constexpr float pixelsPerUnit = 4.0f;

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

/** The mean angle (degrees clockwise from twelve o'clock, searched from `from` to `to`) of the
    pixels passing the test on a circle around a layout point: where a pointer or needle crosses
    that circle. NaN when none pass. */
template <typename Test>
float inkAngleOnCircle(const Canvas& canvas, juce::Point<float> centre, float radius, float from, float to, Test&& test)
{
    double sum = 0.0, weight = 0.0;
    for (float a = from; a <= to; a += 0.05f)
    {
        const auto p = vesk::face::pointOnCircle(centre, radius, a);
        if (test(canvas.at(p.x, p.y)))
        {
            sum += a;
            weight += 1.0;
        }
    }
    return weight > 0.0 ? static_cast<float>(sum / weight) : std::nanf("");
}

/** How far from a layout point the pixels passing the test reach along the ray at angle
    degrees, searched from radius `from` outward to `to` (the last passing radius). */
template <typename Test>
float inkReachAlongRay(const Canvas& canvas, juce::Point<float> centre, float angle, float from, float to, Test&& test)
{
    float reach = std::nanf("");
    for (float r = from; r <= to; r += 0.5f / canvas.scale)
    {
        const auto p = vesk::face::pointOnCircle(centre, r, angle);
        if (test(canvas.at(p.x, p.y)))
            reach = r;
    }
    return reach;
}

/** A panel (the framework runs for the whole test program, see FaceFramework.cpp). */
class FacePanelTest : public ::testing::Test
{
protected:
    CompPanel panel;
};

} // namespace vesk::testing
