// The editor opened and closed again and again while an audio thread renders blocks: no crash,
// no framework assertion, no memory left behind, and the meters really pulled from the feed.

#include "editor/EditorTestSupport.h"
#include "support/SineBlocks.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include <atomic>
#include <cmath>
#include <thread>

namespace vesk
{
namespace
{
using testing::EditorFixture;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Bytes the allocator has handed out and not had back. glibc counts the chunks held in its
    per-thread caches as in use, so the figure is exact only with those caches off: the test
    runs with them off (see the editor tests' build rules) and says so when they are on. */
long long heapInUse()
{
    return (long long) mallinfo2().uordblks;
}

bool threadCachesOff()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr;
}

class RenderingProcessor : public EditorFixture
{
protected:
    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 };
    std::thread audio;

    void SetUp() override
    {
        EditorFixture::SetUp();
        processor->removeListener(&host); // its event log would grow the heap under measurement
        processor->prepareToPlay(sampleRate, blockSize);
        audio = std::thread([this] { render(); });
        while (blocks.load() < 10)
            std::this_thread::yield();
    }

    void TearDown() override
    {
        stop.store(true);
        if (audio.joinable())
            audio.join();
        EditorFixture::TearDown();
    }

    void render()
    {
        const int channels = std::max(processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        testing::SineBlocks tone(channels, blockSize, 0.5f, 220.0, sampleRate);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            processor->processBlock(tone.next(), midi);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    /** One open-use-close cycle: frames, timer ticks, a knob drag and the drawer. */
    float cycle(int i)
    {
        open();
        auto& e = *editor;
        // Each editor lives across at least one rendered block.
        const long long seen = blocks.load();
        while (blocks.load() < seen + 1)
            std::this_thread::yield();
        for (int frame = 0; frame < 5; ++frame)
        {
            e.vblankCallback(0.016 * (double) (frame + 1) + (double) i);
            e.timerCallback();
            e.tick(0.016f);
        }
        auto m = mouse();
        m.down(m.at(390.0f, 144.0f));
        m.drag(m.at(390.0f, 144.0f - (float) (i % 40)));
        m.up(m.at(390.0f, 144.0f - (float) (i % 40)));
        if (i % 3 == 0)
            m.click(m.at(390.0f, 250.0f)); // drawer open / closed
        e.setSize(804 + (i * 53) % 1341, 300); // the host resizes at will
        const float level = e.panel.meters[0].level;
        editor.reset();
        return level;
    }
};

TEST_F(RenderingProcessor, OpensAndClosesAHundredTimesWithoutLeakOrAssertion)
{
    if (! threadCachesOff())
        GTEST_SKIP() << "needs GLIBC_TUNABLES=glibc.malloc.tcache_count=0 for an exact heap figure";
    // Warm-up: the first editor builds the process-wide pieces (typefaces, the desktop).
    cycle(0);
    const long long closed = heapInUse();
    open();
    const long long editorFootprint = heapInUse() - closed;
    editor.reset();
    ASSERT_GT(editorFootprint, 4096); // the measurement sees an editor at all

    float loudest = -100.0f;
    const long long start = heapInUse();
    for (int i = 1; i <= 100; ++i)
        loudest = std::max(loudest, cycle(i));
    const long long grown = heapInUse() - start;

    // A hundred cycles may not keep a quarter of one editor's memory between them.
    EXPECT_LT(grown, editorFootprint / 4) << "editor footprint " << editorFootprint << " bytes";
    EXPECT_GT(loudest, -20.0f); // the sine at -6 dBFS reached the meters
    EXPECT_GT(blocks.load(), 100);
}

} // namespace
} // namespace vesk
