// A long automation soak of the built VST3 bundle, loaded through the framework's VST3 hosting
// as a DAW would load it (nothing of the plug-in is linked in). Audio runs in segments, each
// after a re-prepare at a random sample rate, maximum block size and bus layout; every block has
// a random size up to the maximum and is preceded by new values for all 24 parameters; states
// are saved and loaded in between, now and then the input carries NaN or infinity. Every output
// sample must be finite and every loaded state must bring back the values it was saved with.
// After each segment a latency probe fixes transparent settings with a random quality and
// lookahead, lets the plug-in's 20 Hz timer settle the report (the message loop runs), and
// measures the delay of low-passed noise by cross-correlation: it must equal the report.
//
//   vesk_soak --audio-seconds=600 [--seed=N] [gtest options]

#include "engine/Oversampler.h"
#include "params/ParameterIds.h"
#include "support/BusLayouts.h"
#include "support/HostedParameters.h"
#include "support/TestSignals.h"
#include "support/Vst3Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using vesk::test::bundle;
using vesk::test::HostEnvironment;
using vesk::test::pumpMessagesUntil;


constexpr double pi = 3.14159265358979323846;

struct Options
{
    double audioSeconds = 30.0;
    unsigned seed = 1;
} options;

HostEnvironment* host = nullptr;

/** Handles the messages already waiting, without blocking. */
void dispatchPendingMessages()
{
    for (int i = 0; i < 16 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

using vesk::testing::parameterNamed;
using vesk::testing::setFromText;

/** The oversampler's round-trip delay at `sampleRate`, rounded as a host is told it. */
int oversamplerSamples(int factor, double sampleRate)
{
    if (factor == 1)
        return 0;
    vesk::Oversampler oversampler;
    oversampler.prepare(sampleRate);
    oversampler.setFactor(factor);
    return static_cast<int>(std::lround(vesk::oversamplerLatency(oversampler)));
}

using vesk::testing::lowBandNoise;

struct DelayEstimate
{
    double lag = 0.0;
    double correlation = 0.0; // normalised, at the peak
};

/** Hann-weighted cross-correlation over lags firstLag..lastLag, the peak refined by a parabola. */
DelayEstimate measureDelay(const std::vector<float>& input, const std::vector<float>& output, int firstLag, int lastLag,
                           size_t from)
{
    const size_t to = input.size() - static_cast<size_t>(lastLag) - 1;
    std::vector<double> weights(to - from);
    for (size_t i = from; i < to; ++i)
        weights[i - from] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i - from) / static_cast<double>(to - from));
    double inputEnergy = 0.0;
    for (size_t i = from; i < to; ++i)
        inputEnergy += weights[i - from] * input[i] * input[i];

    std::vector<double> r, outputEnergy;
    for (int lag = firstLag; lag <= lastLag; ++lag)
    {
        double sum = 0.0, energy = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            const double y = output[i + static_cast<size_t>(lag)];
            sum += weights[i - from] * input[i] * y;
            energy += weights[i - from] * y * y;
        }
        r.push_back(sum);
        outputEnergy.push_back(energy);
    }
    const auto peak = static_cast<size_t>(std::max_element(r.begin(), r.end()) - r.begin());
    DelayEstimate estimate;
    estimate.correlation = r[peak] / std::sqrt(std::max(inputEnergy * outputEnergy[peak], 1e-30));
    estimate.lag = static_cast<double>(firstLag) + static_cast<double>(peak);
    if (peak > 0 && peak < r.size() - 1)
    {
        const double a = r[peak - 1], b = r[peak], c = r[peak + 1];
        estimate.lag += 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return estimate;
}

// The oversampler's delay is fractional and the report rounds it: half a sample, plus the
// estimate's own error of a few hundredths.
constexpr double delayTolerance = 0.6;

struct Figures
{
    double audioSeconds = 0.0;
    long long blocks = 0;
    long long parameterChanges = 0;
    long long stateSaves = 0;
    long long stateLoads = 0;
    long long prepares = 0;
    long long probes = 0;
    long long nonFiniteInputs = 0;
    long long nonFiniteOutputs = 0;
    double worstDelayError = 0.0;   // samples, measured against reported
    double worstCorrelation = 1.0;  // of a probe with its delayed input
};

struct SavedState
{
    juce::MemoryBlock data;
};

struct Layout
{
    const char* name;
    juce::AudioChannelSet main, sidechain;
};

class Soak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(host->types.size(), 1) << "scanning " << bundle().getFullPathName();
        juce::String error;
        instance = host->format->createInstanceFromDescription(*host->types[0], 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
    }

    /** releaseResources, a new layout, prepareToPlay at the new rate and maximum block size. */
    void reprepare()
    {
        static const Layout layouts[] = {
            { "stereo, stereo key", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
            { "stereo, mono key", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() },
            { "stereo, no key", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() },
            { "mono, mono key", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
            { "mono, no key", juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() },
        };
        static const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
        static const int maxBlockSizes[] = { 32, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096 };

        instance->releaseResources();
        const auto& layout = layouts[random() % std::size(layouts)];
        EXPECT_TRUE(instance->setBusesLayout(vesk::testing::makeLayout(layout.main, layout.sidechain))) << layout.name;
        sampleRate = rates[random() % std::size(rates)];
        maxBlockSize = maxBlockSizes[random() % std::size(maxBlockSizes)];
        instance->prepareToPlay(sampleRate, maxBlockSize);
        ++figures.prepares;

        numMain = instance->getMainBusNumOutputChannels();
        numBufferChannels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        buffer.setSize(numBufferChannels, maxBlockSize, false, true, true);
    }

    /** One automated block of random length and content; counts non-finite output samples. */
    void automatedBlock()
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // The plug-in's parameters, not the wrapper's program parameter after them: a program
        // chosen there is applied on the plug-in's message thread a moment later, over whatever
        // a state load in between brought.
        const auto& parameters = instance->getParameters();
        for (size_t i = 0; i < vesk::params::numParameters; ++i)
            parameters[static_cast<int>(i)]->setValue(unit(random));
        figures.parameterChanges += static_cast<int>(vesk::params::numParameters);

        const int length = random() % 4 == 0 ? 1 + static_cast<int>(random() % 32) : 1 + static_cast<int>(random() % static_cast<unsigned>(maxBlockSize));
        buffer.setSize(numBufferChannels, std::min(length, maxBlockSize), false, false, true);
        const double level = std::pow(10.0, (-60.0 + 72.0 * unit(random)) / 20.0); // -60..+12 dBFS
        const double hz = 20.0 + 8000.0 * unit(random) * unit(random);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        const bool tonal = random() % 2 == 0;
        for (int channel = 0; channel < numBufferChannels; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double x = tonal ? std::sin(phase + 2.0 * pi * hz * i / sampleRate) : gauss(random);
                buffer.setSample(channel, i, static_cast<float>(level * x));
            }
        phase = std::fmod(phase + 2.0 * pi * hz * buffer.getNumSamples() / sampleRate, 2.0 * pi);
        if (random() % 100 == 0)
        {
            const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity() };
            buffer.setSample(static_cast<int>(random() % static_cast<unsigned>(numBufferChannels)),
                             static_cast<int>(random() % static_cast<unsigned>(buffer.getNumSamples())), poison[random() % 3]);
            ++figures.nonFiniteInputs;
        }

        instance->processBlock(buffer, midi);
        for (int channel = 0; channel < numMain; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite(buffer.getSample(channel, i)))
                {
                    if (figures.nonFiniteOutputs++ == 0)
                        ADD_FAILURE() << "non-finite output at " << figures.audioSeconds << " s, channel " << channel
                                      << ", sample " << i << " of a block of " << buffer.getNumSamples() << " at "
                                      << sampleRate << " Hz";
                }
        ++figures.blocks;
        figures.audioSeconds += buffer.getNumSamples() / sampleRate;
    }

    /** Saves the state into the pool, or loads one from it and checks it came back whole. */
    void stateTraffic()
    {
        if (pool.empty() || random() % 2 == 0)
        {
            SavedState saved;
            instance->getStateInformation(saved.data);
            if (pool.size() < 8)
                pool.push_back(std::move(saved));
            else
                pool[random() % pool.size()] = std::move(saved);
            ++figures.stateSaves;
            return;
        }
        const auto& state = pool[random() % pool.size()];
        instance->setStateInformation(state.data.getData(), static_cast<int>(state.data.getSize()));
        ++figures.stateLoads;
        // What the plug-in saves straight after the load must be the state it loaded.
        juce::MemoryBlock again;
        instance->getStateInformation(again);
        expectSameState(state.data, again);
    }

    /** The plug-in's own stored values inside the host's state: the framework's VST3 hosting
        keeps the component's state, base64 encoded, in its own XML. */
    static std::map<juce::String, juce::String> storedValues(const juce::MemoryBlock& hostState)
    {
        std::map<juce::String, juce::String> values;
        const auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
        juce::MemoryBlock component;
        const auto* encoded = outer != nullptr ? outer->getChildByName("IComponent") : nullptr;
        if (encoded == nullptr || ! component.fromBase64Encoding(encoded->getAllSubText()))
        {
            ADD_FAILURE() << "the host's state holds no component state";
            return values;
        }
        const auto xml = juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
        if (xml == nullptr || ! xml->hasTagName("STATE"))
        {
            ADD_FAILURE() << "the plug-in saved a state that is not its XML";
            return values;
        }
        for (const char* attribute : { "stateVersion", "drawerOpen", "drawerPage", "activeSlot" })
            values[attribute] = xml->getStringAttribute(attribute);
        for (auto* child : xml->getChildIterator())
        {
            if (child->hasTagName("SLOT"))
                for (auto* entry : child->getChildIterator())
                    values["SLOT " + entry->getStringAttribute("id")] = entry->getStringAttribute("value");
            else
                values[child->getStringAttribute("id")] = child->getStringAttribute("value");
        }
        return values;
    }

    void expectSameState(const juce::MemoryBlock& loaded, const juce::MemoryBlock& saved)
    {
        const auto before = storedValues(loaded), after = storedValues(saved);
        EXPECT_EQ(before.size(), 2 * vesk::params::numParameters + 4) << "the parameters, those of the other slot and four properties";
        for (const auto& entry : before)
        {
            const auto found = after.find(entry.first);
            if (found == after.end())
                ADD_FAILURE() << "saved after a load without " << entry.first;
            else
                EXPECT_EQ(found->second, entry.second) << "saved after a load: " << entry.first;
        }
    }

    /** Transparent settings with a random quality and lookahead; once the timer has settled
        the report, the measured delay of low-band noise must equal it. */
    void latencyProbe()
    {
        static const char* const qualities[] = { "Performance", "High Quality", "High Quality 4x" };
        static const int factors[] = { 1, 2, 4 };
        const int quality = static_cast<int>(random() % 3);
        const double lookaheadMs = random() % 3 == 0 ? 0.0 : 0.1 * static_cast<double>(random() % 201);

        setFromText(*instance, "Mode", random() % 2 == 0 ? "BUS" : "CLEAN");
        setFromText(*instance, "Ratio", "1");
        setFromText(*instance, "Colour", "0");
        setFromText(*instance, "Mix", "100");
        setFromText(*instance, "Makeup", "0");
        setFromText(*instance, "Monitor", "Normal"); // the key or the delta would not be the input
        for (const char* name : { "Bypass", "Duck", "Auto Makeup" })
            parameterNamed(*instance, name)->setValue(0.0f);
        setFromText(*instance, "Quality", qualities[quality]);
        setFromText(*instance, "Lookahead", juce::String(lookaheadMs, 1));

        // One block hands the values over; then the timer needs six quiet ticks for the lookahead.
        buffer.setSize(numBufferChannels, maxBlockSize, false, false, true);
        buffer.clear();
        instance->processBlock(buffer, midi);
        const int expected = oversamplerSamples(factors[quality], sampleRate)
                             + static_cast<int>(std::lround(lookaheadMs * 0.001 * sampleRate));
        const bool settled = pumpMessagesUntil(3000.0, [&] { return instance->getLatencySamples() == expected; });
        ASSERT_TRUE(settled) << "latency report " << instance->getLatencySamples() << ", expected " << expected << " for "
                             << qualities[quality] << " and " << lookaheadMs << " ms at " << sampleRate << " Hz";
        pumpMessagesUntil(120.0, [] { return false; }); // a couple more ticks: the report must hold
        ASSERT_EQ(instance->getLatencySamples(), expected) << "the report moved after settling";
        // The envelope may still be releasing the segment's gain reduction (seconds with auto
        // release); a transport restart clears it, as a host does before playback.
        instance->reset();
        pumpMessagesUntil(60.0, [] { return false; });
        const int reported = instance->getLatencySamples();
        ASSERT_EQ(reported, expected) << "the report changed across a reset";

        const auto probe = lowBandNoise(static_cast<size_t>(0.4 * sampleRate) + static_cast<size_t>(reported), sampleRate, random);
        std::vector<float> output(probe.size());
        for (size_t start = 0; start < probe.size();)
        {
            const int length = std::min(1 + static_cast<int>(random() % static_cast<unsigned>(maxBlockSize)),
                                        static_cast<int>(probe.size() - start));
            buffer.setSize(numBufferChannels, length, false, false, true);
            buffer.clear();
            for (int channel = 0; channel < numMain; ++channel)
                for (int i = 0; i < length; ++i)
                    buffer.setSample(channel, i, probe[start + static_cast<size_t>(i)]);
            instance->processBlock(buffer, midi);
            for (int i = 0; i < length; ++i)
                output[start + static_cast<size_t>(i)] = buffer.getSample(0, i);
            start += static_cast<size_t>(length);
        }
        figures.audioSeconds += static_cast<double>(probe.size()) / sampleRate;

        const auto estimate = measureDelay(probe, output, std::max(0, reported - 16), reported + 16,
                                           static_cast<size_t>(0.1 * sampleRate));
        EXPECT_NEAR(estimate.lag, reported, delayTolerance)
            << qualities[quality] << ", lookahead " << lookaheadMs << " ms at " << sampleRate << " Hz";
        EXPECT_GT(estimate.correlation, 0.99) << "the probe did not pass unchanged";
        figures.worstDelayError = std::max(figures.worstDelayError, std::abs(estimate.lag - reported));
        figures.worstCorrelation = std::min(figures.worstCorrelation, estimate.correlation);
        if (estimate.correlation <= 0.99 || std::abs(estimate.lag - reported) > delayTolerance)
        {
            for (auto* parameter : instance->getParameters())
                std::cout << "  " << parameter->getName(100) << " = " << parameter->getText(parameter->getValue(), 100) << "\n";
            for (int w = 0; w < 8; ++w)
            {
                const size_t a = static_cast<size_t>(w) * probe.size() / 8, b = static_cast<size_t>(w + 1) * probe.size() / 8 - static_cast<size_t>(reported);
                double e = 0, d = 0;
                for (size_t i = a; i < b; ++i) { e += probe[i] * probe[i]; const double diff = output[i + static_cast<size_t>(reported)] - probe[i]; d += diff * diff; }
                std::cout << "  window " << w << ": residual " << 10.0 * std::log10(d / e) << " dB\n";
            }
        }
        ++figures.probes;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::mt19937 random { options.seed };
    Figures figures;
    std::vector<SavedState> pool;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    double phase = 0.0;
    int maxBlockSize = 512;
    int numMain = 2, numBufferChannels = 4;
};

TEST_F(Soak, RandomAutomationBlockSizesRatesAndStatesKeepOutputFiniteAndLatencyTrue)
{
    while (figures.audioSeconds < options.audioSeconds && figures.nonFiniteOutputs == 0 && ! HasFatalFailure())
    {
        reprepare();
        const double segmentEnd = figures.audioSeconds + 0.5 + 3.5 * std::uniform_real_distribution<double>(0.0, 1.0)(random);
        while (figures.audioSeconds < segmentEnd)
        {
            automatedBlock();
            if (random() % 64 == 0)
                stateTraffic();
            dispatchPendingMessages(); // the plug-in's timer runs between blocks, as in a host
        }
        latencyProbe();
    }
    instance->releaseResources();

    std::cout << "soak (seed " << options.seed << "): " << figures.audioSeconds << " s of audio in " << figures.blocks
              << " automated blocks, " << figures.parameterChanges << " parameter changes, " << figures.stateSaves
              << " state saves and " << figures.stateLoads << " loads, " << figures.prepares << " re-prepares, "
              << figures.probes << " latency probes (worst delay error " << figures.worstDelayError
              << " samples, lowest correlation " << figures.worstCorrelation << "), " << figures.nonFiniteInputs << " blocks with NaN or infinity in, "
              << figures.nonFiniteOutputs << " non-finite samples out" << std::endl;
    EXPECT_EQ(figures.nonFiniteOutputs, 0);
    EXPECT_GE(figures.audioSeconds, options.audioSeconds);
    EXPECT_GT(figures.stateLoads, 0);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--audio-seconds=", 0) == 0)
            options.audioSeconds = std::atof(argument.c_str() + 16);
        else if (argument.rfind("--seed=", 0) == 0)
            options.seed = static_cast<unsigned>(std::strtoul(argument.c_str() + 7, nullptr, 10));
        else
        {
            std::cerr << "unknown argument " << argument << "\nusage: " << argv[0]
                      << " [--audio-seconds=S] [--seed=N] [gtest options]\n";
            return 2;
        }
    }
    host = static_cast<HostEnvironment*>(::testing::AddGlobalTestEnvironment(new HostEnvironment));
    return RUN_ALL_TESTS();
}
