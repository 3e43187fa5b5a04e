// The offline renderer as a user runs it: its summary, its errors (bad arguments, damaged
// inputs, an OUTPUT that is an input), the files it leaves behind also when interrupted, the
// formats it reads, a null test of the latency compensation, and presets.

#include "params/FactoryPresets.h"
#include "params/ParameterIds.h"
#include "support/ShellCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Drives the built renderer as a child process and judges it from outside: by exit code, printed
// text and the files on disk. Every test starts with a fresh temporary folder holding a generated
// loop.wav, and the runs go through a shell except in the interruption test, which needs the
// process id. Summaries are parsed into key and value pairs, while audio is read back through the
// framework and compared sample for sample, or whole files byte for byte. Tests that expect a
// refusal also count the folder's entries, so a file they add themselves has to be included in
// that count.
extern char** environ;

namespace
{
using Result = vesk::testing::ShellResult;

/** Runs the command; its standard output is collected, and its errors too when asked. */
Result runCommand(const std::string& command, bool withErrors = false)
{
    // The redirection is appended to the end of the command line. Without errors, the collected
    // text is the summary alone; with them, messages and summary share one string, so a test can
    // look for a message and also for the absence of a summary.
    return vesk::testing::runShell(command + (withErrors ? " 2>&1" : " 2>/dev/null"));
}

// Single quotes keep the shell from splitting a path at spaces or expanding characters in it. The
// path must not contain a single quote itself, since that would end the quoting early.
std::string quoted(const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; }

// Splits each line at its first ": ", so "latency_samples: 4" becomes the key latency_samples with
// the value 4.0. Lines without the separator are skipped, text after the number (a unit, say) is
// ignored, and a repeated key keeps its last value. Callers fetch with at(), which throws on a
// missing key and so fails the test.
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

// Returns an empty buffer when the file cannot be read as WAV, so callers compare channel and
// sample counts before samples. It also expects 32-bit float data of whatever it reads, which
// holds the demo generator's input file to that format as well as the renderer's output.
juce::AudioBuffer<float> readWav(const juce::File& file, double* rate = nullptr)
{
    // The reader takes over the released stream, and the true argument has the stream deleted if
    // opening fails, so neither path leaks it.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;
    audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    // These are EXPECTs because a fatal assertion can only be used in a function returning void.
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    return audio;
}

/** Writes `audio` to `file` in `format` with `bits` per sample. */
void writeAs(juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    // An output stream on an existing file starts at its end, so without the deletion a second
    // write would append to the old contents.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream = file.createOutputStream();
    ASSERT_TRUE(stream != nullptr && stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), rate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    // The writer owns the stream only once it has been created. Releasing after the null check
    // lets the unique_ptr free the stream when creation fails and avoids a double delete when it
    // succeeds. The file is complete only when the writer is destroyed at the end of the function,
    // so it must not be read before the return.
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

/** The framework's reading of a WAV, AIFF or FLAC file: what the renderer's reader must match. */
juce::AudioBuffer<float> readAny(const juce::File& file)
{
    // Unlike readWav() this sets no expectation on the sample format, because the sources it reads
    // are 16 and 24-bit integer files. An unreadable file gives an empty buffer.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;
    audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    // A missing file yields an empty block, which compares unequal to the bytes saved earlier, so
    // a deleted input is noticed just like a changed one.
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

/** The first `count` bytes of `bytes`. */
juce::MemoryBlock cut(const juce::MemoryBlock& bytes, size_t count)
{
    return juce::MemoryBlock(bytes.getData(), std::min(count, bytes.getSize()));
}

/** Where the bytes of the chunk `id` start (after its id and length), or 0 when there is none. */
size_t chunkBody(const juce::MemoryBlock& bytes, const char* id)
{
    // Searches byte by byte from offset 12, past the 12-byte RIFF or FORM header, and takes the
    // first match instead of walking the chunk lengths. An id found at byte 36 gives 44: four
    // bytes of id and four of length are skipped. The smallest possible hit is 20, so 0 is free to
    // mean "not found".
    const auto* data = static_cast<const char*>(bytes.getData());
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp(data + i, id, 4) == 0)
            return i + 8;
    return 0;
}

// Gives each test its own folder with one input in it, so the tests share no files and can count
// what a run leaves behind.
class RenderCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile() only picks an unused name and creates nothing, hence the explicit
        // createDirectory().
        folder = juce::File::createTempFile("vesk-render-test");
        folder.createDirectory();
        input = folder.getChildFile("loop.wav");
        ASSERT_EQ(runCommand(demo + " " + quoted(input) + " 2 44100").exitCode, 0);
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Visible files and folders must number exactly `count`, and there must be no hidden file at
    // all. The second half is what catches an abandoned partial output, whose name starts with a
    // dot (".out.wav.partial..."). Subfolders count as one entry and are not searched.
    bool onlyExpectedFiles(int count) const { return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == count
                                                  && folder.getNumberOfChildFiles(juce::File::findFiles, ".*") == 0; }

    // Both paths come from the build and are put unquoted into shell commands, so they must not
    // contain spaces or other characters the shell interprets.
    const std::string render = VESK_RENDER_PATH;
    const std::string demo = VESK_DEMO_SIGNAL_PATH;
    juce::File folder, input;
};
} // namespace

TEST_F(RenderCli, CompressesAndReportsTheSummary)
{
    const juce::File output = folder.getChildFile("out.wav");
    // Arguments containing a space, such as an amount with its unit or a choice name of several
    // words, need their own quotes to reach the renderer as one argument.
    const Result r = runCommand(render + " --quiet " + quoted(input) + " " + quoted(output)
                                + " threshold=-30 ratio=8 'attack=250 us' mode=FET 'oversampling=High Quality 4x'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto values = summary(r.out);
    for (const char* key : { "input_peak_db", "output_peak_db", "max_gain_reduction_db", "mean_gain_reduction_db", "latency_samples" })
        EXPECT_EQ(values.count(key), 1u) << key;
    // The 4x quality reports 4 samples here; the null test below expects 3 for plain High Quality,
    // plus its look-ahead.
    EXPECT_EQ(values.at("latency_samples"), 4.0);
    // By the plain ratio, a level 24 dB over the threshold leaves only 3 dB over it at 8:1, a
    // reduction of 21 dB. The bounds of 10 and 6 dB therefore ask for clear compression without
    // fixing the exact curve.
    EXPECT_GT(values.at("max_gain_reduction_db"), 10.0);
    EXPECT_LT(values.at("output_peak_db"), values.at("input_peak_db") - 6.0);

    double rate = 0.0;
    const auto in = readWav(input);
    const auto out = readWav(output, &rate);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(out.getNumChannels(), in.getNumChannels());
    // This run does not ask for compensation, and still the latency must neither lengthen nor
    // shorten the output.
    EXPECT_EQ(out.getNumSamples(), in.getNumSamples());
    // Checks the printed peak against the file itself: getMagnitude() is the largest absolute
    // sample over all channels, so a peak of 0.5 would be about -6.02 dB.
    EXPECT_NEAR(20.0 * std::log10(out.getMagnitude(0, out.getNumSamples())), values.at("output_peak_db"), 0.2);
}

TEST_F(RenderCli, CompensatedBypassNullsAgainstTheInput)
{
    const juce::File output = folder.getChildFile("null.wav");
    // Bypassed, the signal is only delayed, so once the delay is taken out the output must equal
    // the input exactly. The delay of 135 samples is longer than a 100-sample block, which makes
    // the compensation carry over from one block to the next.
    const Result r = runCommand(render + " --compensate --block 100 " + quoted(input) + " " + quoted(output)
                                + " bypass=1 lookahead=3 'oversampling=High Quality'");
    ASSERT_EQ(r.exitCode, 0);
    // Three samples for High Quality plus the look-ahead of 3 ms: 0.003 * 44100 = 132.3, rounded
    // to 132, makes 135.
    EXPECT_EQ(summary(r.out).at("latency_samples"), 3.0 + std::round(0.003 * 44100.0));
    const auto in = readWav(input);
    const auto out = readWav(output);
    ASSERT_EQ(out.getNumSamples(), in.getNumSamples());
    // The fatal assertion stops at the first differing sample; otherwise a shift of one sample
    // would print a failure for nearly the whole file.
    for (int c = 0; c < in.getNumChannels(); ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), in.getSample(c, i)) << "channel " << c << " sample " << i;
}

TEST_F(RenderCli, ExternalKeyDucksTheInput)
{
    // The loop itself as the key, against a copy rendered 40 dB quieter as the main input.
    const juce::File quiet = folder.getChildFile("quiet.wav");
    // A ratio of 1 applies no compression, so the makeup gain alone sets the level of the copy.
    ASSERT_EQ(runCommand(render + " --quiet " + quoted(input) + " " + quoted(quiet) + " ratio=1 makeup=-12 mode=CLEAN").exitCode, 0);
    const juce::File keyed = folder.getChildFile("keyed.wav"), unkeyed = folder.getChildFile("unkeyed.wav");
    // Both runs compress the same quiet file with the same threshold and ratio. Only the source
    // the detector listens to differs, so any additional reduction comes from the key.
    const Result withKey = runCommand(render + " --key " + quoted(input) + " " + quoted(quiet) + " " + quoted(keyed) + " extkey=1 threshold=-30 ratio=10");
    const Result withoutKey = runCommand(render + " " + quoted(quiet) + " " + quoted(unkeyed) + " threshold=-30 ratio=10");
    ASSERT_EQ(withKey.exitCode, 0);
    ASSERT_EQ(withoutKey.exitCode, 0);
    // At 10:1 every decibel above the threshold costs 0.9 dB of gain. A key 12 dB louder can thus
    // add up to 10.8 dB of reduction, and 6 dB leaves room for the parts that stay below the
    // threshold.
    EXPECT_GT(summary(withKey.out).at("max_gain_reduction_db"), summary(withoutKey.out).at("max_gain_reduction_db") + 6.0);
}

TEST_F(RenderCli, FailuresGiveAMessageAndLeaveNoOutput)
{
    const juce::File output = folder.getChildFile("out.wav");
    const std::string in = quoted(input), out = quoted(output);

    // Damaged inputs, each made from a whole file of its format.
    const auto loop = readWav(input);
    // The FLAC copy has a second use: it is the intact key file in the row where OUTPUT names the
    // key.
    const juce::File aiff = folder.getChildFile("loop.aif"), flac = folder.getChildFile("loop.flac");
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    writeAs(aiffFormat, aiff, loop, 44100.0, 24);
    writeAs(flacFormat, flac, loop, 44100.0, 24);
    const juce::MemoryBlock wavBytes = bytesOf(input), aiffBytes = bytesOf(aiff), flacBytes = bytesOf(flac);
    const size_t wavData = chunkBody(wavBytes, "data"), aiffData = chunkBody(aiffBytes, "SSND");
    ASSERT_GT(wavData, 0u);
    ASSERT_GT(aiffData, 0u);
    // The header stays whole and 4096 bytes of samples follow it, while the length field, the four
    // bytes just before the chunk body, claims 4294967280. A reader has to compare the claim with
    // the file's size instead of allocating or reading by it.
    juce::MemoryBlock hugeWav = cut(wavBytes, wavData + 4096);
    const uint32_t fourGigabytes = 0xFFFFFFF0; // little-endian on the machines this runs on
    hugeWav.copyFrom(&fourGigabytes, static_cast<int>(wavData - 4), sizeof fourGigabytes);
    // The middle cuts land halfway between the start of the samples and the end of the file: with
    // a body at 44 and a size of 1044 the cut is at 544, keeping 500 of 1000 bytes. The header is
    // then valid and only the data falls short. The 30 bytes of tiny.aif are fewer than the 38
    // that a FORM header and a COMM chunk need.
    const std::pair<const char*, juce::MemoryBlock> damaged[] = {
        { "cut.wav", cut(wavBytes, (wavData + wavBytes.getSize()) / 2) },
        { "header-only.wav", cut(wavBytes, wavData) },
        { "huge.wav", hugeWav },
        { "cut.aif", cut(aiffBytes, (aiffData + aiffBytes.getSize()) / 2) },
        { "tiny.aif", cut(aiffBytes, 30) },
        { "cut.flac", cut(flacBytes, flacBytes.getSize() / 2) },
    };
    for (const auto& [name, bytes] : damaged)
        ASSERT_TRUE(folder.getChildFile(name).replaceWithData(bytes.getData(), bytes.getSize()));
    const auto file = [&](const char* name) { return quoted(folder.getChildFile(name)); };

    // Other paths to the input.
    const juce::File alias = folder.getChildFile("alias.wav"), hardLink = folder.getChildFile("hard.wav");
    // All three lead to the same file under a different path text, so comparing strings is not
    // enough. Resolving links settles the symbolic one, but a hard link has no target to resolve
    // and shows only in the identity of the file itself.
    ASSERT_TRUE(input.createSymbolicLink(alias, true));
    ASSERT_EQ(::link(input.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const std::string otherSpelling = "'" + folder.getFullPathName().toStdString() + "/./loop.wav'";
    // With six damaged files this is 11. Rows added to `damaged` are counted automatically; any
    // other file created before the loop below must be added by hand.
    const int filesBefore = 1 + 2 + static_cast<int>(std::size(damaged)) + 2; // the loop, its copies, the damaged files, the links

    // The exit code tells two kinds of failure apart: 2 for a command line that is wrong in
    // itself, including an OUTPUT that is one of the inputs, and 1 for a file or folder that
    // cannot be used.
    struct Failing
    {
        std::string arguments;
        int exitCode;
        std::string named; // the file the message names
        const char* fault;
    };
    const Failing cases[] = {
        { in + " " + out + " bogus=1", 2, "bogus", "unknown parameter" },
        { "--block zero " + in + " " + out, 2, "zero", "--block" },
        { "--tempo fast " + in + " " + out, 2, "fast", "--tempo" },
        { "--frobnicate " + in + " " + out, 2, "--frobnicate", "unknown option" },
        { file("missing.wav") + " " + out, 1, "missing.wav", "not found" },
        { quoted(folder) + " " + out, 1, folder.getFileName().toStdString(), "is a directory" },
        { in, 2, "OUTPUT", "required" },
        { "--key " + file("nokey.wav") + " " + in + " " + out, 1, "nokey.wav", "key file not found" },
        { in + " " + file("no/such/dir/out.wav"), 1, "no/such/dir", "no such folder" },
        { file("cut.wav") + " " + out, 1, "cut.wav", "truncated" },
        { file("header-only.wav") + " " + out, 1, "header-only.wav", "truncated" },
        { file("huge.wav") + " " + out, 1, "huge.wav", "truncated" },
        { file("cut.aif") + " " + out, 1, "cut.aif", "truncated" },
        { file("tiny.aif") + " " + out, 1, "tiny.aif", "truncated" },
        { file("cut.flac") + " " + out, 1, "cut.flac", "truncated" },
        { "--key " + file("cut.wav") + " " + in + " " + out + " extkey=1", 1, "cut.wav", "key file is truncated" },
        { in + " " + in, 2, "loop.wav", "OUTPUT is INPUT" },
        { in + " " + quoted(alias), 2, "alias.wav", "OUTPUT is INPUT" },
        { in + " " + quoted(hardLink), 2, "hard.wav", "OUTPUT is INPUT" },
        { in + " " + otherSpelling, 2, "./loop.wav", "OUTPUT is INPUT" },
        { "--key " + file("loop.flac") + " " + in + " " + file("loop.flac"), 2, "loop.flac", "OUTPUT is the --key file" },
    };
    for (const auto& c : cases)
    {
        const Result r = runCommand(render + " --quiet " + c.arguments, true);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.fault), std::string::npos) << c.arguments << "\n" << r.out;
        // The summary belongs to a finished render, so its absence shows that the run stopped
        // before that.
        EXPECT_EQ(r.out.find("input_peak_db"), std::string::npos) << "rendered anyway: " << c.arguments;
        EXPECT_FALSE(output.exists()) << c.arguments;
        EXPECT_TRUE(onlyExpectedFiles(filesBefore)) << c.arguments; // no partial files
        // Opening OUTPUT for writing before finding out that it is an input would already have
        // emptied the file, and the message and exit code would still look right. Only the bytes
        // show it.
        EXPECT_TRUE(bytesOf(input) == wavBytes) << "the input changed: " << c.arguments;
        EXPECT_TRUE(bytesOf(flac) == flacBytes) << "the key changed: " << c.arguments;
    }

    // A key at another sample rate is refused.
    const juce::File otherRate = folder.getChildFile("key48.wav");
    // Created after the loop on purpose, since an additional file would break the count checked
    // for each case.
    ASSERT_EQ(runCommand(demo + " " + quoted(otherRate) + " 1 48000").exitCode, 0);
    EXPECT_NE(runCommand(render + " --key " + quoted(otherRate) + " " + in + " " + out + " extkey=1").exitCode, 0);
    EXPECT_FALSE(output.exists());
}

// The reader is not the framework's: every format must come in sample for sample as the
// framework reads it, channels in their order.
TEST_F(RenderCli, EveryFormatIsReadSampleForSample)
{
    const auto loop = readWav(input);
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    struct Format
    {
        juce::AudioFormat* format;
        const char* name;
        int bits;
        bool lengthLeftOut = false; // FLAC: a stream whose header does not count its frames
    };
    // The last two rows differ in more than name: the second FLAC file is written with 24 bits and
    // then has its frame count erased.
    const Format formats[] = {
        { &wavFormat, "loop16.wav", 16 },
        { &aiffFormat, "loop.aif", 24 },
        { &flacFormat, "loop.flac", 16 },
        { &flacFormat, "unknown-length.flac", 24, true },
    };
    for (const auto& f : formats)
    {
        const juce::File source = folder.getChildFile(f.name), output = folder.getChildFile("null.wav");
        writeAs(*f.format, source, loop, 44100.0, f.bits);
        // Read before the header is altered, so the reference has the true length whatever the
        // framework makes of a FLAC file without a frame count.
        const auto in = readAny(source);
        if (f.lengthLeftOut)
        {
            // The 36-bit total ends STREAMINFO's packed rate, channels and sample size, at bytes 21..25.
            juce::MemoryBlock bytes = bytesOf(source);
            // Four of the 36 bits are the low half of byte 21, the other 32 are bytes 22 to 25.
            // The mask keeps the upper half of byte 21, which still belongs to the sample size;
            // clearing it would change the format. A total of zero is how FLAC says the length is
            // unknown.
            auto* data = static_cast<uint8_t*>(bytes.getData());
            data[21] &= 0xF0;
            std::fill(data + 22, data + 26, uint8_t { 0 });
            ASSERT_TRUE(source.replaceWithData(bytes.getData(), bytes.getSize()));
        }
        // Compensated bypass copies the input, so whatever differs in the output comes from
        // reading the source. Integers of 16 and 24 bits fit a float exactly, which allows
        // comparing for equality.
        const Result r = runCommand(render + " --quiet --compensate " + quoted(source) + " " + quoted(output) + " bypass=1", true);
        ASSERT_EQ(r.exitCode, 0) << f.name << "\n" << r.out;
        const auto out = readWav(output);
        ASSERT_EQ(out.getNumChannels(), in.getNumChannels()) << f.name;
        ASSERT_EQ(out.getNumSamples(), in.getNumSamples()) << f.name;
        for (int c = 0; c < in.getNumChannels(); ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ(out.getSample(c, i), in.getSample(c, i)) << f.name << " channel " << c << " sample " << i;
    }
}

// A signal while the output is written (the render writes as it goes) removes the partial file
// and ends the run as a shell reports a signal.
TEST_F(RenderCli, AnInterruptedWriteLeavesNoFile)
{
    const juce::File longInput = folder.getChildFile("long.wav"), output = folder.getChildFile("out.wav");
    // The long input keeps the render busy while the loop below finds the partial file and sends
    // the signal.
    ASSERT_EQ(runCommand(demo + " " + quoted(longInput) + " 120 44100").exitCode, 0);
    const juce::File log = folder.getChildFile("render.log");
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
    {
        // Spawned directly, because the signal must go to the renderer and not to a shell around
        // it. The same reason makes the paths plain strings here: without a shell, quotes would
        // become part of the name.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must follow the opening of the log: the actions run in order, and this one copies
        // whatever standard output is at that moment. The log is truncated on each pass, so a
        // message from an earlier signal cannot satisfy the check.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::string arguments[] = { render, "--quiet", longInput.getFullPathName().toStdString(), output.getFullPathName().toStdString() };
        // The pointers refer into `arguments`, which has to live until the spawn call returns, and
        // the list must end with a null pointer.
        char* argv[] = { arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(), nullptr };
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, render.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Waits for the partial file to hold some of the output.
        bool writing = false;
        // The limit of 20 seconds keeps a renderer that never starts writing from hanging the
        // test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (! writing && std::chrono::steady_clock::now() < deadline)
        {
            for (const auto& partial : folder.findChildFiles(juce::File::findFiles, false, ".out.wav.partial*"))
                writing = writing || partial.getSize() > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Not fatal on purpose: returning here would leave the child running and never waited for,
        // while the folder is deleted under it.
        EXPECT_TRUE(writing) << "never saw the partial file";
        ::kill(pid, signal);
        int status = 0;
        // Waiting comes before all checks of the log and the folder, since the child may still be
        // cleaning up until it has ended.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A process killed by the signal's default action does not count as exited. Passing here
        // means that the renderer handled the signal and left by itself, with 143 for SIGTERM (128
        // + 15), 130 for SIGINT and 129 for SIGHUP.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, signal " << signal;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_NE(log.loadFileAsString().indexOf("interrupted"), -1) << log.loadFileAsString();
        EXPECT_FALSE(output.exists()) << signal;
        EXPECT_TRUE(onlyExpectedFiles(3)) << signal; // the two inputs and the log, no partial file
    }
}

// A number beyond the range is limited to its end, as in a host, but a script's author sees no
// control stop: the run warns, naming the id, the text and the value used, and renders with that
// value, exactly as if it had been typed.
TEST_F(RenderCli, ANumberBeyondTheRangeWarnsAndRendersWithTheLimit)
{
    struct Limited
    {
        const char* argument;
        const char* warning; // what the warning says
        const char* limit;   // the argument that names the value used
    };
    // Units are converted before the range applies: 900000 us are 900 ms, above 250, and 3 s are
    // 3000 ms, above 2500. The text 1e999 is too large for a double and must still end at the
    // upper limit. The warning quotes the text as typed, not the converted number.
    const Limited cases[] = {
        { "threshold=-500", "threshold: '-500' is outside -60..0 dB, using -60 dB", "threshold=-60" },
        { "'attack=900000 us'", "attack: '900000 us' is outside 0.02..250 ms, using 250 ms", "attack=250" },
        { "'release=3 s'", "release: '3 s' is outside 5..2500 ms, using 2500 ms", "release=2500" },
        { "ratio=.5", "ratio: '.5' is outside 1..100:1, using 1:1", "ratio=1" },
        { "lookahead=1e999", "lookahead: '1e999' is outside 0..20 ms, using 20 ms", "lookahead=20" },
    };
    const juce::File limited = folder.getChildFile("limited.wav"), typed = folder.getChildFile("typed.wav");
    for (const auto& c : cases)
    {
        const Result warned = runCommand(render + " --quiet " + quoted(input) + " " + quoted(limited) + " " + c.argument, true);
        // A limited value is a warning and not an error, so the run still succeeds and prints its
        // summary.
        ASSERT_EQ(warned.exitCode, 0) << c.argument << "\n" << warned.out;
        EXPECT_NE(warned.out.find(std::string("warning: parameter ") + c.warning), std::string::npos) << warned.out;
        EXPECT_NE(warned.out.find("input_peak_db"), std::string::npos) << warned.out;

        const Result plain = runCommand(render + " --quiet " + quoted(input) + " " + quoted(typed) + " " + c.limit, true);
        ASSERT_EQ(plain.exitCode, 0) << c.limit;
        // The limits themselves belong to the range, so typing one exactly must stay silent.
        EXPECT_EQ(plain.out.find("warning"), std::string::npos) << "a value at the limit is no warning: " << plain.out;
        EXPECT_TRUE(limited.hasIdenticalContentTo(typed)) << c.argument << " rendered otherwise than " << c.limit;
    }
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
    // The out-of-range indices are each the first or a later number past the list: duckshape ends
    // at 4 and monitor at 2. They are refused, whereas a number beyond a continuous range is
    // limited with a warning, as in the test above.
    const Mistyped cases[] = {
        { "ratio=abc", "ratio", "abc", "a number from 1 to 100" },           // numeric, no leading number
        { "'release=1 min'", "release", "1 min", "followed by ms" },           // a unit the parser would ignore
        { "mode=FAST", "mode", "FAST", "CLEAN, BUS, FET, OPTO, VARI-MU" },    // not a name of this choice
        { "duckshape=9", "duckshape", "9", "an index 0..4" },                 // not a named index
        { "bypass=maybe", "bypass", "maybe", "on or off" },                   // not a switch word
        { "'oversampling=best'", "oversampling", "best", "High Quality 4x" },
        { "'link=half'", "link", "half", "a number from 0 to 100" },
        { "stereo=MS", "stereo", "MS", "L/R, M/S (any case)" },
        { "monitor=3", "monitor", "3", "Normal, Key, Delta" },            // past the named indices
        { "'sclpf=2 kHz'", "sclpf", "2 kHz", "followed by Hz, or Off" },     // only plain Hz
    };
    for (const auto& c : cases)
    {
        // The mistyped text comes after a valid one: nothing is half-applied or written.
        const Result r = runCommand(render + " --quiet " + quoted(input) + " " + quoted(output) + " threshold=-20 " + c.argument, true);
        EXPECT_EQ(r.exitCode, 2) << c.argument << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string("parameter ") + c.id), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("'") + c.text + "'"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.accepted), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("input_peak_db"), std::string::npos) << "rendered anyway: " << c.argument;
        EXPECT_FALSE(output.exists()) << c.argument;
        // The one file is loop.wav.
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
    // Fatal, because the loop below pairs line i + 1 with parameter i and would report misleading
    // mismatches if the counts differed.
    ASSERT_EQ(lines.size(), static_cast<int>(vesk::params::numParameters) + 1) << r.out; // a heading, then one per parameter
    for (size_t i = 0; i < vesk::params::numParameters; ++i)
    {
        const auto line = lines[static_cast<int>(i) + 1];
        EXPECT_EQ(line.upToFirstOccurrenceOf(" ", false, false), juce::String(vesk::params::hostOrder[i])) << "host order";
    }
    // Compares the whole first word, so "duck" does not pick up the line of "duckshape". An id
    // that is not listed gives an empty string, and then every expected piece is reported as
    // lacking.
    const auto lineOf = [&](const char* id) {
        for (const auto& line : lines)
            if (line.upToFirstOccurrenceOf(" ", false, false) == id)
                return line.toStdString();
        return std::string();
    };
    const std::pair<const char*, std::vector<const char*>> expected[] = {
        { "threshold", { "Threshold", "-60..0 dB", "-18.0 dB" } },
        { "attack", { "Attack", "0.02..250 ms", "10.0 ms" } },
        { "schpf", { "Sidechain HPF", "20..500 Hz", "Off" } },
        { "mode", { "Mode", "BUS", "0 CLEAN, 1 BUS, 2 FET, 3 OPTO, 4 VARI-MU" } },
        { "oversampling", { "Quality", "High Quality", "0 Performance, 1 High Quality, 2 High Quality 4x" } },
        { "duckshape", { "Duck Shape", "SMOOTH", "0 SMOOTH, 1 FAST, 2 LATE, 3 HOLD, 4 SOFT" } },
        { "duck", { "Duck", "off, on", "Off" } },
        { "link", { "Stereo Link", "0..100 %", "100%" } },
        { "stereo", { "Stereo Mode", "L/R", "0 L/R, 1 M/S" } },
        { "monitor", { "Monitor", "Normal", "0 Normal, 1 Key, 2 Delta" } },
        { "sclpf", { "SC LPF", "1000..20000 Hz", "Off" } },
    };
    for (const auto& entry : expected)
        for (const char* piece : entry.second)
            EXPECT_NE(lineOf(entry.first).find(piece), std::string::npos) << entry.first << " lacks '" << piece << "'";
}

/** A preset's parameters as the id=text arguments a user would type. */
std::string typedArguments(const vesk::params::FactoryPreset& preset)
{
    // texts[i] must belong to hostOrder[i], so a preset's texts are kept in host order. All
    // parameters are written out, leaving none to its default, and each pair is quoted because a
    // text may contain spaces.
    std::string arguments;
    for (size_t i = 0; i < vesk::params::numParameters; ++i)
        arguments += std::string(" '") + vesk::params::hostOrder[i] + "=" + preset.texts[i] + "'";
    return arguments;
}

// A preset is the parameters it lists: chosen by name (factory or user), by file, or typed out
// as id=text, the render is the same to the bit; id=text after it changes single parameters.
TEST_F(RenderCli, PresetsRenderAsTheirParametersTyped)
{
    const juce::File presets = folder.getChildFile("data").getChildFile("Pelorin").getChildFile("Vesk Compressor").getChildFile("Presets");
    ASSERT_TRUE(presets.createDirectory());
    // Lists just two parameters. The cases below compare it with typing mode=FET and threshold=-36
    // alone, so whatever a preset leaves out must render as the default; mode is stored by its
    // index, 2 for FET.
    const juce::File userPreset = presets.getChildFile("Low Fet.vesk-preset");
    ASSERT_TRUE(userPreset.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE stateVersion=\"4\">\n"
                                           "  <PARAM id=\"mode\" value=\"2.0\"/>\n  <PARAM id=\"threshold\" value=\"-36.0\"/>\n</STATE>\n"));
    // Set in front of the command, the variable applies to that run only. It points the renderer
    // at the preset folder made here, so presets of the user running the tests play no part.
    const std::string environment = "XDG_DATA_HOME=" + quoted(folder.getChildFile("data")) + " ";

    struct Same
    {
        std::string name;
        std::string first, second; // arguments after INPUT and OUTPUT, options first
    };
    std::vector<Same> cases;
    // Keyed and with a transport, so the keyed preset and the ducks do their work.
    const std::string options = " --key " + quoted(input) + " --tempo 124";
    for (const auto& preset : vesk::params::factoryPresets)
        cases.push_back({ preset.name, options + " --preset '" + preset.name + "'", options + typedArguments(preset) });
    cases.push_back({ "Default", " --preset Default", "" });
    const auto& glue = vesk::params::factoryPresets.front();
    // The typed side names threshold and mix twice, first from the preset and then again, so this
    // also relies on the later argument winning.
    cases.push_back({ "a preset and a parameter after it", " --preset '" + std::string(glue.name) + "' threshold=-33 mix=50",
                      typedArguments(glue) + " threshold=-33 mix=50" });
    cases.push_back({ "a user preset by name", " --preset 'Low Fet'", " mode=FET threshold=-36" });
    cases.push_back({ "a preset file", " --preset " + quoted(userPreset) + " ratio=6", " mode=FET threshold=-36 ratio=6" });

    const juce::File first = folder.getChildFile("first.wav"), second = folder.getChildFile("second.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Result a = runCommand(environment + render + " --quiet " + quoted(input) + " " + quoted(first) + c.first, true);
        const Result b = runCommand(environment + render + " --quiet " + quoted(input) + " " + quoted(second) + c.second, true);
        ASSERT_EQ(a.exitCode, 0) << a.out;
        ASSERT_EQ(b.exitCode, 0) << b.out;
        // Compares the complete files, headers included, not just the samples.
        EXPECT_TRUE(first.hasIdenticalContentTo(second));
    }
    // The comparison means something: presets render differently from each other.
    runCommand(render + " --quiet " + quoted(input) + " " + quoted(first) + " --preset 'Parallel Smash'");
    // If presets and typed parameters were both ignored, every pair above would match as well; two
    // presets that must differ rule that out.
    runCommand(render + " --quiet " + quoted(input) + " " + quoted(second) + " --preset 'Vocal Leveller'");
    EXPECT_FALSE(first.hasIdenticalContentTo(second));

    const Result list = runCommand(environment + render + " --list-presets");
    ASSERT_EQ(list.exitCode, 0);
    // The two leading spaces and the line end pin the entire line, so a longer name that merely
    // starts the same does not pass.
    EXPECT_NE(list.out.find("  Default\n"), std::string::npos) << list.out;
    for (const auto& preset : vesk::params::factoryPresets)
        EXPECT_NE(list.out.find(std::string("  ") + preset.name + "\n"), std::string::npos) << preset.name << "\n" << list.out;
    EXPECT_NE(list.out.find("  Low Fet\n"), std::string::npos) << list.out;
}

TEST_F(RenderCli, AnUnknownOrDamagedPresetFailsWithAMessageAndNoOutput)
{
    const juce::File output = folder.getChildFile("out.wav");
    const juce::File damaged = folder.getChildFile("damaged.vesk-preset"), foreign = folder.getChildFile("head.wav");
    // The STATE element is never closed, so the text looks like a preset at first but is not
    // well-formed.
    ASSERT_TRUE(damaged.replaceWithText("<STATE stateVersion=\"4\"><PARAM id=\"mode\" value=\"2\"/>"));
    const auto wav = bytesOf(input);
    // At 64 bytes this is small enough to be a preset and is refused for its content, whereas the
    // whole loop.wav in the last row is refused for its size.
    ASSERT_TRUE(foreign.replaceWithData(wav.getData(), 64));
    struct Failing
    {
        std::string preset;
        int exitCode;
        std::vector<std::string> said;
    };
    // The message for an unknown name must also list what could have been chosen: Default and
    // every factory preset.
    std::vector<std::string> names { "unknown preset 'Drum Glue'", "Default" };
    for (const auto& preset : vesk::params::factoryPresets)
        names.emplace_back(preset.name);
    // An unknown name is a mistake on the command line and gives 2; a file that exists but holds
    // no usable preset gives 1.
    const Failing cases[] = {
        { "'Drum Glue'", 2, names },
        { quoted(damaged), 1, { "damaged.vesk-preset", "not XML of the form the plug-in writes" } },
        { quoted(foreign), 1, { "head.wav", "not XML of the form the plug-in writes" } },
        { quoted(input), 1, { "loop.wav", "more than any preset" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preset);
        const Result r = runCommand(render + " --quiet --preset " + c.preset + " " + quoted(input) + " " + quoted(output), true);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        for (const auto& piece : c.said)
            EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
        EXPECT_EQ(r.out.find("input_peak_db"), std::string::npos) << r.out;
        EXPECT_FALSE(output.exists());
        // The three are loop.wav, the damaged preset and head.wav.
        EXPECT_TRUE(onlyExpectedFiles(3));
    }
}
