// Paint cost of the face on one core: the meters and display alone, a rebuild of the cached
// static layer, and a steady frame (cache blit plus everything live) with the drawer open.

#include "editor/CompPanel.h"
#include "face/Display.h"
#include "face/MainFace.h"
#include "face/Meters.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace
{
int panelHeight(int width, bool drawerOpen)
{
    return juce::roundToInt(static_cast<float>(width) * (drawerOpen ? 452.0f : 272.0f) / 1072.0f);
}

/** A panel in a busy state: heavy reduction, a moving key history, the duck running. */
std::unique_ptr<vesk::CompPanel> busyPanel(int width, bool drawerOpen, int page)
{
    auto panel = std::make_unique<vesk::CompPanel>();
    panel->setDrawerState(drawerOpen, page);
    panel->setSize(width, panelHeight(width, drawerOpen));
    panel->resizeSettleTicks = 0;
    panel->duckOn = true;
    panel->duckSynced = true;
    panel->knobs[9].readout = "5.0 ms";
    panel->knobs[11].readout = "-24.0 dB";
    for (int i = 0; i < vesk::CompPanel::historySize; ++i)
        panel->keyHistory[static_cast<size_t>(i)] = -6.0f - 0.8f * static_cast<float>(i % 50);
    panel->keyHeldDb = -6.0f;
    return panel;
}

/** Moves everything live by one frame. */
void advance(vesk::CompPanel& panel, int frame)
{
    const float t = static_cast<float>(frame) * 0.016f;
    const float level = -8.0f + 5.0f * std::sin(t * 3.0f);
    panel.updateMeters(level, level - 1.0f, level - 4.0f, level - 5.0f, 8.0f + 6.0f * std::sin(t * 2.0f), 0.016f);
    panel.pushKeyLevel(level, 0.01f);
    panel.duckPhase = std::fmod(t * 0.5f, 1.0f);
    panel.graphDirty = panel.readoutDirty = false;
}

void BM_MetersAndDisplay(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    auto panel = busyPanel(width, false, 0);
    juce::Image image(juce::Image::ARGB, width, panelHeight(width, false), true);
    const float s = static_cast<float>(width) / vesk::layout::designWidth;
    int frame = 0;
    for (auto _ : state)
    {
        advance(*panel, frame++);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::translation(vesk::layout::originX, vesk::layout::originY).scaled(s));
        const auto colours = vesk::face::makeFaceColours(panel->extKeyAnim, panel->knobs[6].value, panel->active);
        vesk::face::drawGainReductionMeter(g, *panel, colours);
        vesk::face::drawDisplay(g, *panel, colours);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_MetersAndDisplay)->ArgName("width")->Arg(1072)->Arg(2144)->Unit(benchmark::kMicrosecond);

void BM_CacheRebuild(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int deviceScale = static_cast<int>(state.range(1));
    const int w = width * deviceScale, h = panelHeight(width, true) * deviceScale;
    for (auto _ : state)
    {
        juce::Image cache(juce::Image::ARGB, w, h, true);
        juce::Graphics g(cache);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(w) / vesk::layout::designWidth));
        vesk::face::drawStaticLayer(g, true);
        benchmark::DoNotOptimize(cache.getPixelAt(w / 2, h / 2));
    }
    state.counters["pixels"] = static_cast<double>(w) * h;
}
BENCHMARK(BM_CacheRebuild)->ArgNames({ "width", "scale" })->Args({ 1072, 1 })->Args({ 2144, 1 })->Args({ 1072, 2 })
    ->Args({ 2144, 2 })->Unit(benchmark::kMillisecond);

// The part of a full repaint that is the framework's per-pixel copy of the cache.
void BM_CacheBlit(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = panelHeight(width, true);
    juce::Image cache(juce::Image::RGB, width, height, true);
    juce::Image target(juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(target);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(cache, target.getBounds().toFloat());
        benchmark::DoNotOptimize(target.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_CacheBlit)->ArgName("width")->Arg(1072)->Arg(2144)->Unit(benchmark::kMillisecond);

// page 0 shows the key history, page 1 the duck playhead. regions 1: the frame repaints what the
// panel asks for while meters, needle, history and playhead move (the meter window and the
// drawer graph); regions 0: the whole panel.
void BM_SteadyFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int page = static_cast<int>(state.range(1));
    const bool regionsOnly = state.range(2) != 0;
    auto panel = busyPanel(width, true, page);
    juce::Image image(juce::Image::ARGB, width, panelHeight(width, true), true);
    {
        juce::Graphics g(image);
        vesk::face::paintPanel(g, *panel); // builds the cache
    }
    juce::RectangleList<int> dirty;
    dirty.add(panel->layoutRectToPixels(vesk::layout::meterArea));
    dirty.add(panel->layoutRectToPixels(vesk::layout::drawerGraphRepaint));
    int frame = 0;
    for (auto _ : state)
    {
        advance(*panel, frame++);
        juce::Graphics g(image);
        if (regionsOnly)
            g.getInternalContext().clipToRectangleList(dirty);
        vesk::face::paintPanel(g, *panel);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_SteadyFrame)->ArgNames({ "width", "page", "regions" })
    ->ArgsProduct({ { 1072, 2144 }, { 0, 1 }, { 1, 0 } })->Unit(benchmark::kMillisecond);
} // namespace

// The framework runs around all benchmarks (typefaces and glyph caches are its singletons).
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
