// The programs a host lists: "Default" and the factory presets. Choosing one is one change the
// host can record (a gesture around each parameter it moves) and one undo step; off the message
// thread each format gets what its host needs; the current program is never saved with the state.

#include "ProcessorTestSupport.h"

#include "params/FactoryPresets.h"
#include "params/ParameterIds.h"
#include "processor/Programs.h"
#include "support/HostCounts.h"

#include <array>
#include <thread>

namespace juce
{
// The framework's native message pump, one message per call.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace vesk::testing
{
namespace
{

// Index 0 is "Default" and has no row in the preset table, so program p is factoryPresets[p - 1]
// and the valid indices run from 0 to numPrograms - 1.
constexpr int numPrograms = 1 + static_cast<int>(params::numFactoryPresets);

using HostRecord = HostCounts;

/** The texts a program sets, host order. */
std::vector<juce::String> programTexts(VeskProcessor& processor, int program)
{
    // Program 0 takes its texts from the parameters' own defaults, any other from its table row:
    // program 1 reads factoryPresets[0]. Both the row and getParameters() are indexed by i, so
    // they must keep the same order.
    std::vector<juce::String> texts;
    for (size_t i = 0; i < params::numParameters; ++i)
    {
        auto* parameter = processor.getParameters()[static_cast<int>(i)];
        texts.push_back(program == 0 ? parameter->getText(parameter->getDefaultValue(), 100)
                                     : juce::String::fromUTF8(params::factoryPresets[static_cast<size_t>(program - 1)].texts[i]));
    }
    return texts;
}

// Comparing displayed texts rather than floats lets a live value be held against a preset's text.
// Two values that print alike count as equal.
std::vector<juce::String> liveTexts(VeskProcessor& processor)
{
    std::vector<juce::String> texts;
    for (auto* parameter : processor.getParameters())
        texts.push_back(parameter->getText(parameter->getValue(), 100));
    return texts;
}

TEST(ProcessorPrograms, DefaultThenTheFactoryPresetsByName)
{
    // Declared before the processor so that it is destroyed after it: the framework must outlive
    // what uses its message thread.
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    ASSERT_EQ(processor.getNumPrograms(), numPrograms);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // A host's program-list scan rejects an empty name.
    EXPECT_EQ(processor.getProgramName(0), "Default");
    for (int program = 1; program < numPrograms; ++program)
        EXPECT_EQ(processor.getProgramName(program), params::factoryPresets[static_cast<size_t>(program - 1)].name);
    // Renaming is expected to have no effect, so the name read back is still the built-in one.
    processor.changeProgramName(0, "Mine");
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_EQ(processor.getBypassParameter(), processor.valueTreeState.getParameter(params::id::bypass));

    // Indices outside the list name nothing and choose nothing.
    const auto before = liveTexts(processor);
    // The nearest index on each side of the valid range.
    for (const int outside : { -1, numPrograms })
    {
        EXPECT_EQ(processor.getProgramName(outside), "");
        processor.setCurrentProgram(outside);
        EXPECT_EQ(processor.getCurrentProgram(), 0);
        EXPECT_EQ(liveTexts(processor), before);
    }
}

TEST(ProcessorPrograms, ChoosingOneSetsItsValuesWithAGesturePerParameterMovedAsOneStep)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    // Default goes last because a new processor already holds the defaults: chosen first, it would
    // move nothing. Each program therefore starts from the values of the one before it.
    std::vector<int> order;
    for (int program = 1; program < numPrograms; ++program)
        order.push_back(program);
    order.push_back(0);
    for (const int program : order)
    {
        SCOPED_TRACE(processor.getProgramName(program).toStdString());
        // Read before the call, since the difference between these texts and the expected ones
        // decides which parameters should be reported.
        const auto before = liveTexts(processor);
        const auto expected = programTexts(processor, program);
        // A new record for each program, so the counts below belong to this one choice.
        HostRecord host;
        processor.addListener(&host);
        processor.setCurrentProgram(program);
        processor.removeListener(&host);

        EXPECT_EQ(processor.getCurrentProgram(), program);
        EXPECT_EQ(liveTexts(processor), expected);
        for (size_t i = 0; i < params::numParameters; ++i)
        {
            // A parameter whose text stays the same must be reported 0 times, one that changes
            // exactly once: one begin, one value, one end.
            const int moved = before[i] != expected[i] ? 1 : 0;
            EXPECT_EQ(host.begins[i], moved) << params::hostOrder[i];
            EXPECT_EQ(host.ends[i], moved) << params::hostOrder[i];
            EXPECT_EQ(host.values[i], moved) << params::hostOrder[i];
        }
        EXPECT_EQ(processor.undoHistory.undoName(), "Load preset " + processor.getProgramName(program));
    }
}

TEST(ProcessorPrograms, TheCurrentProgramIsNotSavedWithTheState)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor chosen, typed, loaded;
    chosen.setCurrentProgram(5);
    // Copies the values one at a time without choosing a program, so the two processors differ
    // only in their current program, 5 against 0.
    for (size_t i = 0; i < params::numParameters; ++i)
        typed.getParameters()[static_cast<int>(i)]->setValueNotifyingHost(chosen.getParameters()[static_cast<int>(i)]->getValue());
    juce::MemoryBlock fromProgram, fromValues;
    chosen.getStateInformation(fromProgram);
    typed.getStateInformation(fromValues);
    EXPECT_TRUE(fromProgram == fromValues) << "the same values, saved the same";

    // Moves off program 0 first. Otherwise the 0 expected after the load would also be seen if the
    // load left the program alone.
    loaded.setCurrentProgram(3);
    loaded.setStateInformation(fromProgram.getData(), static_cast<int>(fromProgram.getSize()));
    EXPECT_EQ(loaded.getCurrentProgram(), 0);
    EXPECT_EQ(liveTexts(loaded), liveTexts(chosen));
}

struct OffThreadCase
{
    const char* name;
    juce::AudioProcessor::WrapperType wrapper;
    bool atOnce; // applied when the call returns, as a restored state; else on the message thread
};

TEST(ProcessorPrograms, OffTheMessageThreadEachFormatGetsWhatItsHostNeeds)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const OffThreadCase cases[] = {
        { "LV2: a preset restore", juce::AudioProcessor::wrapperType_LV2, true },
        { "VST3: the host's program parameter", juce::AudioProcessor::wrapperType_VST3, false },
        { "standalone", juce::AudioProcessor::wrapperType_Standalone, true },
    };
    const int brickwall = programs::find("Brickwall"); // moves the lookahead, hence the latency
    // Index 0 would be Default, which has no table row and would not bring the preset's lookahead.
    ASSERT_GT(brickwall, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A processor takes its wrapper type from this setting while it is constructed, so it is
        // set just before and put back just after.
        juce::AudioProcessor::setTypeOfNextNewPlugin(c.wrapper);
        VeskProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        // A step to undo, made as the editor makes one.
        auto* threshold = processor.valueTreeState.getParameter(params::id::threshold);
        threshold->beginChangeGesture();
        threshold->setValueNotifyingHost(threshold->convertTo0to1(-40.0f));
        threshold->endChangeGesture();
        // Without a step to undo here, the later check that a restore clears the history would
        // pass with nothing to clear.
        ASSERT_TRUE(processor.undoHistory.canUndo());

        const auto before = liveTexts(processor);
        const auto expected = programTexts(processor, brickwall);
        // Listening starts after the threshold edit, so that edit's gesture is not counted.
        HostRecord host;
        processor.addListener(&host);
        // The test's own thread is the message thread and is blocked in join(), so no message can
        // be handled during the call. What has changed once it returns was changed by the call
        // itself. A call that waited for the message thread would hang here.
        std::thread([&] { processor.setCurrentProgram(brickwall); }).join();
        // Holds in both cases: the new index is reported at once even where the values follow
        // later.
        EXPECT_EQ(processor.getCurrentProgram(), brickwall);
        if (c.atOnce)
        {
            EXPECT_EQ(liveTexts(processor), expected);
            EXPECT_EQ(host.gestures(), 0) << "a restore is not an edit";
            EXPECT_FALSE(processor.undoHistory.canUndo()) << "a restored state clears the history";
            EXPECT_EQ(processor.getPublishedLookaheadMs(), 5.0f) << "the loaded lookahead at once";
        }
        else
        {
            EXPECT_EQ(liveTexts(processor), before) << "not before the message thread takes it";
            // Taken at the processor's next timer tick (50 ms): a second is ample.
            const double deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0;
            // No message loop runs in the test, so messages are pumped by hand, one per call, with
            // a 1 ms sleep when none is pending. The loop ends as soon as the values arrive; on a
            // timeout the check after it fails.
            while (liveTexts(processor) != expected && juce::Time::getMillisecondCounterHiRes() < deadline)
                if (! juce::dispatchNextMessageOnSystemQueue(true))
                    juce::Thread::sleep(1);
            EXPECT_EQ(liveTexts(processor), expected);
            // The texts in "before" include the -40 threshold edit, so the threshold counts as
            // moved if the preset shows any other text.
            for (size_t i = 0; i < params::numParameters; ++i)
                EXPECT_EQ(host.ends[i], before[i] != expected[i] ? 1 : 0) << params::hostOrder[i];
            EXPECT_EQ(processor.undoHistory.undoName(), "Load preset Brickwall");
        }
        // The record is destroyed before the processor, being declared later, so it must be
        // unregistered first.
        processor.removeListener(&host);
    }
}

} // namespace
} // namespace vesk::testing
