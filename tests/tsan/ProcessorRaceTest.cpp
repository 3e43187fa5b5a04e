// The processor under its two threads at once, built with ThreadSanitizer: an audio thread
// renders blocks of random sizes and automates parameters before every block, while this
// thread, the message thread, does what the editor and the host do there: takes the meter
// fields, drains the key-level history, writes the drawer values, chooses programs, switches and
// copies A and B, undoes and redoes, saves and loads the state and runs the message loop (the
// 20 Hz latency timer and the parameter tree's flush). The design's
// accepted losses are races on atomics; any data race is a ThreadSanitizer report, which fails
// the run.

#include "params/ParameterIds.h"
#include "processor/VeskProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace juce
{
// The framework's native message pump, one message per call.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace vesk
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 256;
constexpr int minimumBlocks = 20000;
constexpr int minimumStateRoundTrips = 300;
constexpr auto wallClockLimit = std::chrono::seconds(120);

/** What the audio thread did, read by the message thread only after joining it. */
struct AudioReport
{
    int blocks = 0;
    long long samples = 0;
    long long parameterChanges = 0;
    bool allFinite = true;
};

/** Renders blocks until told to stop, changing parameters before each one: through the
    parameter objects as the framework's wrapper applies host automation, and now and then by
    writing a raw live value directly. */
void renderWithAutomation(VeskProcessor& processor, const std::atomic<bool>& stop, AudioReport& report)
{
    std::mt19937 random(97);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::uniform_int_distribution<int> blockLength(1, maxBlockSize);
    std::uniform_int_distribution<size_t> anyParameter(0, params::numParameters - 1);

    auto& parameters = processor.getParameters();
    juce::AudioBuffer<float> buffer(4, maxBlockSize);
    juce::MidiBuffer midi;
    while (! stop.load())
    {
        for (int change = 0; change < 4; ++change)
        {
            const size_t index = anyParameter(random);
            if (change == 0 && random() % 4 == 0)
            {
                auto* parameter = processor.valueTreeState.getParameter(params::hostOrder[index]);
                processor.valueTreeState.getRawParameterValue(params::hostOrder[index])
                    ->store(parameter->convertFrom0to1(unit(random)));
            }
            else
            {
                parameters[static_cast<int>(index)]->setValueNotifyingHost(unit(random));
            }
            ++report.parameterChanges;
        }

        const int length = blockLength(random);
        buffer.setSize(4, length, false, false, true);
        for (int channel = 0; channel < 4; ++channel)
            for (int i = 0; i < length; ++i)
                buffer.setSample(channel, i, noise(random));
        processor.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                report.allFinite = report.allFinite && std::isfinite(buffer.getSample(channel, i));
        ++report.blocks;
        report.samples += length;
    }
}

TEST(ProcessorRaces, AutomatedAudioAgainstEditorAndStateTraffic)
{
    juce::ScopedJuceInitialiser_GUI framework; // this thread is the message thread
    VeskProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay(sampleRate, maxBlockSize);

    // States to load: the defaults and one of different settings, saved before the race.
    juce::MemoryBlock defaults, other;
    processor.getStateInformation(defaults);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(0.7f);
    processor.getStateInformation(other);
    processor.setStateInformation(defaults.getData(), static_cast<int>(defaults.getSize()));

    std::atomic<bool> stop { false };
    AudioReport audio;
    std::thread audioThread([&] { renderWithAutomation(processor, stop, audio); });

    auto& feed = processor.editorFeed;
    std::atomic<float>* const levels[] = { &feed.inputPeakDb, &feed.outputPeakDb, &feed.inputLeftDb, &feed.inputRightDb,
                                           &feed.outputLeftDb, &feed.outputRightDb, &feed.keyPeakDb };
    std::mt19937 random(5);
    int roundTrips = 0;
    long long historyPoints = 0;
    bool readingsSound = true;
    const auto started = std::chrono::steady_clock::now();
    while ((feed.blockCounter.load() < minimumBlocks || roundTrips < minimumStateRoundTrips)
           && std::chrono::steady_clock::now() - started < wallClockLimit)
    {
        // The editor's frame: meters taken, leaving their idle values; history drained.
        for (auto* level : levels)
        {
            const float db = EditorFeed::take(*level, EditorFeed::idleLevelDb);
            readingsSound = readingsSound && std::isfinite(db) && db >= EditorFeed::idleLevelDb;
        }
        const float reductionDb = EditorFeed::take(feed.gainReductionDb, EditorFeed::idleGainReductionDb);
        readingsSound = readingsSound && std::isfinite(reductionDb) && reductionDb >= 0.0f;
        const float phase = feed.duckPhase.load();
        readingsSound = readingsSound && phase >= 0.0f && phase < 1.0f;
        (void) feed.duckActive.load();
        (void) feed.duckSynced.load();
        (void) feed.sidechainConnected.load();
        float pointDb = 0.0f;
        while (feed.historyRing.pop(pointDb))
        {
            readingsSound = readingsSound && std::isfinite(pointDb) && pointDb >= EditorFeed::idleLevelDb;
            ++historyPoints;
        }

        // The drawer, and what a host asks on its message thread.
        feed.drawerOpen.exchange(static_cast<uint8_t>(random() & 1));
        feed.drawerPage.exchange(static_cast<int32_t>(random() & 1));
        (void) processor.getTailLengthSeconds();
        (void) processor.getLatencySamples();

        // What the editor's preset, A/B and undo controls do.
        switch (random() % 5)
        {
            case 0: processor.setCurrentProgram(static_cast<int>(random() % static_cast<unsigned>(processor.getNumPrograms()))); break;
            case 1: processor.switchToSlot(otherSlot(processor.getActiveSlot())); break;
            case 2: processor.copySlot(random() % 2 == 0 ? Slot::a : Slot::b); break;
            case 3: processor.undoHistory.undo(); break;
            default: processor.undoHistory.redo(); break;
        }

        // State traffic: save, then load one of the stored states or the one just saved.
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        const auto& load = random() % 3 == 0 ? saved : (random() % 2 == 0 ? defaults : other);
        processor.setStateInformation(load.getData(), static_cast<int>(load.getSize()));
        ++roundTrips;

        // The message loop: timers of the processor and of the parameter tree.
        for (int message = 0; message < 8; ++message)
            if (! juce::dispatchNextMessageOnSystemQueue(true))
                break;
    }
    stop.store(true);
    audioThread.join();

    std::cout << "race run: " << audio.blocks << " blocks, " << audio.samples << " samples, " << audio.parameterChanges
              << " parameter changes on the audio thread; " << roundTrips << " state round trips, " << historyPoints
              << " history points taken on the message thread" << std::endl;
    EXPECT_GE(audio.blocks, minimumBlocks) << "the wall-clock limit ended the run early";
    EXPECT_GE(roundTrips, minimumStateRoundTrips);
    EXPECT_EQ(feed.blockCounter.load(), audio.blocks);
    EXPECT_TRUE(audio.allFinite) << "non-finite output";
    EXPECT_TRUE(readingsSound) << "a meter, phase or history reading outside its range";
    // One point per 10 ms of audio at most, less what a full ring dropped.
    EXPECT_LE(historyPoints + feed.historyRing.size(), audio.samples / 480);
    EXPECT_GT(historyPoints, 0);
}

} // namespace
} // namespace vesk
