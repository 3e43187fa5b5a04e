// vesk-render: runs an audio file through the compressor engine offline.
//
//   vesk-render [options] INPUT OUTPUT [id=text ...]
//   vesk-render --list
//   vesk-render --list-presets
//
// Parameters are set by their ids with the same texts a host accepts (threshold=-24,
// attack="250 us", mode=FET, oversampling="High Quality 4x"), read strictly: a text the
// parameter would not read as meant fails the run before anything is written, and a number
// beyond the range is held at its end with a warning. A damaged input, or an OUTPUT that is one
// of the inputs, fails the run too. The output is a 32-bit float WAV with the input's rate and
// channel count, written as the render goes. --preset starts from a factory preset, a user
// preset or a preset file, applied as the plug-in applies it; id=text arguments then change
// single parameters of it.

#include "AudioInput.h"
#include "CommandLine.h"
#include "RenderSession.h"

#include "engine/DynamicsEngine.h"
#include "params/TypedTexts.h"
#include "processor/PresetFiles.h"
#include "processor/Programs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using vesk::tools::Failure;
using vesk::tools::parseInteger;
using vesk::tools::parseNumber;

constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 1 << 16;
constexpr double progressMinSeconds = 5.0;
constexpr float silenceDb = -100.0f;

struct Options
{
    juce::String input, output, keyFile;
    int blockSize = defaultBlockSize;
    std::optional<double> tempoBpm;
    bool compensate = false;
    bool quiet = false;
    bool list = false;
    bool listPresets = false;
    std::optional<juce::String> preset; // a factory or user preset's name, or a preset file
    vesk::tools::ParameterTexts parameters;
};

void printUsage(std::ostream& out)
{
    out << "usage: vesk-render [options] INPUT OUTPUT [id=text ...]\n"
           "       vesk-render --list   (every parameter: id, name, range, default, choices)\n"
           "       vesk-render --list-presets   (the factory and user presets)\n"
           "  INPUT            WAV, AIFF or FLAC, mono or stereo\n"
           "  OUTPUT           written as 32-bit float WAV, same rate and channels\n"
           "  id=text          a parameter by id, with the text a host accepts\n"
           "options:\n"
           "  --preset NAME    start from a factory or user preset, or a preset file; id=text\n"
           "                   arguments then change single parameters of it\n"
           "  --key FILE       external key signal (used with extkey=1)\n"
           "  --block N        block size (default 512)\n"
           "  --tempo BPM      run the duck against a playing transport from bar 1, 4/4\n"
           "  --compensate     remove the plug-in latency so OUTPUT lines up with INPUT\n"
           "  --quiet          no progress bar\n";
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    vesk::tools::ArgumentWalker arguments(argc, argv, printUsage);
    while (arguments.next())
    {
        const std::string& arg = arguments.argument();
        if (arg == "--key")
            options.keyFile = juce::String(arguments.value("--key"));
        else if (arg == "--preset")
            options.preset = juce::String::fromUTF8(arguments.value("--preset").c_str());
        else if (arg == "--block")
        {
            const std::string text = arguments.value("--block");
            if (! parseInteger(text, options.blockSize) || options.blockSize < 1 || options.blockSize > maxBlockSize)
                throw Failure { "--block expects a whole number from 1 to " + std::to_string(maxBlockSize) + ", got '" + text + "'", 2 };
        }
        else if (arg == "--tempo")
        {
            const std::string text = arguments.value("--tempo");
            double bpm = 0.0;
            if (! parseNumber(text, bpm) || bpm < 10.0 || bpm > 1000.0)
                throw Failure { "--tempo expects a tempo from 10 to 1000 BPM, got '" + text + "'", 2 };
            options.tempoBpm = bpm;
        }
        else if (arg == "--compensate")
            options.compensate = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arguments.isOption())
            arguments.refuseOption();
        else if (positional.size() < 2)
            positional.push_back(arg);
        else
            vesk::tools::addParameterArgument(arg, "after INPUT and OUTPUT", options.parameters);
    }
    if (options.list || options.listPresets)
        return options;
    if (positional.size() < 2)
        throw Failure { "INPUT and OUTPUT are required (see --help)", 2 };
    options.input = juce::String::fromUTF8(positional[0].c_str());
    options.output = juce::String::fromUTF8(positional[1].c_str());
    return options;
}

/** A 32-bit float WAV writer on `file`, or none when the file cannot be created. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter(const juce::File& file, double sampleRate, int numChannels)
{
    std::unique_ptr<juce::FileOutputStream> stream = file.createOutputStream();
    if (stream == nullptr || ! stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(numChannels), 32, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}

float toDb(float magnitude) { return 20.0f * std::log10(std::max(magnitude, 1.0e-5f)); }

class ProgressBar
{
public:
    ProgressBar(bool show, int64_t length) : enabled(show), total(std::max<int64_t>(1, length)) {}

    void update(int64_t done)
    {
        if (! enabled)
            return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), ' ').c_str(), percent);
        std::fflush(stderr);
    }

    void finish()
    {
        if (enabled)
            std::fprintf(stderr, "\n");
    }

private:
    bool enabled;
    int64_t total;
    int lastPercent = -1;
};

/** One line per parameter in host order: id, name, range with unit, default text and, for
    steps, the named choices with their indices. */
void printParameterList(vesk::tools::ParameterHost& host)
{
    std::printf("%-13s %-19s %-22s %-16s %s\n", "id", "name", "range", "default", "choices");
    for (auto* processorParameter : host.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processorParameter);
        if (parameter == nullptr)
            continue;
        const auto& range = parameter->getNormalisableRange();
        const auto names = vesk::params::stepNames(parameter->paramID);
        juce::String span;
        juce::String choices;
        if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
        {
            span = "off, on";
            choices = "off, on";
        }
        else if (! names.isEmpty())
        {
            span = "steps " + juce::String(range.start) + ".." + juce::String(range.end);
            for (int i = 0; i < names.size(); ++i)
                choices << (i > 0 ? ", " : "") << i << " " << names[i];
        }
        else
        {
            span = juce::String(range.start) + ".." + vesk::tools::valueWithUnit(range.end, parameter->paramID);
        }
        const auto defaultText = parameter->getText(parameter->getDefaultValue(), 0);
        std::printf("%-13s %-19s %-22s %-16s %s\n", parameter->paramID.toRawUTF8(), parameter->getName(64).toRawUTF8(),
                    span.toRawUTF8(), defaultText.toRawUTF8(), choices.toRawUTF8());
    }
}

juce::String factoryPresetNames()
{
    juce::StringArray names;
    for (int program = 0; program < vesk::programs::count(); ++program)
        names.add(vesk::programs::name(program));
    return names.joinIntoString(", ");
}

/** The factory presets, then the user presets (or why there are none). */
void printPresetList()
{
    std::printf("factory presets:\n");
    for (int program = 0; program < vesk::programs::count(); ++program)
        std::printf("  %s\n", vesk::programs::name(program).toRawUTF8());
    const auto folder = vesk::presets::userPresetFolder();
    const auto list = vesk::presets::listUserPresets(folder);
    std::printf("user presets in %s:\n", folder.getFullPathName().toRawUTF8());
    if (list.message.isNotEmpty())
        std::printf("  (%s)\n", list.message.toRawUTF8());
    for (const auto& preset : list.presets)
        std::printf("  %s\n", preset.name.toRawUTF8());
}

/** Sets every parameter from the preset: a factory preset's name, a user preset's name or a
    preset file's path, in that order. The setting is applied as the plug-in applies a preset. */
void applyPreset(vesk::tools::ParameterHost& host, const juce::String& preset)
{
    vesk::Setting setting;
    const int program = vesk::programs::find(preset);
    if (program >= 0)
    {
        setting = vesk::programs::makeSetting(host, program);
    }
    else
    {
        const auto safeName = vesk::presets::safeFileName(preset);
        const auto userPreset = vesk::presets::userPresetFolder().getChildFile(safeName + vesk::presets::fileExtension);
        const auto file = safeName == preset && userPreset.existsAsFile() ? userPreset
                                                                          : juce::File::getCurrentWorkingDirectory().getChildFile(preset);
        if (! file.exists())
            throw Failure { "unknown preset '" + preset.toStdString() + "': not a factory preset (" + factoryPresetNames().toStdString()
                                + "), a user preset (vesk-render --list-presets) or a file",
                            2 };
        const auto outcome = vesk::presets::readPreset(host, file, setting);
        if (! outcome.done)
            throw Failure { outcome.message.toStdString() };
    }
    vesk::applySetting(host, setting, false);
}

/** Sets the parameters from their texts, refusing an unknown id or a mistyped text and warning
    about a number the range limits. */
void setParameters(vesk::tools::ParameterHost& host, const Options& options)
{
    for (const auto& [id, text] : options.parameters)
    {
        const auto outcome = vesk::tools::setParameterFromTypedText(host.state(), id, text);
        if (outcome.error.isNotEmpty())
            throw Failure { outcome.error.toStdString(), 2 };
        if (outcome.warning.isNotEmpty())
            std::fprintf(stderr, "vesk-render: warning: %s\n", outcome.warning.toRawUTF8());
    }
}

/** What the summary reports, gathered block by block. */
struct Summary
{
    float inputPeak = 0.0f, outputPeak = 0.0f;
    double maxReduction = 0.0, reductionSum = 0.0;
    int64_t blocksWithSignal = 0;
};

/** Runs the input through the engine block by block and hands each block's share of the output
    to `writer` as it comes, so the output is never held whole and the file grows while the
    render goes. With compensation the input is followed by `offset` samples of silence and the
    first `offset` output samples are dropped. False when a write fails. */
bool render(vesk::DynamicsEngine& engine, const Options& options, const vesk::tools::AudioInput& input,
            const vesk::tools::AudioInput* key, int offset, juce::AudioFormatWriter& writer, Summary& summary)
{
    const int numChannels = input.buffer.getNumChannels();
    const int inputLength = input.buffer.getNumSamples();
    const int64_t renderLength = static_cast<int64_t>(inputLength) + offset;
    juce::AudioBuffer<float> block(numChannels, options.blockSize);
    juce::AudioBuffer<float> keyBlock(key != nullptr ? key->buffer.getNumChannels() : 1, options.blockSize);
    ProgressBar progress(! options.quiet && isatty(fileno(stderr)) && inputLength > progressMinSeconds * input.sampleRate,
                         renderLength);

    for (int64_t start = 0; start < renderLength; start += options.blockSize)
    {
        const int length = static_cast<int>(std::min<int64_t>(options.blockSize, renderLength - start));
        const int s0 = static_cast<int>(start);
        block.clear();
        for (int c = 0; c < numChannels; ++c)
        {
            const int available = std::clamp(inputLength - s0, 0, length);
            if (available > 0)
                block.copyFrom(c, 0, input.buffer, c, s0, available);
        }
        const float* const* keyPointers = nullptr;
        int numKeyChannels = 0;
        if (key != nullptr)
        {
            keyBlock.clear();
            const int keyLength = key->buffer.getNumSamples();
            const int available = std::clamp(keyLength - s0, 0, length);
            for (int c = 0; c < keyBlock.getNumChannels() && available > 0; ++c)
                keyBlock.copyFrom(c, 0, key->buffer, c, s0, available);
            keyPointers = keyBlock.getArrayOfReadPointers();
            numKeyChannels = keyBlock.getNumChannels();
        }
        if (options.tempoBpm)
        {
            const double bpm = *options.tempoBpm;
            const double ppq = static_cast<double>(start) / input.sampleRate * bpm / 60.0;
            engine.transport.isPlaying = 1;
            engine.transport.hasPpqPosition = 1;
            engine.transport.ppqPosition = ppq;
            engine.transport.hasBarStart = 1;
            engine.transport.barStartPpq = std::floor(ppq / 4.0) * 4.0;
            engine.transport.bpm = bpm;
            engine.transport.quarterNotesPerBar = 4.0;
            engine.transport.valid = 1;
        }

        const vesk::BlockMeters meters = engine.processBlock(block.getArrayOfWritePointers(), numChannels, length,
                                                             keyPointers, numKeyChannels);

        // The samples of this block that land inside the output: start + i - offset in
        // 0 .. inputLength.
        const int first = static_cast<int>(std::clamp<int64_t>(offset - start, 0, length));
        const int end = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(inputLength) + offset - start, first, length));
        for (int c = 0; c < numChannels; ++c)
            for (int i = first; i < end; ++i)
                summary.outputPeak = std::max(summary.outputPeak, std::abs(block.getSample(c, i)));
        if (end > first && ! writer.writeFromAudioSampleBuffer(block, first, end - first))
            return false;

        if (s0 < inputLength)
        {
            const int available = std::min(length, inputLength - s0);
            for (int c = 0; c < numChannels; ++c)
                summary.inputPeak = std::max(summary.inputPeak, input.buffer.getMagnitude(c, s0, available));
        }
        summary.maxReduction = std::max(summary.maxReduction, static_cast<double>(meters.gainReductionDb));
        if (meters.inputPeakDb > silenceDb)
        {
            summary.reductionSum += meters.gainReductionDb;
            ++summary.blocksWithSignal;
        }
        progress.update(start + length);
    }
    progress.finish();
    return true;
}

/** Refuses an OUTPUT that is one of the files the render reads: the rename at the end would
    replace it, by any path that reaches it. */
void refuseOverwritingAnInput(const Options& options)
{
    const std::pair<const juce::String*, const char*> inputs[] = { { &options.input, "INPUT" }, { &options.keyFile, "the --key file" } };
    for (const auto& [path, role] : inputs)
        if (path->isNotEmpty() && vesk::tools::isSameFile(options.output.toStdString(), path->toStdString()))
            throw Failure { "OUTPUT is " + std::string(role) + " (it would be overwritten): " + options.output.toStdString(), 2 };
}

int run(int argc, char** argv)
{
    const Options options = parseArguments(argc, argv);

    juce::ScopedJuceInitialiser_GUI framework;
    vesk::tools::ParameterHost host;
    if (options.list)
    {
        printParameterList(host);
        return 0;
    }
    if (options.listPresets)
    {
        printPresetList();
        return 0;
    }
    if (options.preset)
        applyPreset(host, *options.preset);
    setParameters(host, options);
    refuseOverwritingAnInput(options);

    const vesk::tools::AudioInput input = vesk::tools::readAudioInput(options.input.toStdString(), "input");
    std::optional<vesk::tools::AudioInput> key;
    if (options.keyFile.isNotEmpty())
    {
        key = vesk::tools::readAudioInput(options.keyFile.toStdString(), "key");
        if (key->sampleRate != input.sampleRate)
            throw Failure { "key sample rate " + std::to_string(key->sampleRate) + " Hz differs from input "
                            + std::to_string(input.sampleRate) + " Hz" };
    }

    vesk::EngineSettings settings = host.makeSettings();
    if (! key)
        settings.externalKey = false;

    vesk::DynamicsEngine engine;
    engine.setSettings(settings);
    engine.prepare(input.sampleRate);
    const int latency = engine.latencySamples();

    Summary summary;
    vesk::tools::writeOutputFile(options.output, ".wav", [&](const juce::File& file) {
        std::unique_ptr<juce::AudioFormatWriter> writer = createWavWriter(file, input.sampleRate, input.buffer.getNumChannels());
        if (writer == nullptr)
            return false;
        const bool written = render(engine, options, input, key ? &*key : nullptr, options.compensate ? latency : 0, *writer, summary);
        writer.reset(); // flushes and closes
        return written;
    });

    std::printf("input_peak_db: %.2f\n", static_cast<double>(toDb(summary.inputPeak)));
    std::printf("output_peak_db: %.2f\n", static_cast<double>(toDb(summary.outputPeak)));
    std::printf("max_gain_reduction_db: %.2f\n", summary.maxReduction);
    std::printf("mean_gain_reduction_db: %.2f\n",
                summary.blocksWithSignal > 0 ? summary.reductionSum / static_cast<double>(summary.blocksWithSignal) : 0.0);
    std::printf("latency_samples: %d\n", latency);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    return vesk::tools::runTool("vesk-render", [&] { return run(argc, argv); });
}
