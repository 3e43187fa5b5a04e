// The whole face in a few states, drawn as vesk-snapshot draws it, against the pictures kept in
// tests/face/reference: what no measured property names (a scale label, a grey, a mark moved)
// still shows up as changed pixels. After an intended change to the face, regenerate them and
// review the pictures together with the change:
//
//   VESK_UPDATE_FACE_REFERENCES=1 build/vesk_face_tests --gtest_filter='FaceReference*'

#include "FaceSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using vesk::tools::FaceSnapshot;
using vesk::tools::SnapshotMeters;

// The face's fonts are embedded and the framework's renderer works in integers from float
// geometry: repeated runs, and a Debug build against the Release build that drew the pictures,
// give the same pixels (measured: none differ). The tolerance only leaves room for another
// compiler rounding a gradient step or an edge pixel differently. The smallest faults tried
// against these pictures (a grey 16 levels off, a needle 3 units short, a scale label missing)
// still put 7 or more pixels of a picture beyond it; most faults put dozens to hundreds.
constexpr int channelTolerance = 2;
constexpr int pixelsAllowedBeyond = 4;

const char* const updateVariable = "VESK_UPDATE_FACE_REFERENCES";

struct Reference
{
    const char* name;
    FaceSnapshot face;
};

FaceSnapshot face(int width, int drawer, SnapshotMeters meters, vesk::tools::ParameterTexts parameters)
{
    FaceSnapshot f;
    f.width = width;
    f.drawer = drawer;
    f.meters = meters;
    f.parameters = std::move(parameters);
    return f;
}

// Left and right levels apart, so each bar shows its own channel; peaks (2 dB above) on both
// sides of the marker's colour changes.
std::vector<Reference> references()
{
    constexpr int closed = -1, sidechain = 0, duck = 1;
    std::vector<Reference> r {
        { "closed-1072", face(1072, closed, { { -9.0f, -21.0f, -4.0f, -15.0f }, 7.0f },
                              { { "mode", "BUS" }, { "threshold", "-24" }, { "ratio", "4" }, { "attack", "10" },
                                { "release", "120" }, { "makeup", "3" } }) },
        { "closed-804", face(804, closed, { { -1.0f, -12.0f, -30.0f, -6.0f }, 14.0f },
                             { { "mode", "FET" }, { "threshold", "-40" }, { "ratio", "20" }, { "attack", "250 us" },
                               { "release", "50" }, { "makeup", "-4" }, { "mix", "60" } }) },
        { "setup", face(1072, closed, { { -14.0f, -18.0f, -16.0f, -26.0f }, 2.5f },
                        { { "mode", "CLEAN" }, { "rms", "1" }, { "lookahead", "5" }, { "hold", "120" }, { "range", "24" },
                          { "colour", "40" }, { "knee", "0" } }) },
        { "sidechain", face(1072, sidechain, { { -6.0f, -9.0f, -8.0f, -13.0f }, 8.0f },
                            { { "mode", "VARI-MU" }, { "threshold", "-22" }, { "schpf", "90" } }) },
        { "duck", face(1072, duck, { { -10.0f, -24.0f, -12.0f, -7.0f }, 3.0f },
                       { { "mode", "OPTO" }, { "threshold", "-26" }, { "duck", "1" }, { "duckrate", "1/4" },
                         { "duckshape", "FAST" }, { "duckdepth", "80" }, { "ducklength", "60" } }) },
        { "bypass", face(1072, closed, { { -3.0f, -10.0f, -5.0f, -40.0f }, 9.0f }, { { "threshold", "-30" } }) },
        { "key-connected", face(1072, sidechain, { { -12.0f, -5.0f, -11.0f, -19.0f }, 5.0f },
                                { { "extkey", "1" }, { "threshold", "-30" }, { "ratio", "8" } }) },
        { "title-marks", face(2144, closed, { { -8.0f, -11.0f, -9.0f, -12.0f }, 4.0f }, {}) },
    };
    r[2].face.setup = true;
    r[3].face.keyHistory = "pulses";
    r[4].face.duckPhase = 0.35f;
    r[5].face.bypassed = true;
    r[6].face.keyConnected = true;
    r[6].face.keyHistory = "ramp";
    // B live and a preset's name beside the title, at 2x.
    r[7].face.slot = "B";
    r[7].face.preset = "Half Note Swell";
    return r;
}

juce::MemoryBlock encodePng(const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream(image, stream);
    return stream.getMemoryBlock();
}

int channelDifference(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                      std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()) });
}

struct Comparison
{
    int beyond = 0; // pixels with a channel more than channelTolerance off
    int worst = 0;
    juce::Point<int> worstAt;
};

/** Walks two pictures of one size pixel by pixel, handing each pixel's largest channel
    difference to `visit`. */
template <typename Visit>
void forEachDifference(const juce::Image& expected, const juce::Image& actual, Visit&& visit)
{
    const juce::Image::BitmapData e(expected, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData a(actual, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            const auto pe = e.getPixelColour(x, y);
            visit(x, y, pe, channelDifference(pe, a.getPixelColour(x, y)));
        }
}

Comparison compare(const juce::Image& expected, const juce::Image& actual)
{
    Comparison c;
    forEachDifference(expected, actual, [&](int x, int y, juce::Colour, int d) {
        c.beyond += d > channelTolerance ? 1 : 0;
        if (d > c.worst)
        {
            c.worst = d;
            c.worstAt = { x, y };
        }
    });
    return c;
}

/** The reference darkened to a quarter, with pixels beyond the tolerance in red and those within
    it (but not equal) in blue. */
juce::Image differencePicture(const juce::Image& expected, const juce::Image& actual)
{
    juce::Image picture(juce::Image::RGB, expected.getWidth(), expected.getHeight(), false);
    {
        juce::Image::BitmapData out(picture, juce::Image::BitmapData::writeOnly);
        forEachDifference(expected, actual, [&](int x, int y, juce::Colour reference, int d) {
            const auto grey = static_cast<juce::uint8>(reference.getBrightness() * 64.0f);
            out.setPixelColour(x, y, d > channelTolerance ? juce::Colour(0xffff2020)
                                     : d > 0              ? juce::Colour(0xff3060ff)
                                                          : juce::Colour(grey, grey, grey));
        });
    }
    return picture;
}

bool writeFile(const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithData(bytes.getData(), bytes.getSize());
}

TEST(FaceReference, EveryStateMatchesItsPicture)
{
    const juce::File referenceDir(VESK_FACE_REFERENCE_DIR);
    const juce::File diffDir(VESK_FACE_DIFF_DIR);
    const char* update = std::getenv(updateVariable);
    const bool updating = update != nullptr && *update != '\0' && juce::String(update) != "0";

    for (const auto& reference : references())
    {
        const juce::String name(reference.name);
        const juce::File expectedFile = referenceDir.getChildFile(name + ".png");
        const juce::File actualFile = diffDir.getChildFile(name + "-actual.png");
        const juce::File diffFile = diffDir.getChildFile(name + "-diff.png");
        actualFile.deleteFile();
        diffFile.deleteFile();

        // Compared as the file holds it: through the same PNG encoding the reference went through.
        const auto png = encodePng(vesk::tools::drawFaceSnapshot(reference.face));
        if (updating)
        {
            EXPECT_TRUE(writeFile(expectedFile, png)) << "cannot write " << expectedFile.getFullPathName();
            std::printf("wrote %s\n", expectedFile.getFullPathName().toRawUTF8());
            continue;
        }
        const auto actual = juce::ImageFileFormat::loadFrom(png.getData(), png.getSize());
        const auto expected = juce::ImageFileFormat::loadFrom(expectedFile);
        const juce::String regenerate = juce::String("; if the change is intended, regenerate with ") + updateVariable
                                        + "=1 build/vesk_face_tests --gtest_filter='FaceReference*' and review the pictures";

        std::string failure;
        if (! expected.isValid())
            failure = "no reference picture " + expectedFile.getFullPathName().toStdString();
        else if (expected.getBounds() != actual.getBounds())
            failure = "drawn " + std::to_string(actual.getWidth()) + " x " + std::to_string(actual.getHeight())
                      + ", the reference is " + std::to_string(expected.getWidth()) + " x " + std::to_string(expected.getHeight());
        else if (const auto c = compare(expected, actual); c.beyond > pixelsAllowedBeyond)
        {
            EXPECT_TRUE(writeFile(diffFile, encodePng(differencePicture(expected, actual))));
            failure = std::to_string(c.beyond) + " pixels differ by more than " + std::to_string(channelTolerance)
                      + " levels (at most " + std::to_string(pixelsAllowedBeyond) + " may), worst " + std::to_string(c.worst)
                      + " at (" + std::to_string(c.worstAt.x) + ", " + std::to_string(c.worstAt.y)
                      + "); difference (red: beyond, blue: within): " + diffFile.getFullPathName().toStdString();
        }
        if (! failure.empty())
        {
            EXPECT_TRUE(writeFile(actualFile, png));
            ADD_FAILURE() << name << ": " << failure << "; drawn: " << actualFile.getFullPathName() << regenerate;
        }
    }
}
} // namespace
