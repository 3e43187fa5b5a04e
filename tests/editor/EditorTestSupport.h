#pragma once
// The editor on a real processor, in-process and without a window: parameter access in real
// units, a listener that records what a host would see (gesture begins and ends, values), and a
// logger that fails the test on any framework assertion.

#include "editor/PanelTestSupport.h"
#include "editor/VeskEditor.h"
#include "processor/VeskProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace vesk::testing
{

/** Counts the framework's assertion reports (logged in every build type of this project). */
struct AssertionCounter : juce::Logger
{
    std::atomic<int> assertions { 0 };
    juce::String first;

    void logMessage(const juce::String& message) override
    {
        if (message.startsWith("JUCE Assertion failure"))
        {
            if (assertions.fetch_add(1) == 0)
                first = message;
        }
    }
};

/** What the host sees of the parameters. */
struct HostView : juce::AudioProcessorListener
{
    struct Event
    {
        enum Kind { begin, end, value } kind;
        int index;
        float normalised;
    };
    std::vector<Event> events;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) override
    {
        events.push_back({ Event::value, index, newValue });
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({ Event::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({ Event::end, index, 0.0f });
    }

    int count(Event::Kind kind, int index) const
    {
        int n = 0;
        for (const auto& e : events)
            if (e.kind == kind && e.index == index)
                ++n;
        return n;
    }
    int countAll(Event::Kind kind) const
    {
        int n = 0;
        for (const auto& e : events)
            if (e.kind == kind)
                ++n;
        return n;
    }
    void clear() { events.clear(); }
};

class EditorFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI framework;
    AssertionCounter assertionLog;
    std::unique_ptr<VeskProcessor> processor = std::make_unique<VeskProcessor>();
    std::unique_ptr<VeskEditor> editor;
    HostView host;
    juce::Logger* productLog = nullptr; // the processor code's own, put back afterwards

    void SetUp() override
    {
        productLog = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger(&assertionLog);
        processor->addListener(&host);
    }

    void TearDown() override
    {
        editor.reset();
        processor->removeListener(&host);
        processor.reset();
        juce::Logger::setCurrentLogger(productLog);
        EXPECT_EQ(assertionLog.assertions.load(), 0) << assertionLog.first;
    }

    VeskEditor& open()
    {
        editor = std::make_unique<VeskEditor>(*processor);
        return *editor;
    }

    juce::RangedAudioParameter& parameter(const char* id) const
    {
        return *processor->valueTreeState.getParameter(id);
    }
    int indexOf(const char* id) const { return parameter(id).getParameterIndex(); }

    /** Sets a parameter to a real-unit value as a host would. */
    void set(const char* id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }
    float get(const char* id) const { return processor->valueTreeState.getRawParameterValue(id)->load(); }
    float normalised(const char* id) const { return parameter(id).getValue(); }

    PanelMouse mouse() { return PanelMouse { editor->panel, {}, {} }; }
};

} // namespace vesk::testing
