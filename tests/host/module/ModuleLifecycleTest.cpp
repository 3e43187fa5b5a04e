// The VST3 module's whole life in a host process, twice: loaded through the framework's VST3
// hosting, instantiated, prepared, run for a block, its editor shown on a private X server and
// closed, the instance deleted and the module released and unloaded; the second session starts
// from a fresh module. What either copy of the framework reports meanwhile fails the test: a
// singleton outliving the module is reported by the module's static destructors as it unloads.
// And the module reports nothing at all unless the tests ask for it.

#include "editor/window/XDisplay.h"
#include "support/StderrCapture.h"
#include "support/Vst3Host.h"
#include "support/Vst3ModuleEntries.h"

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wshadow", "-Wconversion", "-Wsign-conversion", "-Wextra", "-Wunused-parameter",
                                    "-Wnon-virtual-dtor", "-Wdeprecated-copy-dtor")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace
{
using vesk::frameworkReportsVariable;
using vesk::test::assertionReportsIn;
using vesk::test::bundle;
using vesk::test::pumpMessagesUntil;
using vesk::test::StderrCapture;
namespace x11 = vesk::test::x11;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double editorShownMs = 400.0; // long enough for the first paints (typefaces, caches)

struct DisplayEnvironment : ::testing::Environment
{
    bool available = false;
    std::string reason;

    void SetUp() override { available = x11::startVirtualDisplay(reason); }
    void TearDown() override { x11::stopVirtualDisplay(); }
};

DisplayEnvironment* const display =
    static_cast<DisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new DisplayEnvironment));

std::string moduleBinary()
{
    return bundle().getChildFile("Contents/x86_64-linux/Vesk Compressor.so").getFullPathName().toStdString();
}

/** Whether the dynamic loader still has the module mapped. */
bool moduleLoaded()
{
    void* handle = dlopen(moduleBinary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

void pump(double ms)
{
    pumpMessagesUntil(ms, [] { return false; });
}

/** The host's window: a top-level component owning the editor. */
struct HostWindow : juce::Component
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    explicit HostWindow(juce::AudioProcessorEditor* e) : editor(e)
    {
        addAndMakeVisible(*editor);
        setBounds(40, 40, editor->getWidth(), editor->getHeight());
        addToDesktop(0);
        setVisible(true);
    }
    ~HostWindow() override
    {
        editor.reset();
        removeFromDesktop();
    }
};

/** One host session from the framework's start to its shutdown; the hosting's module cache goes
    with the framework and releases the module (factory, ModuleExit, dlclose). */
void hostSession(bool withEditor)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle().getFullPathName());
    ASSERT_EQ(types.size(), 1) << "the bundle was not found or not scanned";
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    ASSERT_NE(instance, nullptr) << error;

    instance->prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> buffer(std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                                    blockSize);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, 0.5f * (float) std::sin(0.05 * i));
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);

    if (withEditor)
    {
        auto* editor = instance->createEditorIfNeeded();
        ASSERT_NE(editor, nullptr);
        auto window = std::make_unique<HostWindow>(editor);
        pump(editorShownMs);
        window.reset();
        pump(20);
    }
    instance->releaseResources();
    instance.reset();
}

TEST(ModuleLifecycle, TheVst3ModuleRunsAndUnloadsTwiceWithoutAFrameworkAssertion)
{
    setenv(frameworkReportsVariable, "1", 1);
    if (! display->available)
        std::cout << "no X server, the editor is not opened: " << display->reason << std::endl;
    StderrCapture capture;
    for (int session = 1; session <= 2; ++session)
    {
        ASSERT_NO_FATAL_FAILURE(hostSession(display->available)) << "session " << session;
        EXPECT_FALSE(moduleLoaded()) << "session " << session << ": released by the host, the module stays loaded";
    }
    const auto log = capture.finish();
    EXPECT_EQ(assertionReportsIn(log), 0) << log;
}

/** Opens the module as a host does and asks its factory for an interface it does not know: the
    wrapper asserts there (a host asking for something newer is no fault of the host's), a
    harmless way to make the module's framework report. Returns what reached stderr. */
std::string reportsOfAnUnknownInterfaceQuery()
{
    StderrCapture capture;
    void* module = dlopen(moduleBinary().c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    if (module == nullptr)
        return capture.finish();
    const auto entries = vesk::testing::vst3ModuleEntries(module);
    if (entries.complete() && entries.entry(module))
    {
        if (auto* factory = entries.factory())
        {
            const Steinberg::TUID unknown = { 0x56, 0x45, 0x53, 0x4b, 0x01, 0x02, 0x03, 0x04,
                                              0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c };
            void* object = nullptr;
            EXPECT_NE(factory->queryInterface(unknown, &object), Steinberg::kResultOk);
            EXPECT_EQ(object, nullptr);
            factory->release();
        }
        entries.exit();
    }
    else
        ADD_FAILURE() << "the module's entry points";
    dlclose(module);
    // The next load must start the module afresh: it reads the variable as it loads.
    EXPECT_FALSE(moduleLoaded());
    return capture.finish();
}

TEST(ModuleLifecycle, TheModuleReportsFrameworkAssertionsOnlyWhenTheTestsAsk)
{
    unsetenv(frameworkReportsVariable);
    const auto shipped = reportsOfAnUnknownInterfaceQuery();
   #if JUCE_DEBUG
    // A debug build also prints the framework's debug output (its version as it loads), which
    // takes no logger; the release build prints nothing at all.
    EXPECT_EQ(assertionReportsIn(shipped), 0) << shipped;
   #else
    EXPECT_EQ(shipped, "") << "a host's console would show this";
   #endif

    setenv(frameworkReportsVariable, "1", 1);
    const auto asked = reportsOfAnUnknownInterfaceQuery();
    EXPECT_EQ(assertionReportsIn(asked), 1) << asked;
}

} // namespace
