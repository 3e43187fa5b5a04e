// The offline renderer as a user runs it: its summary, its errors, the files it leaves behind,
// and a null test of the latency compensation.

#include "params/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An exitCode of -1 means that no exit status was obtained: the pipe did not open, or the shell
// did not end normally. Tests that require 0 or 2 then fail.
struct Result
{
    int exitCode = -1;
    std::string out;
};

/** Runs the command; its standard output is collected, and its errors too when asked. */
Result runCommand(const std::string& command, bool withErrors = false)
{
    Result result;
    // popen hands the text to a shell, so callers must quote arguments containing spaces. The
    // redirection appended here applies to the last command in the text.
    FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[512];
    // A line longer than 511 characters arrives in pieces, which appending joins again. Reading to
    // the end of the stream before pclose keeps the child from blocking on a full pipe or losing
    // its reader.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        result.out += buffer;
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code. An exit with 2 has to be unpacked by
    // WEXITSTATUS before a test can compare it with 2.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep a path with spaces as one shell argument. The path itself must not contain a
// single quote.
std::string quoted(const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; }

// Splits each line at its first ": " and reads the number that follows, so "latency_samples: 4"
// becomes 4.0 under "latency_samples". Other lines are skipped, and a repeated key keeps its last
// value. Callers use at(), which throws on an absent key and so fails the test.
std::map<std::string, double> summary(const std::string& out)
{
    std::map<std::string, double> values;
    juce::StringArray lines;
    lines.addLines(juce::String(out));
    for (const auto& line : lines)
        if (line.contains(": "))
            values[line.upToFirstOccurrenceOf(": ", false, false).toStdString()] =
                line.fromFirstOccurrenceOf(": ", false, false).getDoubleValue();
    return values;
}

// Returns an empty buffer, with rate untouched, when no reader can be made for the file.
juce::AudioBuffer<float> readWav(const juce::File& file, double* rate = nullptr)
{
    juce::WavAudioFormat wav;
    // The stream's ownership passes to createReaderFor; the true argument has it delete the stream
    // if it makes no reader.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;
    audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    // The format is checked for inputs and outputs alike, as the null test compares samples
    // exactly. These are EXPECTs because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    return audio;
}

// Gives each test its own temporary folder holding just a generated loop.wav, so a test can judge
// what a run left behind by counting entries.
class RenderCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the directory exists after the next call.
        folder = juce::File::createTempFile("vesk-render-test");
        folder.createDirectory();
        input = folder.getChildFile("loop.wav");
        // A fatal failure here makes gtest skip the test body, while TearDown still removes the
        // folder.
        ASSERT_EQ(runCommand(demo + " " + quoted(input) + " 2 44100").exitCode, 0);
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Counts direct children, directories included, but leaves hidden ones out. The second search
    // therefore demands that no dot-named file exists, so a hidden partial file fails the check
    // too.
    bool onlyExpectedFiles(int count) const { return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == count
                                                  && folder.getNumberOfChildFiles(juce::File::findFiles, ".*") == 0; }

    // Both program paths go into the shell command unquoted, so they must not contain spaces.
    const std::string render = VESK_RENDER_PATH;
    const std::string demo = VESK_DEMO_SIGNAL_PATH;
    juce::File folder, input;
};
} // namespace

TEST_F(RenderCli, CompressesAndReportsTheSummary)
{
    const juce::File output = folder.getChildFile("out.wav");
    const Result r = runCommand(render + " --quiet " + quoted(input) + " " + quoted(output)
                                + " threshold=-30 ratio=8 'attack=250 us' mode=FET 'oversampling=High Quality 4x'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto values = summary(r.out);
    for (const char* key : { "input_peak_db", "output_peak_db", "max_gain_reduction_db", "mean_gain_reduction_db", "latency_samples" })
        EXPECT_EQ(values.count(key), 1u) << key;
    // The figure belongs to 'High Quality 4x'; the null test below counts 3 samples for 'High
    // Quality'.
    EXPECT_EQ(values.at("latency_samples"), 4.0);
    EXPECT_GT(values.at("max_gain_reduction_db"), 10.0);
    EXPECT_LT(values.at("output_peak_db"), values.at("input_peak_db") - 6.0);

    double rate = 0.0;
    const auto in = readWav(input);
    const auto out = readWav(output, &rate);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(out.getNumChannels(), in.getNumChannels());
    EXPECT_EQ(out.getNumSamples(), in.getNumSamples());
    // getMagnitude gives the linear peak over all channels, so it is converted before comparing: a
    // peak of 0.5 would be about -6.02 dB. This ties the printed summary to the audio actually
    // written.
    EXPECT_NEAR(20.0 * std::log10(out.getMagnitude(0, out.getNumSamples())), values.at("output_peak_db"), 0.2);
}

// With bypass on, the output should be the input merely delayed, and --compensate should remove
// that delay.
TEST_F(RenderCli, CompensatedBypassNullsAgainstTheInput)
{
    const juce::File output = folder.getChildFile("null.wav");
    const Result r = runCommand(render + " --compensate --block 100 " + quoted(input) + " " + quoted(output)
                                + " bypass=1 lookahead=3 'oversampling=High Quality'");
    ASSERT_EQ(r.exitCode, 0);
    // The lookahead of 3 ms is 0.003 * 44100 = 132.3, rounded to 132 samples; with the 3 of the
    // oversampling the total is 135. That exceeds the block of 100, so the delay spans more than
    // one block.
    EXPECT_EQ(summary(r.out).at("latency_samples"), 3.0 + std::round(0.003 * 44100.0));
    const auto in = readWav(input);
    const auto out = readWav(output);
    ASSERT_EQ(out.getNumSamples(), in.getNumSamples());
    // Equality is exact, so a shift by a single sample shows up wherever neighbouring samples
    // differ. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int c = 0; c < in.getNumChannels(); ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), in.getSample(c, i)) << "channel " << c << " sample " << i;
}

TEST_F(RenderCli, ExternalKeyDucksTheInput)
{
    // The loop itself as the key, against a copy rendered 40 dB quieter as the main input.
    const juce::File quiet = folder.getChildFile("quiet.wav");
    // A ratio of 1 reduces nothing, so the makeup of -12 alone sets how much quieter the copy is.
    ASSERT_EQ(runCommand(render + " --quiet " + quoted(input) + " " + quoted(quiet) + " ratio=1 makeup=-12 mode=CLEAN").exitCode, 0);
    const juce::File keyed = folder.getChildFile("keyed.wav"), unkeyed = folder.getChildFile("unkeyed.wav");
    const Result withKey = runCommand(render + " --key " + quoted(input) + " " + quoted(quiet) + " " + quoted(keyed) + " extkey=1 threshold=-30 ratio=10");
    // Same input, threshold and ratio as the keyed run, so the key accounts for the difference in
    // reduction.
    const Result withoutKey = runCommand(render + " " + quoted(quiet) + " " + quoted(unkeyed) + " threshold=-30 ratio=10");
    ASSERT_EQ(withKey.exitCode, 0);
    ASSERT_EQ(withoutKey.exitCode, 0);
    // At ratio 10 each dB above the threshold adds about 0.9 dB of reduction. A key 12 dB louder
    // than the input can thus add up to about 10.8 dB, well over the margin of 6.
    EXPECT_GT(summary(withKey.out).at("max_gain_reduction_db"), summary(withoutKey.out).at("max_gain_reduction_db") + 6.0);
}

TEST_F(RenderCli, FailuresGiveAMessageAndLeaveNoOutput)
{
    const juce::File output = folder.getChildFile("out.wav");
    const std::string in = quoted(input), out = quoted(output);
    const std::string cases[] = {
        render + " " + in + " " + out + " bogus=1",                         // unknown id
        render + " --block zero " + in + " " + out,                          // unparsable option
        render + " --tempo fast " + in + " " + out,
        render + " --frobnicate " + in + " " + out,                          // unknown option
        render + " " + quoted(folder.getChildFile("missing.wav")) + " " + out, // missing input
        render + " " + quoted(folder) + " " + out,                           // not a file
        render + " " + in,                                                   // no output
        render + " --key " + quoted(folder.getChildFile("nokey.wav")) + " " + in + " " + out,
        render + " " + in + " " + quoted(folder.getChildFile("no/such/dir/out.wav")),
    };
    // The cases share one folder that is not cleared in between, so anything left by one run also
    // fails the later ones. Directories count, so creating "no" for the last case would be
    // noticed.
    for (const std::string& command : cases)
    {
        const Result r = runCommand(command);
        EXPECT_NE(r.exitCode, 0) << command;
        EXPECT_FALSE(output.exists()) << command;
        EXPECT_TRUE(onlyExpectedFiles(1)) << command; // only the input, no partial files
    }

    // A key at another sample rate is refused.
    const juce::File otherRate = folder.getChildFile("key48.wav");
    // This adds a second file to the folder, so it has to follow the loop, whose check allows only
    // one.
    ASSERT_EQ(runCommand(demo + " " + quoted(otherRate) + " 1 48000").exitCode, 0);
    EXPECT_NE(runCommand(render + " --key " + quoted(otherRate) + " " + in + " " + out + " extkey=1").exitCode, 0);
    EXPECT_FALSE(output.exists());
}

// A file tool is not a host: a text the parameter would not read as meant stops the run with a
// message naming the id, the text and what is accepted, before anything is written.
TEST_F(RenderCli, MistypedParameterTextsFailWithExitTwoAndNoOutput)
{
    const juce::File output = folder.getChildFile("out.wav");
    struct Mistyped
    {
        const char* argument;
        const char* id;
        const char* text;
        const char* accepted; // a piece of the accepted-text description
    };
    // Where a text contains a space, the argument carries shell quotes, while text holds the bare
    // value that the message must repeat.
    const Mistyped cases[] = {
        { "ratio=abc", "ratio", "abc", "a number from 1 to 100" },           // numeric, no leading number
        { "'release=1 s'", "release", "1 s", "followed by ms" },               // a unit the parser would ignore
        { "mode=FAST", "mode", "FAST", "CLEAN, BUS, FET, OPTO, VARI-MU" },    // not a name of this choice
        { "duckshape=9", "duckshape", "9", "an index 0..4" },                 // not a named index
        { "bypass=maybe", "bypass", "maybe", "on or off" },                   // not a switch word
        { "'oversampling=best'", "oversampling", "best", "High Quality 4x" },
    };
    for (const auto& c : cases)
    {
        // The mistyped text comes after a valid one: nothing is half-applied or written.
        const Result r = runCommand(render + " --quiet " + quoted(input) + " " + quoted(output) + " threshold=-20 " + c.argument, true);
        EXPECT_EQ(r.exitCode, 2) << c.argument << "\n" << r.out;
        // The run was made with errors merged into the output, so the message is found whichever
        // stream carries it.
        EXPECT_NE(r.out.find(std::string("parameter ") + c.id), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("'") + c.text + "'"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.accepted), std::string::npos) << r.out;
        // The first test gets its summary despite --quiet, so its absence here does show that
        // nothing was rendered.
        EXPECT_EQ(r.out.find("input_peak_db"), std::string::npos) << "rendered anyway: " << c.argument;
        EXPECT_FALSE(output.exists()) << c.argument;
        EXPECT_TRUE(onlyExpectedFiles(1)) << c.argument;
    }
}

TEST_F(RenderCli, ListShowsEveryParameterWithRangeDefaultAndChoices)
{
    const Result r = runCommand(render + " --list");
    ASSERT_EQ(r.exitCode, 0);
    juce::StringArray lines;
    lines.addLines(juce::String(r.out));
    lines.removeEmptyStrings();
    // Fatal, because the loop below indexes one line for each parameter.
    ASSERT_EQ(lines.size(), static_cast<int>(vesk::params::numParameters) + 1) << r.out; // a heading, then one per parameter
    for (size_t i = 0; i < vesk::params::numParameters; ++i)
    {
        const auto line = lines[static_cast<int>(i) + 1];
        EXPECT_EQ(line.upToFirstOccurrenceOf(" ", false, false), juce::String(vesk::params::hostOrder[i])) << "host order";
    }
    // Compares the whole first word, so "duck" does not pick up the "duckshape" line. An unknown
    // id gives an empty string, in which no piece is found.
    const auto lineOf = [&](const char* id) {
        for (const auto& line : lines)
            if (line.upToFirstOccurrenceOf(" ", false, false) == id)
                return line.toStdString();
        return std::string();
    };
    // Pieces may stand anywhere in the line, but case matters: for "duck", the choices "off, on"
    // do not satisfy the default "Off".
    const std::pair<const char*, std::vector<const char*>> expected[] = {
        { "threshold", { "Threshold", "-60..0 dB", "-18.0 dB" } },
        { "attack", { "Attack", "0.02..250 ms", "10.0 ms" } },
        { "schpf", { "Sidechain HPF", "20..500 Hz", "Off" } },
        { "mode", { "Mode", "BUS", "0 CLEAN, 1 BUS, 2 FET, 3 OPTO, 4 VARI-MU" } },
        { "oversampling", { "Quality", "High Quality", "0 Performance, 1 High Quality, 2 High Quality 4x" } },
        { "duckshape", { "Duck Shape", "SMOOTH", "0 SMOOTH, 1 FAST, 2 LATE, 3 HOLD, 4 SOFT" } },
        { "duck", { "Duck", "off, on", "Off" } },
    };
    for (const auto& entry : expected)
        for (const char* piece : entry.second)
            EXPECT_NE(lineOf(entry.first).find(piece), std::string::npos) << entry.first << " lacks '" << piece << "'";
}
