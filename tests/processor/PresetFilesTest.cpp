// User presets as files: where they live, the file names a preset's name becomes, the list,
// a save and load into a new instance rendering as the original, the hostile states every door
// shares as preset files (refused naming the fault, changing nothing, or loading their values),
// foreign files, and folders that are missing or read-only.

#include "ProcessorTestSupport.h"

#include "params/ParameterIds.h"
#include "processor/PresetFiles.h"
#include "processor/StateReader.h"
#include "support/HostileStates.h"
#include "support/ParameterValues.h"
#include "support/ScopedEnvironment.h"
#include "support/ScratchDataHome.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vesk::testing
{
namespace
{

namespace id = params::id;

/** While alive, this thread is held to the file modes even as root: the capabilities that
    override them are set aside (capabilities belong to a thread), and given back after. */
class HeldToFileModes
{
public:
    // Lowers only the effective set. The permitted set stays as it was, and this is what allows
    // the destructor to raise the capabilities again. For an ordinary user there is nothing to
    // clear and the call changes nothing.
    HeldToFileModes()
    {
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        // Each element carries 32 capabilities. The three cleared here all have numbers below 32,
        // so they sit in the first element and the second is passed back unchanged.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        active = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    // Has to run on the thread that ran the constructor, since the kernel keeps capabilities per
    // thread. A guard that failed to lower anything restores nothing.
    ~HeldToFileModes()
    {
        if (active)
            ::syscall(SYS_capset, &header, saved);
    }

private:
    // Version 3 of the interface exchanges two data elements, hence the arrays of two; a shorter
    // one would be overrun by the kernel. The pid of 0 means the calling thread.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool active = false;
};

// Each test gets a data home of its own, so the preset folder does not exist at first. Two of the
// tests check exactly that, and the others create the folder by hand or by saving.
class PresetFiles : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        home = std::make_unique<ScratchDataHome>("vesk-presets");
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // to save presets without its scratch folder.
        ASSERT_TRUE(home->created);
        scratch = home->folder;
    }
    void TearDown() override { home.reset(); }

    // Asked anew on each call and not stored, because the answer follows XDG_DATA_HOME, which a
    // test may change while it runs.
    juce::File folder() const { return presets::userPresetFolder(); }

    /** Everything a preset load may change. */
    std::vector<float> liveValues() const { return parameterValues(*processor); }

    // Held by pointer so that it can be built in SetUp, where a failure to create the folder can
    // be asserted.
    std::unique_ptr<ScratchDataHome> home;
    juce::File scratch; // home's folder
};

// The table goes through the function that takes both inputs as arguments, so it needs no change
// to the environment. The last check then ties the version that reads the environment to the same
// rule.
TEST(PresetFolder, FollowsAnAbsoluteXdgDataHomeElseTheHomeFolder)
{
    const juce::File home("/home/someone");
    const char* const tail = "Pelorin/Vesk Compressor/Presets";
    const std::pair<const char*, std::string> cases[] = {
        { "/data/mine", std::string("/data/mine/") + tail },
        { "", std::string("/home/someone/.local/share/") + tail },           // unset or empty
        { "relative/data", std::string("/home/someone/.local/share/") + tail }, // not absolute: ignored
        { "~/data", std::string("/home/someone/.local/share/") + tail },
    };
    for (const auto& [xdg, expected] : cases)
        EXPECT_EQ(presets::userPresetFolderFor(xdg, home).getFullPathName().toStdString(), expected) << "XDG_DATA_HOME=" << xdg;

    // A null value stands for a variable that is not set at all, as opposed to the empty string in
    // the table; both lead to the folder under the home directory.
    const ScopedEnvironment unset("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(presets::userPresetFolder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share").getChildFile(tail));
}

// Separators become dashes, control characters go, and the leading run of dots and spaces is
// stripped. So "../../etc/passwd" turns into "..-..-etc-passwd" and then "-..-etc-passwd"; the
// dots left inside are harmless without a separator.
TEST(PresetFolder, NamesBecomeSafeFileNames)
{
    // The literal with \x7f is split in two because a hex escape takes every hex digit that
    // follows, and the b and e of "bell" would become part of it.
    const std::pair<const char*, const char*> cases[] = {
        { "Vocal Leveller", "Vocal Leveller" },
        { "AC/DC\\Live", "AC-DC-Live" },               // no path separators
        { "../../etc/passwd", "-..-etc-passwd" },      // nor a way out of the folder
        { ".hidden", "hidden" },                       // no hidden files
        { " . .. spaced ", "spaced" },
        { "tab\there\nand\x7f" "bell\a", "tabhereandbell" }, // no control characters
        { "Caf\xc3\xa9 \xe2\x80\x94 2", "Caf\xc3\xa9 \xe2\x80\x94 2" },
        { "...", "" },
        { "   ", "" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(presets::safeFileName(juce::String::fromUTF8(name)).toStdString(), expected) << name;
    // 300 characters of three bytes each make 900 bytes, so the name has to be cut. The two bounds
    // together say that the cut falls between characters and wastes at most two bytes: one more
    // whole character would not have fitted.
    const auto longName = presets::safeFileName(juce::String::repeatedString(juce::String::fromUTF8("\xe2\x82\xac"), 300));
    EXPECT_LE(longName.getNumBytesAsUTF8(), static_cast<size_t>(presets::maxNameBytes));
    EXPECT_GT(longName.getNumBytesAsUTF8(), static_cast<size_t>(presets::maxNameBytes) - 3);
}

TEST_F(PresetFiles, SavedThenLoadedIntoANewInstanceRendersAsTheOriginal)
{
    // Mixes continuous values, switches and stepped choices, so that each kind makes the trip
    // through the text of the file.
    const std::pair<const char*, float> setting[] = {
        { id::mode, 2.0f }, { id::threshold, -31.5f }, { id::ratio, 7.25f }, { id::attack, 0.35f }, { id::release, 800.0f },
        { id::makeup, 4.5f }, { id::mix, 62.5f }, { id::colour, 80.0f }, { id::schpf, 150.0f }, { id::hold, 25.0f },
        { id::lookahead, 4.0f }, { id::autoRelease, 1.0f }, { id::oversampling, 2.0f }, { id::duck, 1.0f }, { id::duckShape, 4.0f },
    };
    for (const auto& [parameterId, value] : setting)
        setParameter(*processor, parameterId, value);
    const auto saved = processor->saveUserPreset("Mine");
    ASSERT_TRUE(saved.done) << saved.message;
    EXPECT_EQ(saved.file, folder().getChildFile("Mine.vesk-preset"));
    EXPECT_TRUE(saved.message.contains("Mine")) << saved.message;
    // The state's own text: a reader can see what it holds.
    EXPECT_TRUE(saved.file.loadFileAsString().contains("<PARAM id=\"threshold\" value=\"-31.5\"/>")) << saved.file.loadFileAsString();

    // A second instance that has seen none of the setParameter calls above, so whatever it holds
    // afterwards came from the file or from its own defaults.
    VeskProcessor loaded;
    const auto outcome = loaded.loadUserPreset(saved.file);
    ASSERT_TRUE(outcome.done) << outcome.message;
    EXPECT_EQ(outcome.name, "Mine");
    EXPECT_EQ(loaded.undoHistory.undoName(), "Load preset Mine");
    // Covers all parameters, not only those set above, and compares the normalised values exactly:
    // writing to text and reading back must lose nothing.
    for (size_t i = 0; i < params::numParameters; ++i)
        EXPECT_EQ(loaded.getParameters()[static_cast<int>(i)]->getValue(), processor->getParameters()[static_cast<int>(i)]->getValue())
            << params::hostOrder[i];

    // Both prepared after the values are in, so neither glides: the same output to the bit.
    const auto tone = sine(0.7, 220.0, 48000.0, 48000);
    // prepare() and run() work on the fixture's processor. The original is therefore rendered
    // first and its output kept, and then the member is replaced by a new instance that loads the
    // file before it is prepared.
    const auto layout = makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled());
    prepare(layout, 48000.0, 256);
    const auto original = run({ tone }, {}, 256);
    processor = std::make_unique<VeskProcessor>();
    ASSERT_TRUE(processor->loadUserPreset(saved.file).done);
    prepare(layout, 48000.0, 256);
    EXPECT_TRUE(run({ tone }, {}, 256) == original);
}

TEST_F(PresetFiles, TheListHoldsPresetFilesByName)
{
    auto list = processor->listUserPresets();
    EXPECT_TRUE(list.presets.empty());
    EXPECT_TRUE(list.message.contains("does not exist")) << list.message;

    // Saved out of order on purpose. The list expected below ignores case and compares numbers as
    // numbers, so "alpha 9" comes before "alpha 10", which a plain character comparison would
    // reverse.
    for (const char* name : { "beta", "Alpha", "alpha 10", "alpha 9" })
        ASSERT_TRUE(processor->saveUserPreset(name).done);
    // Three entries the list must leave out, each for a different reason: a wrong extension, a
    // hidden file, and a folder that carries the right extension.
    ASSERT_TRUE(folder().getChildFile("notes.txt").replaceWithText("not a preset"));
    ASSERT_TRUE(folder().getChildFile(".hidden.vesk-preset").replaceWithText("<STATE/>"));
    ASSERT_TRUE(folder().getChildFile("folder.vesk-preset").createDirectory());
    list = processor->listUserPresets();
    EXPECT_TRUE(list.message.isEmpty()) << list.message;
    std::vector<std::string> names;
    for (const auto& preset : list.presets)
        names.push_back(preset.name.toStdString());
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "alpha 9", "alpha 10", "beta" }));

    // Saving under a name that is there replaces it.
    setParameter(*processor, id::threshold, -44.0f);
    ASSERT_TRUE(processor->saveUserPreset("beta").done);
    EXPECT_EQ(processor->listUserPresets().presets.size(), 4u);
    // A fresh instance, because the first one already has -44 as its live value and could not show
    // that the file was rewritten.
    VeskProcessor other;
    ASSERT_TRUE(other.loadUserPreset(folder().getChildFile("beta.vesk-preset")).done);
    EXPECT_FLOAT_EQ(parameterValue(other, id::threshold), -44.0f);
}

// The states that harmed or misled a door, as preset files: as the bytes, and, where the
// wrapping states the text's true length, as the text alone (the form a save writes).
TEST_F(PresetFiles, HostileStatesAsFilesAreRefusedNamingTheFaultOrLoadTheirValues)
{
    // The files are written directly here and not through saveUserPreset, so nothing else would
    // create the folder.
    ASSERT_TRUE(folder().createDirectory());
    // Starting values away from the defaults, so that a refused file that still reset something
    // changes the snapshot, and an accepted one visibly brings the threshold back to -18.
    setParameter(*processor, id::threshold, -12.0f);
    setParameter(*processor, id::mix, 60.0f);
    setParameter(*processor, id::release, 40.0f);
    for (const auto& row : hostileStates())
    {
        std::vector<std::pair<std::string, std::string>> forms { { "wrapped", row.bytes } };
        // The wrapped form is four bytes of marker, the text's length as a little-endian 32-bit
        // number, the text, and one closing byte. The text alone is thus the row from offset 8
        // without its last byte: a row of 109 bytes holds 100 of text. The arithmetic needs rows
        // of at least 9 bytes.
        const auto stated = juce::ByteOrder::littleEndianInt(row.bytes.data() + 4);
        const std::string text = row.bytes.substr(8, row.bytes.size() - 9);
        if (stated == text.size())
            forms.emplace_back("text", text);
        for (const auto& [form, bytes] : forms)
        {
            SCOPED_TRACE(std::string(row.name) + ", " + form);
            const auto file = folder().getChildFile("hostile.vesk-preset");
            ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
            // Taken anew for each file, although the undo at the end of an accepted round should
            // have brought back the same state.
            const auto before = liveValues();
            const auto undoBefore = processor->undoHistory.undoName();
            const auto outcome = processor->loadUserPreset(file);
            // Fatal, because the checks that follow are chosen by row.accepted and would mean
            // nothing if the outcome were the other one.
            ASSERT_EQ(outcome.done, row.accepted) << outcome.message;
            if (! row.accepted)
            {
                EXPECT_EQ(liveValues(), before);
                EXPECT_EQ(processor->undoHistory.undoName(), undoBefore) << "a refused file is no step";
                // "hostile" is the name of the file, so the message has to say which file was
                // refused as well as why.
                EXPECT_TRUE(outcome.message.contains("hostile")) << outcome.message;
                EXPECT_TRUE(outcome.message.contains(row.fault)) << outcome.message;
                continue;
            }
            EXPECT_EQ(parameterValue(*processor, row.id), static_cast<float>(row.expectedValue));
            // The rest of a preset is the defaults: the threshold moved back from -12.
            if (std::string(row.id) != id::threshold)
            {
                EXPECT_FLOAT_EQ(parameterValue(*processor, id::threshold), -18.0f);
            }
            // Takes the accepted load back so that the next file again meets the starting values.
            // Refused files skip this through the continue: they leave no step, and an undo would
            // then reach for something older.
            processor->undoHistory.undo();
        }
    }
}

TEST_F(PresetFiles, ForeignFilesAreRefusedNamingTheFault)
{
    ASSERT_TRUE(folder().createDirectory());
    setParameter(*processor, id::threshold, -12.0f);
    const auto sized = [](size_t bytes) { return std::string(bytes, ' '); };
    // The two entries with zero bytes inside give their length explicitly, since a string built
    // from the bare literal would end at the first zero. The last entry is one byte over the limit
    // and all spaces; expecting the size message shows that size is reported ahead of the failure
    // to parse.
    const std::pair<std::string, const char*> cases[] = {
        { "", "empty" },
        { "just some words", "not XML" },
        { std::string("RIFF\x24\x08\x00\x00WAVEfmt ", 16), "not XML" },
        { "<?xml version=\"1.0\"?><OTHER><PARAM id=\"threshold\" value=\"-3\"/></OTHER>", "root element is not STATE" },
        { "<STATE stateVersion=\"4\"><!-- a note --><PARAM id=\"threshold\" value=\"-3\"/></STATE>", "not XML" },
        { std::string("VC2!\x05\x00\x00\x00<STATE", 14), "not XML" }, // the wrapping, its text cut
        { sized(static_cast<size_t>(state::maxWrappedStateBytes) + 1), "more than any preset" },
    };
    const auto before = liveValues();
    for (const auto& [bytes, fault] : cases)
    {
        SCOPED_TRACE(fault);
        const auto file = folder().getChildFile("foreign.vesk-preset");
        // Deleting and creating leaves an empty file, which is already the first case. JUCE's
        // replaceWithData removes the file when given no bytes, so calling it there would test a
        // missing file instead.
        file.deleteFile();
        ASSERT_TRUE(file.create());
        ASSERT_TRUE(bytes.empty() || file.replaceWithData(bytes.data(), bytes.size()));
        const auto outcome = processor->loadUserPreset(file);
        EXPECT_FALSE(outcome.done);
        EXPECT_TRUE(outcome.message.contains(fault)) << outcome.message;
        EXPECT_EQ(liveValues(), before);
    }
    // Two paths that are no readable file at all. They expect messages of their own, apart from
    // those about a file's contents.
    for (const auto& [file, fault] : { std::pair<juce::File, const char*> { folder().getChildFile("missing.vesk-preset"), "no such file" },
                                       std::pair<juce::File, const char*> { folder(), "folder" } })
    {
        const auto outcome = processor->loadUserPreset(file);
        EXPECT_FALSE(outcome.done);
        EXPECT_TRUE(outcome.message.contains(fault)) << outcome.message;
    }
    EXPECT_EQ(liveValues(), before);
    // Also shows that the setParameter call at the top is no undo step, so any step found here
    // could only have come from a refused load.
    EXPECT_FALSE(processor->undoHistory.canUndo());
}

TEST_F(PresetFiles, AMissingOrReadOnlyFolderGivesAMessage)
{
    // Missing: listed as empty with a reason; the first save creates it.
    EXPECT_TRUE(processor->listUserPresets().message.contains("does not exist"));
    ASSERT_TRUE(processor->saveUserPreset("First").done);
    EXPECT_EQ(processor->listUserPresets().presets.size(), 1u);

    // True when the folder shows exactly this many entries and holds no hidden file. The second
    // half matters for a failed save, where a leftover temporary file with a leading dot would
    // escape the first count.
    const auto onlyFiles = [&](int count) { return folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == count
                                                   && folder().getNumberOfChildFiles(juce::File::findFiles, ".*") == 0; };
    {
        // Read-only: nothing written, no partial file left, what is there still lists and loads.
        ASSERT_EQ(::chmod(folder().getFullPathName().toRawUTF8(), 0555), 0);
        // Without this, a test run as root would write into the folder in spite of mode 0555, and
        // the save would succeed. That mode still allows reading and entering, which is why
        // listing and loading go on working.
        HeldToFileModes held;
        const auto outcome = processor->saveUserPreset("Second");
        EXPECT_FALSE(outcome.done);
        EXPECT_TRUE(outcome.message.contains("cannot be written")) << outcome.message;
        EXPECT_TRUE(onlyFiles(1));
        EXPECT_EQ(processor->listUserPresets().presets.size(), 1u);
        EXPECT_TRUE(processor->loadUserPreset(folder().getChildFile("First.vesk-preset")).done);
    }
    // Gives write permission back, without which an ordinary user could not remove the preset
    // inside when the scratch folder is cleared away.
    ASSERT_EQ(::chmod(folder().getFullPathName().toRawUTF8(), 0755), 0);

    // A folder that cannot be made: under a read-only parent, or with a file in its place.
    {
        const ScopedEnvironment elsewhere("XDG_DATA_HOME", scratch.getChildFile("locked").getFullPathName().toRawUTF8());
        ASSERT_TRUE(scratch.getChildFile("locked").createDirectory());
        // The parent of the missing folders is locked, not the preset folder itself, so the save
        // fails one step earlier and has to report a different fault.
        ASSERT_EQ(::chmod(scratch.getChildFile("locked").getFullPathName().toRawUTF8(), 0555), 0);
        HeldToFileModes held;
        const auto outcome = processor->saveUserPreset("Third");
        EXPECT_FALSE(outcome.done);
        EXPECT_TRUE(outcome.message.contains("cannot be created")) << outcome.message;
    }
    {
        const ScopedEnvironment elsewhere("XDG_DATA_HOME", scratch.getChildFile("blocked").getFullPathName().toRawUTF8());
        ASSERT_TRUE(scratch.getChildFile("blocked").createDirectory());
        // A plain file takes the place of the first folder on the path. No permission can get past
        // that, so this case needs no HeldToFileModes.
        ASSERT_TRUE(scratch.getChildFile("blocked").getChildFile("Pelorin").replaceWithText("in the way"));
        const auto outcome = processor->saveUserPreset("Fourth");
        EXPECT_FALSE(outcome.done);
        EXPECT_TRUE(outcome.message.contains("cannot be created")) << outcome.message;
        EXPECT_TRUE(processor->listUserPresets().message.contains("does not exist")) << processor->listUserPresets().message;
    }
    // A name with nothing a file name can hold.
    const auto unnamed = processor->saveUserPreset(" ... ");
    // Stripping dots and spaces leaves an empty name. Going on with it would produce a file named
    // by its extension alone, which is hidden and would never be listed.
    EXPECT_FALSE(unnamed.done);
    EXPECT_TRUE(unnamed.message.contains("needs a name")) << unnamed.message;
}

} // namespace
} // namespace vesk::testing
