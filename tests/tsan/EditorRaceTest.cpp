// An open editor under ThreadSanitizer: the audio thread renders blocks (main and key signal)
// while the message thread opens editors, runs their frames (the meter pull by exchange, the
// history ring's consumer side, the drawer flags), drags knobs so parameters change under the
// audio thread, and closes them again. Any data race is a ThreadSanitizer report, which fails
// the run.

#include "editor/PanelTestSupport.h"
#include "editor/VeskEditor.h"
#include "processor/VeskProcessor.h"
#include "support/SineBlocks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace vesk
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int editorsToOpen = 40;
constexpr int framesPerEditor = 60;

TEST(EditorRace, OpenEditorsPullMetersWhileTheAudioThreadRenders)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 };
    std::thread audio([&] {
        const int channels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        testing::SineBlocks tone(channels, blockSize, 0.7f, 110.0, sampleRate, 0.5f);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            processor.processBlock(tone.next(), midi);
            blocks.fetch_add(1);
        }
    });

    float loudestShown = -100.0f;
    int historyPointsShown = 0;
    for (int e = 0; e < editorsToOpen; ++e)
    {
        VeskEditor editor(processor);
        testing::PanelMouse mouse { editor.panel, {}, {} };
        const auto threshold = mouse.at(390.0f, 144.0f);
        for (int frame = 0; frame < framesPerEditor; ++frame)
        {
            editor.vblankCallback(0.0166 * (double) (frame + 1));
            editor.timerCallback();
            editor.tick(0.0166f);
            if (frame % 10 == 0)
            {
                mouse.down(threshold);
                mouse.drag(threshold + juce::Point<float>(0.0f, (float) (frame % 30) - 15.0f));
                mouse.up(threshold);
            }
            if (frame == 30)
                mouse.click(mouse.at(390.0f, 250.0f)); // the drawer, through the processor's flags
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        loudestShown = std::max(loudestShown, editor.panel.meters[0].level);
        historyPointsShown += editor.panel.keyHistoryWrite;
    }

    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(loudestShown, -12.0f); // the sine at -3 dBFS reached the meters
    EXPECT_GT(historyPointsShown, 0);
}

} // namespace
} // namespace vesk
