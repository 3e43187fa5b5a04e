// The editor in a real window: the built bundle is hosted through the framework's VST3 hosting,
// its editor shown in a top-level window on a private X server (Xvfb) and driven by real pointer
// events (XTEST). Where no X server can start, every test skips and says why.

#include "editor/window/XDisplay.h"
#include "support/SineBlocks.h"
#include "support/Vst3Host.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
using vesk::test::HostEnvironment;
using vesk::test::assertionReportsIn;
using vesk::test::StderrCapture;
using vesk::test::deliverPostedMessages;
using vesk::test::pumpMessagesUntil;
namespace x11 = vesk::test::x11;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double designAspect = 1072.0 / 272.0;
const juce::Point<int> windowOrigin { 60, 80 };

struct DisplayEnvironment : ::testing::Environment
{
    bool available = false;
    std::string reason;

    void SetUp() override { available = x11::startVirtualDisplay(reason); }
    void TearDown() override
    {
        if (! x11::protocolErrors().empty())
            std::cout << x11::protocolErrors() << std::endl;
        x11::stopVirtualDisplay();
    }
};

// The display first: the framework reads DISPLAY when it starts in the host environment.
DisplayEnvironment* const display =
    static_cast<DisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new DisplayEnvironment));
HostEnvironment* const host = static_cast<HostEnvironment*>(::testing::AddGlobalTestEnvironment(new HostEnvironment));

#define VESK_REQUIRE_DISPLAY()                                                                \
    do                                                                                        \
    {                                                                                         \
        if (! display->available)                                                             \
            GTEST_SKIP() << "no X server for window tests: " << display->reason;              \
        ASSERT_EQ(host->types.size(), 1) << "the bundle was not found or not scanned";        \
    } while (false)

void pump(double ms)
{
    pumpMessagesUntil(ms, [] { return false; });
}

/** The host's window: a borderless top-level component that follows its editor's size. */
struct HostWindow : juce::Component
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    explicit HostWindow(juce::AudioProcessorEditor* e) : editor(e)
    {
        setOpaque(true);
        addAndMakeVisible(*editor);
        setBounds(juce::Rectangle<int>(windowOrigin.x, windowOrigin.y, editor->getWidth(), editor->getHeight()));
        addToDesktop(0);
        setVisible(true);
    }
    ~HostWindow() override
    {
        // The framework's host side of the plug-in window (its XEmbedComponent) answers every
        // ConfigureNotify of the plug-in's X window with a callAsync holding a raw pointer to
        // itself. Deleted while such a call is still queued (the host resized the window just
        // before closing it, on a loaded machine), the call runs on freed memory. So the client
        // window is let go first, as the window's destructor does anyway, which stops those
        // calls, and the ones already queued are delivered before the deletion.
        for (auto* child : editor->getChildren())
            if (auto* embedded = dynamic_cast<juce::XEmbedComponent*>(child))
                embedded->removeClient();
        EXPECT_TRUE(deliverPostedMessages(10000)) << "the host's message queue was not delivered";
        editor.reset();
        removeFromDesktop();
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void childBoundsChanged(juce::Component* child) override
    {
        if (child == editor.get())
            setSize(editor->getWidth(), editor->getHeight());
    }

    /** Screen position of a point in layout units of the face at scale 1. */
    juce::Point<int> screenPointOfLayout(float x, float y) const
    {
        const float s = (float) editor->getWidth() / 1072.0f;
        return editor->getScreenPosition() + juce::Point<int>(juce::roundToInt((x + 20.0f) * s), juce::roundToInt((y - 14.0f) * s));
    }
};

/** What a host sees of one parameter, from watch() until stop(). */
struct HostView : juce::AudioProcessorListener
{
    std::atomic<int> begins { 0 }, ends { 0 }, values { 0 };
    int index = -1;
    juce::AudioProcessor* watched = nullptr;

    void watch(juce::AudioProcessor& processor, int parameterIndex)
    {
        index = parameterIndex;
        watched = &processor;
        processor.addListener(this);
    }
    void stop()
    {
        if (watched != nullptr)
            watched->removeListener(this);
        watched = nullptr;
    }
    ~HostView() override { stop(); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int i, float) override
    {
        if (i == index)
            ++values;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override
    {
        if (i == index)
            ++begins;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override
    {
        if (i == index)
            ++ends;
    }
};

/** The framework reported no assertion on stderr while `capture` ran. */
void expectNoAssertionReports(StderrCapture& capture)
{
    const auto log = capture.finish();
    EXPECT_EQ(assertionReportsIn(log), 0) << log;
}

/** A hosted instance with its editor in a window; audio rendered on a thread of its own. */
struct Session
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<HostWindow> window;
    std::atomic<bool> stopAudio { false };
    std::atomic<long long> blocks { 0 };
    std::thread audio;

    bool create()
    {
        juce::String error;
        instance = host->format->createInstanceFromDescription(*host->types[0], sampleRate, blockSize, error);
        if (instance == nullptr)
            return false;
        instance->prepareToPlay(sampleRate, blockSize);
        return true;
    }

    void startAudio()
    {
        audio = std::thread([this] {
            const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
            vesk::testing::SineBlocks tone(channels, blockSize, 0.5f, 220.0, sampleRate);
            juce::MidiBuffer midi;
            while (! stopAudio.load())
            {
                instance->processBlock(tone.next(), midi);
                ++blocks;
                std::this_thread::sleep_for(std::chrono::microseconds(1500));
            }
        });
    }

    /** Opens the editor in a window and waits until it has its size. */
    bool openEditor(int width, int height)
    {
        auto* editor = instance->createEditorIfNeeded();
        if (editor == nullptr)
            return false;
        window = std::make_unique<HostWindow>(editor);
        return pumpMessagesUntil(5000, [&] { return hasSize(width, height); });
    }

    /** Waits until the plug-in's own window covers the host's black background at the centre:
        mapped and painted, which on a loaded machine can take well over the usual few frames. */
    bool waitUntilShown()
    {
        return pumpMessagesUntil(10000, [&] {
            const auto centre = window->getScreenBounds().getCentre();
            const auto pixel = x11::grabScreen({ centre.x, centre.y, 1, 1 });
            return pixel.isValid() && pixel.getPixelAt(0, 0).getARGB() != juce::Colours::black.getARGB();
        });
    }

    /** A new instance with its editor open at 1072 x 272, mapped and painted. */
    bool createShown()
    {
        if (! create() || ! openEditor(1072, 272) || ! waitUntilShown())
            return false;
        pump(200);
        return true;
    }

    bool hasSize(int width, int height) const
    {
        return window != nullptr && window->editor->getWidth() == width && window->editor->getHeight() == height;
    }

    void closeEditor()
    {
        window.reset();
        pump(20);
    }

    ~Session()
    {
        stopAudio.store(true);
        if (audio.joinable())
            audio.join();
        window.reset();
        pump(20);
        instance.reset();
    }
};

/** Bytes of heap in use, the large blocks the allocator maps on their own (images) included. */
long long heapInUse()
{
    const auto info = mallinfo2();
    return (long long) (info.uordblks + info.hblkhd);
}

/** The window's pixels as the X server shows them. */
juce::Image windowSnapshot(const HostWindow& window)
{
    return x11::grabScreen(window.getScreenBounds());
}

/** A press, a move in steps and a release, all as real pointer events. */
void dragOnScreen(juce::Point<int> from, juce::Point<int> to, int steps)
{
    x11::movePointer(from.x, from.y);
    pump(30);
    x11::pressButton(1);
    pump(30);
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * i / steps;
        x11::movePointer(p.x, p.y);
        pump(15);
    }
    x11::releaseButton(1);
    pump(60);
}

/** A click of a pointer button (1 left, 3 right) at a screen point, as real pointer events. */
void clickOnScreen(juce::Point<int> at, int button)
{
    x11::movePointer(at.x, at.y);
    pump(50);
    x11::pressButton(button);
    pump(30);
    x11::releaseButton(button);
}

/** The brightest of a colour's red, green and blue. */
int brightness(juce::Colour c)
{
    return std::max({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
}

/** The brightness of the screen's pixel at a point. */
int screenBrightness(juce::Point<int> at)
{
    return brightness(x11::grabScreen({ at.x, at.y, 1, 1 }).getPixelAt(0, 0));
}

/** Drags the threshold knob 95 pixels down at scale 1: half of its 190-pixel travel. */
void dragThresholdHalfDown(const Session& session)
{
    const auto centre = session.window->screenPointOfLayout(390.0f, 144.0f);
    dragOnScreen(centre, centre + juce::Point<int>(0, 95), 19);
}

void expectAspectAndLimits(const juce::AudioProcessorEditor& editor, double aspect, const char* what)
{
    const int w = editor.getWidth();
    const int h = editor.getHeight();
    EXPECT_GE(w, 804) << what;
    EXPECT_LE(w, 2144) << what;
    EXPECT_NEAR((double) h, w / aspect, 1.0) << what << ": " << w << " x " << h;
}

TEST(EditorWindow, OpensAt1072By272AndTheHostResizesItWithinTheLimits)
{
    VESK_REQUIRE_DISPLAY();
    StderrCapture stderrLog;
    {
        Session session;
        ASSERT_TRUE(session.create());
        ASSERT_TRUE(session.openEditor(1072, 272)) << session.window->editor->getWidth() << " x "
                                                   << session.window->editor->getHeight();
        // The plug-in's own window covers the host's black background.
        EXPECT_TRUE(session.waitUntilShown()) << "the host's black background still shows";
        pump(200);
        ASSERT_EQ(windowSnapshot(*session.window).getWidth(), 1072);

        auto& editor = *session.window->editor;
        struct Request
        {
            int w, h;
            const char* what;
        };
        for (const auto& r : { Request { 1500, 300, "wider than the aspect" }, Request { 1000, 600, "taller" },
                               Request { 3000, 900, "beyond the largest" }, Request { 500, 100, "below the smallest" },
                               Request { 2144, 544, "the largest" } })
        {
            editor.setSize(r.w, r.h);
            pump(50);
            expectAspectAndLimits(editor, designAspect, r.what);
        }
        EXPECT_EQ(editor.getWidth(), 2144);
        EXPECT_EQ(editor.getHeight(), 544);
        EXPECT_EQ(session.window->getHeight(), 544);
    }
    expectNoAssertionReports(stderrLog);
}

TEST(EditorWindow, AClickOnSidechainOpensTheDrawerAndTheWindowGrowsTo452)
{
    VESK_REQUIRE_DISPLAY();
    StderrCapture stderrLog;
    {
        Session session;
        ASSERT_TRUE(session.create());
        ASSERT_TRUE(session.openEditor(1072, 272));
        ASSERT_TRUE(session.waitUntilShown()) << "the plug-in's window never showed";
        pump(200);

        clickOnScreen(session.window->screenPointOfLayout(390.0f, 250.0f), 1);
        EXPECT_TRUE(pumpMessagesUntil(3000, [&] { return session.hasSize(1072, 452); }))
            << session.window->editor->getWidth() << " x " << session.window->editor->getHeight();
        EXPECT_EQ(session.window->getHeight(), 452);

        // The drawer state travels with the plug-in's state: a new instance opens it open.
        juce::MemoryBlock state;
        session.instance->getStateInformation(state);
        session.closeEditor();
        Session reopened;
        ASSERT_TRUE(reopened.create());
        reopened.instance->setStateInformation(state.getData(), (int) state.getSize());
        EXPECT_TRUE(reopened.openEditor(1072, 452));
    }
    expectNoAssertionReports(stderrLog);
}

TEST(EditorWindow, DraggingTheThresholdKnobIsOneHostGesture)
{
    VESK_REQUIRE_DISPLAY();
    StderrCapture stderrLog;
    Session session;
    ASSERT_TRUE(session.createShown()) << "the plug-in's window never showed";

    auto* threshold = session.instance->getParameters()[1];
    ASSERT_EQ(threshold->getName(100), "Threshold");
    const float before = threshold->getValue();
    HostView view;
    view.watch(*session.instance, threshold->getParameterIndex());

    dragThresholdHalfDown(session);
    pumpMessagesUntil(1000, [&] { return view.ends.load() > 0; });
    view.stop();

    EXPECT_EQ(view.begins.load(), 1);
    EXPECT_EQ(view.ends.load(), 1);
    EXPECT_GT(view.values.load(), 0);
    EXPECT_NEAR(threshold->getValue(), before - 0.5f, 2.0f / 600.0f);
    expectNoAssertionReports(stderrLog);
}

TEST(EditorWindow, OpensAndClosesWhileProcessingAndResizesAcrossItsLimits)
{
    VESK_REQUIRE_DISPLAY();
    StderrCapture stderrLog;
    long long grown = 0, footprint = 0;
    {
        Session session;
        ASSERT_TRUE(session.create());
        session.startAudio();

        // One open-close cycle; with `resize` the host drags the window across its limits.
        const auto cycle = [&](bool resize) {
            if (! session.openEditor(1072, 272))
                return false;
            auto& editor = *session.window->editor;
            if (resize)
                for (int w : { 700, 804, 1300, 2144, 2600 })
                {
                    editor.setSize(w, (int) (w / designAspect));
                    pump(10);
                    expectAspectAndLimits(editor, designAspect, "resized while processing");
                }
            pump(40); // a few frames pull the meters and paint
            session.closeEditor();
            return true;
        };

        // Warm-up: what the framework keeps for the process (glyphs at each size drawn, X
        // resources) is built before anything is measured.
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(cycle(i < 3));
        const auto closed = heapInUse();
        ASSERT_TRUE(session.openEditor(1072, 272));
        pump(200); // painted: the face's cached layers exist
        footprint = heapInUse() - closed;
        session.closeEditor();

        const auto start = heapInUse();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(cycle(false)) << "cycle " << i;
        grown = heapInUse() - start;

        // Resizing is not measured: the framework's glyph cache grows in steps with every new
        // size drawn. Small losses inside the editor are the in-process test's business.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(cycle(true)) << "resize cycle " << i;
        EXPECT_GT(session.blocks.load(), 20);
    }
    EXPECT_GT(footprint, 500000); // an open, painted editor holds its cached face
    EXPECT_LT(grown, footprint / 8) << "one open editor holds " << footprint << " bytes";
    expectNoAssertionReports(stderrLog);
}

// The real window shows the face, not a blank or generic window: the light plate, the dark meter
// and display windows, the black threshold knob and its lit lamp at twelve o'clock (default -18 dB).
TEST(EditorWindow, TheScreenShowsTheFace)
{
    VESK_REQUIRE_DISPLAY();
    Session session;
    ASSERT_TRUE(session.create());
    ASSERT_TRUE(session.openEditor(1072, 272));
    ASSERT_TRUE(session.waitUntilShown()) << "the plug-in's window never showed";
    pump(300);
    const auto shot = windowSnapshot(*session.window);
    ASSERT_EQ(shot.getWidth(), 1072);
    auto at = [&](float x, float y) { return shot.getPixelAt(juce::roundToInt(x + 20.0f), juce::roundToInt(y - 14.0f)); };
    struct Probe
    {
        float x, y;
        int lo, hi;
        const char* what;
    };
    for (const auto& p : { Probe { 650, 250, 0xb0, 0xe8, "plate beside the title" }, Probe { 30, 150, 0xb0, 0xe8, "plate by the vents" },
                           Probe { 200, 120, 0x00, 0x18, "meter window" }, Probe { 700, 125, 0x00, 0x18, "display window" },
                           Probe { 390, 150, 0x10, 0x38, "threshold knob" }, Probe { 390, 79, 0xe0, 0xff, "lit threshold lamp" } })
    {
        const auto c = at(p.x, p.y);
        EXPECT_GE(brightness(c), p.lo) << p.what << ": " << c.toDisplayString(false);
        EXPECT_LE(brightness(c), p.hi) << p.what << ": " << c.toDisplayString(false);
        if (p.lo > 0)
        {
            EXPECT_LT(c.getSaturation(), 0.1f) << p.what << " is grey"; // the windows' black is slightly blue
        }
    }
}

// Exact values: a real right click opens the control's menu over the face; a real click on the
// threshold's value text opens the field, and typing sets the threshold through the host.
TEST(EditorWindow, ARightClickOpensTheMenuAndTheValueTextTakesATypedThreshold)
{
    VESK_REQUIRE_DISPLAY();
    StderrCapture stderrLog;
    Session session;
    ASSERT_TRUE(session.createShown()) << "the plug-in's window never showed";

    // Right of and below the pointer, on the plate, where the menu's first row opens.
    const auto probe = session.window->screenPointOfLayout(475.0f, 152.0f);
    auto brightnessThere = [&] { return screenBrightness(probe); };
    ASSERT_GT(brightnessThere(), 0xa0) << "the plate shows there before the menu";
    clickOnScreen(session.window->screenPointOfLayout(390.0f, 144.0f), 3);
    EXPECT_TRUE(pumpMessagesUntil(3000, [&] { return brightnessThere() < 0x40; })) << "no menu over the plate: " << brightnessThere();
    x11::pressNamedKey("Escape");
    EXPECT_TRUE(pumpMessagesUntil(3000, [&] { return brightnessThere() > 0xa0; })) << "the menu stayed: " << brightnessThere();

    auto* threshold = session.instance->getParameters()[1];
    ASSERT_EQ(threshold->getName(100), "Threshold");
    HostView view;
    view.watch(*session.instance, threshold->getParameterIndex());
    clickOnScreen(session.window->screenPointOfLayout(425.0f, 224.5f), 1);
    pump(300);
    x11::typeText("-20");
    x11::pressNamedKey("Return");
    EXPECT_TRUE(pumpMessagesUntil(3000, [&] { return view.ends.load() > 0; }));
    view.stop();
    EXPECT_EQ(threshold->getText(threshold->getValue(), 100), "-20.0 dB");
    EXPECT_NEAR(threshold->getValue(), 40.0f / 60.0f, 1e-4f);
    EXPECT_EQ(view.begins.load(), 1);
    EXPECT_EQ(view.ends.load(), 1);
    expectNoAssertionReports(stderrLog);
}

// The plug-in menu with real input: a click on the title opens it inside the plug-in's window,
// above the title, and a click on its "Undo Threshold" row undoes a drag as one host gesture.
TEST(EditorWindow, TheTitleOpensThePluginMenuAndItsUndoRowUndoesADrag)
{
    VESK_REQUIRE_DISPLAY();
    StderrCapture stderrLog;
    {
        Session session;
        ASSERT_TRUE(session.createShown()) << "the plug-in's window never showed";

        auto* threshold = session.instance->getParameters()[1];
        ASSERT_EQ(threshold->getName(100), "Threshold");
        const float before = threshold->getValue();
        dragThresholdHalfDown(session);
        ASSERT_TRUE(pumpMessagesUntil(2000, [&] { return threshold->getValue() < before - 0.4f; }));

        // Above the title the plate is light until the menu covers it with its dark rows.
        auto brightnessAt = [&](float x, float y) { return screenBrightness(session.window->screenPointOfLayout(x, y)); };
        EXPECT_GT(brightnessAt(580.0f, 154.0f), 0xb0);
        clickOnScreen(session.window->screenPointOfLayout(530.0f, 250.0f), 1);
        EXPECT_TRUE(pumpMessagesUntil(3000, [&] { return brightnessAt(580.0f, 154.0f) < 0x30; })) << "no menu above the title";

        // Rows of 18 pixels from the menu's top, the last two being undo and redo.
        HostView view;
        view.watch(*session.instance, threshold->getParameterIndex());
        const auto undoRow = session.window->screenPointOfLayout(560.0f, 195.0f + 14.0f);
        x11::movePointer(undoRow.x - 10, undoRow.y);
        pump(80);
        x11::movePointer(undoRow.x, undoRow.y);
        pump(150);
        x11::pressButton(1);
        pump(30);
        x11::releaseButton(1);
        pumpMessagesUntil(2000, [&] { return view.ends.load() > 0; });
        view.stop();
        EXPECT_FLOAT_EQ(threshold->getValue(), before);
        EXPECT_EQ(view.begins.load(), 1);
        EXPECT_EQ(view.ends.load(), 1);
        EXPECT_TRUE(pumpMessagesUntil(2000, [&] { return brightnessAt(580.0f, 154.0f) > 0xb0; })) << "the menu stayed";
    }
    expectNoAssertionReports(stderrLog);
}

} // namespace
