// vesk-snapshot as a user runs it: the picture it writes (size, the face's colours where they
// belong, parameters applied by id), its errors and the files it leaves behind.

#include "support/ScopedEnvironment.h"
#include "support/ShellCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
struct Result
{
    int exitCode = -1;
    std::string err;
};

/** The tool's exit code and its errors (its standard output is dropped). */
Result runSnapshot(const std::string& arguments)
{
    const auto run = vesk::testing::runShell(std::string("'" VESK_SNAPSHOT_PATH "' ") + arguments + " 2>&1 >/dev/null");
    return { run.exitCode, run.out };
}

class SnapshotCli : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    std::string path(const char* name) const { return "'" + folder.getChildFile(name).getFullPathName().toStdString() + "'"; }
    juce::Image load(const char* name) const { return juce::ImageFileFormat::loadFrom(folder.getChildFile(name)); }
    int filesInFolder() const { return folder.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") +
                                       folder.getNumberOfChildFiles(juce::File::findFiles, ".*"); }
};

int brightness(juce::Colour c) { return std::max({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() }); }

TEST_F(SnapshotCli, WritesTheFaceAtTheRequestedWidthScaleAndDrawer)
{
    struct Case
    {
        const char* options;
        int width, height;
    };
    for (const auto& c : { Case { "", 1072, 272 }, Case { "--width 2144 --scale 2 --drawer duck", 4288, 1808 },
                           Case { "--width 804 --drawer sidechain --key-history pulses", 804, 339 } })
    {
        const auto result = runSnapshot(std::string(c.options) + " " + path("face.png"));
        ASSERT_EQ(result.exitCode, 0) << c.options << ": " << result.err;
        const auto image = load("face.png");
        ASSERT_TRUE(image.isValid()) << c.options;
        EXPECT_EQ(image.getWidth(), c.width) << c.options;
        EXPECT_EQ(image.getHeight(), c.height) << c.options;
        // The light plate beside the title, and the dark meter window below its readout; both at
        // layout points mapped through the window's scale.
        const float s = static_cast<float>(c.width) / 1072.0f;
        auto at = [&](float x, float y) { return image.getPixelAt(juce::roundToInt((x + 20.0f) * s), juce::roundToInt((y - 14.0f) * s)); };
        EXPECT_GT(brightness(at(650.0f, 250.0f)), 0xb0) << c.options;
        EXPECT_LT(brightness(at(200.0f, 120.0f)), 0x20) << c.options;
    }
}

TEST_F(SnapshotCli, ParametersReachTheFaceByIdAndText)
{
    // The threshold lamp at twelve o'clock is lit at the default -18 dB and dark at -60 dB.
    ASSERT_EQ(runSnapshot(path("default.png")).exitCode, 0);
    ASSERT_EQ(runSnapshot(path("low.png") + " threshold=-60").exitCode, 0);
    const int lampX = 390 + 20, lampY = 144 - 65 - 14;
    EXPECT_GT(brightness(load("default.png").getPixelAt(lampX, lampY)), 0xe0);
    EXPECT_LT(brightness(load("low.png").getPixelAt(lampX, lampY)), 0x40);
}

TEST_F(SnapshotCli, AnOpenFieldCoversTheValueItEdits)
{
    // The dark field over the plate after the threshold's value, at both scales.
    for (const int scale : { 1, 2 })
    {
        const auto scaleOption = " --scale " + std::to_string(scale) + " ";
        ASSERT_EQ(runSnapshot(scaleOption + path("closed.png")).exitCode, 0);
        const auto open = runSnapshot(scaleOption + "--field threshold=-20 " + path("open.png"));
        ASSERT_EQ(open.exitCode, 0) << open.err;
        const int x = (465 + 20) * scale, y = (220 - 14) * scale;
        EXPECT_GT(brightness(load("closed.png").getPixelAt(x, y)), 0xb0) << scale;
        EXPECT_LT(brightness(load("open.png").getPixelAt(x, y)), 0x20) << scale;
    }
}

TEST_F(SnapshotCli, DrawsThePluginMenuOpenAndTheMarksBesideTheTitle)
{
    // No user presets: the menu does not depend on the machine's.
    const vesk::testing::ScopedEnvironment dataHome("XDG_DATA_HOME", folder.getChildFile("data").getFullPathName().toRawUTF8());
    ASSERT_EQ(runSnapshot(path("face.png")).exitCode, 0);
    ASSERT_EQ(runSnapshot("--menu open " + path("menu.png")).exitCode, 0);
    ASSERT_EQ(runSnapshot("--slot B --preset 'Master Glue' " + path("marks.png")).exitCode, 0);
    const auto face = load("face.png"), menu = load("menu.png"), marks = load("marks.png");
    auto at = [](const juce::Image& image, float x, float y) { return brightness(image.getPixelAt(juce::roundToInt(x + 20.0f), juce::roundToInt(y - 14.0f))); };
    // Above the title, where the plate is light, the menu's dark rows.
    EXPECT_GT(at(face, 580.0f, 154.0f), 0xb0);
    EXPECT_LT(at(menu, 580.0f, 154.0f), 0x30);
    // The A/B mark's small dark window beside the title, there only when asked for.
    EXPECT_GT(at(face, 606.0f, 246.0f), 0xb0);
    EXPECT_LT(at(marks, 606.0f, 246.0f), 0x30);
}

TEST_F(SnapshotCli, BadArgumentsFailWithAMessageAndLeaveNoFile)
{
    struct Case
    {
        std::string arguments;
        int exitCode;
        const char* message;
    };
    for (const auto& c : { Case { path("x.png") + " thresh=-20", 2, "unknown parameter id 'thresh'" },
                           Case { path("x.png") + " mode=FAST", 2, "parameter mode: cannot read 'FAST'" },
                           Case { path("x.png") + " ratio=abc", 2, "parameter ratio: cannot read 'abc'" },
                           Case { "--scale 3 " + path("x.png"), 2, "--scale expects 1 or 2" },
                           Case { "--drawer open " + path("x.png"), 2, "--drawer expects" },
                           Case { "--meters -6,-8 " + path("x.png"), 2, "--meters expects" },
                           Case { "--width 100 " + path("x.png"), 2, "--width expects" },
                           Case { "--duck-phase 2 " + path("x.png"), 2, "--duck-phase expects" },
                           Case { "--key-history noise " + path("x.png"), 2, "--key-history expects" },
                           Case { "--field threshold " + path("x.png"), 2, "--field expects ID=TEXT" },
                           Case { "--field mode=CLEAN " + path("x.png"), 2, "--field expects the id of a value" },
                           Case { "--frobnicate " + path("x.png"), 2, "unknown option '--frobnicate'" },
                           Case { "--slot C " + path("x.png"), 2, "--slot expects A or B" },
                           Case { "--menu shut " + path("x.png"), 2, "--menu expects open or save" },
                           Case { "--preset Nothing " + path("x.png"), 2, "Cannot load preset" },
                           Case { path("x.jpg"), 2, "must end in .png" },
                           Case { "", 2, "OUTPUT.png is required" },
                           Case { path("missing/x.png"), 1, "no such folder" } })
    {
        const auto result = runSnapshot(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_EQ(filesInFolder(), 0) << c.arguments;
    }
}
} // namespace
