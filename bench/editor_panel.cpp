// The editor's per-frame work on the message thread: the panel's meter, duck and history
// updates with its timer, the editor's whole tick (feed pull, ballistics, history pacing), the
// hit test a mouse move runs, and the chip layout with its text measurement.

#include "editor/CompPanel.h"
#include "editor/VeskEditor.h"
#include "processor/VeskProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Each benchmark starts JUCE's GUI layer, puts a panel or an editor into a fixed starting state
// outside the timed loop, then repeats one piece of work by calling it directly, with no message
// loop run. The two frame benchmarks feed new values in before the timer or tick call of each
// pass, while the other two repeat the same query on a panel that stays as it was set up. A result
// or a field the work touches goes to DoNotOptimize so that the work isn't optimised away.
constexpr float frame = 1.0f / 60.0f;

void BM_PanelFrame(benchmark::State& state)
{
    // Declared before the panel so that it is destroyed after it: components need JUCE's GUI layer
    // for their whole life.
    juce::ScopedJuceInitialiser_GUI framework;
    vesk::CompPanel panel;
    panel.setSize(1072, 452);
    panel.setDrawerState(true, 0);
    float level = -30.0f;
    for (auto _ : state)
    {
        // Climbs 0.37 dB a frame and drops back to -40 once past -6 (92 steps from -40 reach about
        // -5.96), so no two successive frames bring the same level.
        level = level > -6.0f ? -40.0f : level + 0.37f;
        panel.updateMeters(level, level - 1.0f, level - 2.0f, level - 3.0f, -level * 0.1f, frame);
        // Dividing by -40 keeps the phase within 0 to 1: -40 dB gives 1.0 and -5.96 dB about 0.15.
        panel.setDuckPhase(-level / 40.0f, true);
        panel.pushKeyLevel(level, 0.01f);
        panel.pushKeyLevel(level - 1.0f, 0.01f);
        panel.timerCallback();
        benchmark::DoNotOptimize(panel.grSlow);
    }
}
BENCHMARK(BM_PanelFrame);

void BM_EditorTick(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    vesk::VeskProcessor processor;
    vesk::VeskEditor editor(processor);
    editor.vblankFast = true;
    auto& feed = processor.editorFeed;
    vesk::BlockMeters meters;
    for (auto _ : state)
    {
        // The feed is filled again on each pass, before the tick, so that every tick finds fresh
        // meter values and two new history entries.
        meters.inputLeftDb = meters.inputRightDb = -12.0f;
        meters.gainReductionDb = 3.0f;
        feed.fold(meters);
        feed.historyRing.push(-12.0f);
        feed.historyRing.push(-13.0f);
        editor.tick(0.02f);
        benchmark::DoNotOptimize(editor.panel.meters[0].level);
    }
}
BENCHMARK(BM_EditorTick);

void BM_HitTestGrid(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    vesk::CompPanel panel;
    panel.setSize(1072, 452);
    panel.setDrawerState(true, 1);
    panel.setExtKey(true, false);
    panel.setDuck(true, 1, 0);
    int points = 0;
    for (auto _ : state)
    {
        // 20 rows by 37 columns, 740 points a pass, spread over the whole panel so that the time
        // averages hits and misses.
        for (float y = 0.0f; y < 452.0f; y += 23.0f)
            for (float x = 0.0f; x < 1072.0f; x += 29.0f)
            {
                benchmark::DoNotOptimize(panel.hitTest({ x, y }));
                ++points;
            }
    }
    state.SetItemsProcessed(points);
}
BENCHMARK(BM_HitTestGrid);

void BM_BuildChips(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    vesk::CompPanel panel;
    panel.setKnob(11, 0.5f, "12.0 dB");
    panel.setKnob(9, 0.5f, "5.0 ms");
    panel.setKnob(7, 0.5f, "120 Hz");
    panel.setExtKey(true, true);
    panel.setDuck(true, 1, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(panel.buildChips());
}
BENCHMARK(BM_BuildChips);

} // namespace
