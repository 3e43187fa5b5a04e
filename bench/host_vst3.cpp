// The plug-in as a host sees it: the built VST3 bundle loaded through the framework's VST3
// hosting, stereo at 48 kHz in 512-sample blocks, with one parameter (the threshold) automated
// every block, on the same programme material and settings as vesk_bench_engine_dynamics. The
// difference between the two figures is the wrapper's per-block cost (parameter changes, bus
// mapping, the processor's settings conversion and meter folding).
//
// Counters: "rt" is the real-time factor (seconds of audio per second of CPU time).

#include "support/Vst3Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchProgramme.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using vesk::bench::modesAndFactors;
using vesk::bench::programme;

/** The framework and the scan of the bundle, once per process. */
struct Host
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;

    Host() { format.findAllTypesForFile(types, vesk::test::bundle().getFullPathName()); }

    static Host& get()
    {
        static Host host;
        return host;
    }
};

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

bool setFromText(juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    auto* parameter = parameterNamed(instance, name);
    if (parameter == nullptr)
        return false;
    parameter->setValue(parameter->getValueForText(text));
    return true;
}

void hostedPlugin(benchmark::State& state)
{
    static const char* const modes[] = { "CLEAN", "BUS", "FET", "OPTO", "VARI-MU" };
    const int mode = static_cast<int>(state.range(0));
    const int factor = static_cast<int>(state.range(1));
    const char* quality = factor == 1 ? "Performance" : (factor == 2 ? "High Quality" : "High Quality 4x");

    Host& host = Host::get();
    if (host.types.size() != 1)
    {
        state.SkipWithError("the plug-in bundle was not found or did not scan");
        return;
    }
    juce::String error;
    auto instance = host.format.createInstanceFromDescription(*host.types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError(error.toRawUTF8());
        return;
    }

    const bool set = setFromText(*instance, "Mode", modes[mode]) && setFromText(*instance, "Quality", quality)
                  && setFromText(*instance, "Threshold", "-24") && setFromText(*instance, "Ratio", "6")
                  && setFromText(*instance, "Attack", "5") && setFromText(*instance, "Release", "100")
                  && setFromText(*instance, "Colour", "60");
    auto* threshold = parameterNamed(*instance, "Threshold");
    if (! set || threshold == nullptr)
    {
        state.SkipWithError("a parameter is missing");
        return;
    }

    instance->prepareToPlay(sampleRate, blockSize);
    const int numChannels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    juce::MidiBuffer midi;
    const std::vector<float> source[2] = { programme(0), programme(1) };
    const size_t length = source[0].size();
    size_t position = 0;
    const auto nextBlock = [&] {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, source[c].data() + position, blockSize);
        position += blockSize;
        if (position + blockSize > length)
            position = 0;
    };

    // The parameter changes reach the processor with the first block; its timer then publishes
    // the quality to the engine.
    for (int i = 0; i < 4; ++i)
    {
        nextBlock();
        instance->processBlock(buffer, midi);
    }
    vesk::test::pumpMessagesUntil(300.0, [] { return false; });

    const float base = threshold->getValue();
    int64_t frames = 0;
    int block = 0;
    for (auto _ : state)
    {
        nextBlock();
        // One automated parameter per block: a small threshold wobble around -24 dB.
        threshold->setValue(base + 0.002f * static_cast<float>(block++ % 8));
        instance->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        frames += blockSize;
    }
    instance->releaseResources();

    vesk::bench::reportRealTime(state, frames, sampleRate);
}

} // namespace

BENCHMARK(hostedPlugin)->Apply(modesAndFactors);
