#pragma once
// What the host-level tests share: the path of the built bundle, the framework's message pump
// and a process-wide environment holding the VST3 format and the scan of the bundle.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// The framework's native message pump, one message per call (the same the framework's plug-in
// message thread runs); the plug-in's timer and its latency report travel through it. Modal
// dispatch loops are compiled out of this build.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace vesk::test
{

inline juce::File bundle()
{
    return juce::File(juce::String::fromUTF8(VESK_VST3_BUNDLE_PATH));
}

/** Runs the host's message loop for up to `ms` milliseconds, or until `done` returns true. */
template <typename Done>
bool pumpMessagesUntil(double ms, Done done)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (done())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return done();
}

/** The framework, the VST3 format and the scan result, shared by every test of the process. */
class HostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile(types, bundle().getFullPathName());
    }

    void TearDown() override
    {
        types.clear();
        format.reset();
        framework.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<juce::VST3PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

} // namespace vesk::test
