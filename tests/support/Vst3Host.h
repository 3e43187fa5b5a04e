#pragma once
// What the host-level tests share: the path of the built bundle, the framework's message pump
// and a process-wide environment holding the VST3 format and the scan of the bundle, with the
// module's framework asked to report its assertions.

#include "framework/FrameworkLog.h"
#include "support/MessagePump.h"
#include "support/StderrCapture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vesk::test
{

inline juce::File bundle()
{
    return juce::File(juce::String::fromUTF8(VESK_VST3_BUNDLE_PATH));
}

/** Assertion reports in a captured log, without the one report the framework's VST3 hosting of
    7.0.5 makes about any plug-in built on the same framework: it asserts that restartComponent
    arrives on its own message thread, and such a plug-in under Linux sends it from the plug-in's
    message thread (every latency report does, with or without an editor). Not the plug-in's
    doing. */
inline int assertionReportsIn(const std::string& log)
{
    return assertionReports(log, [](const std::string& line) {
       #if JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5
        return line.find("juce_VST3PluginFormat.cpp:3635") != std::string::npos;
       #else
        juce::ignoreUnused(line);
        return false;
       #endif
    });
}

/** The framework, the VST3 format and the scan result, shared by every test of the process. */
class HostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The module reads this when it loads: its framework then reports assertions on stderr,
        // where the tests that count them look.
        setenv(frameworkReportsVariable, "1", 1);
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
