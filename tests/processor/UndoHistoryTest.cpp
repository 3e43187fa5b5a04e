// Undo and redo: each gesture (a drag, a click, a typed value, two parameters moved by one
// handle), each preset load and each A/B switch or copy is one step, undone and redone in
// order through the parameters, as the host sees them. Host automation makes no step, a click
// that moved nothing neither; a host state restore clears the history.

#include "ProcessorTestSupport.h"

#include "params/ParameterIds.h"
#include "support/HostCounts.h"

#include <array>
#include <functional>
#include <string>
#include <thread>

namespace vesk::testing
{
namespace
{

namespace id = params::id;

/** A gesture as the editor makes one: begin, the values, end. */
void gesture(VeskProcessor& processor, const char* parameterId, std::initializer_list<float> values)
{
    auto* parameter = processor.valueTreeState.getParameter(parameterId);
    parameter->beginChangeGesture();
    for (const float value : values)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

/** What a step can change, as values to compare. */
struct State
{
    Slot active;
    std::vector<float> live, other;
    bool operator==(const State& s) const { return active == s.active && live == s.live && other == s.other; }
};

State stateOf(VeskProcessor& processor)
{
    State s { processor.getActiveSlot(), {}, {} };
    for (auto* parameter : processor.getParameters())
        s.live.push_back(parameter->getValue());
    const auto other = processor.slots.otherSetting();
    s.other.assign(other.values.begin(), other.values.end());
    return s;
}

using HostView = HostCounts;

struct StepCase
{
    const char* name; // the step's name, empty when the action makes none
    std::function<void(VeskProcessor&)> action;
};

TEST(UndoHistory, EveryGesturePresetAndSwitchIsAStepUndoneAndRedoneInOrder)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    const StepCase actions[] = {
        { "Threshold", [](auto& p) { gesture(p, id::threshold, { -20.0f, -26.0f, -31.5f }); } },
        { "Bypass", [](auto& p) { gesture(p, id::bypass, { 1.0f }); } },
        { "", [](auto& p) { gesture(p, id::bypass, { 1.0f }); } },             // a click that moves nothing
        { "", [](auto& p) { setParameter(p, id::ratio, 12.0f); } },             // host automation, no gesture
        { "Duck Depth & Duck Length",
          [](auto& p) {
              auto* depth = p.valueTreeState.getParameter(id::duckDepth);
              auto* length = p.valueTreeState.getParameter(id::duckLength);
              depth->beginChangeGesture();
              length->beginChangeGesture();
              depth->setValueNotifyingHost(depth->convertTo0to1(40.0f));
              length->setValueNotifyingHost(length->convertTo0to1(70.0f));
              length->endChangeGesture();
              depth->endChangeGesture();
          } },
        { "Load preset Parallel Smash", [](auto& p) { p.setCurrentProgram(3); } },
        { "Switch to B", [](auto& p) { p.switchToSlot(Slot::b); } },
        { "Mode", [](auto& p) { gesture(p, id::mode, { 3.0f }); } },
        { "Copy B to A", [](auto& p) { p.copySlot(Slot::b); } },
        { "Switch to A", [](auto& p) { p.switchToSlot(Slot::a); } },
        { "Load preset Default", [](auto& p) { p.setCurrentProgram(0); } },
    };
    std::vector<State> states { stateOf(processor) };
    std::vector<std::string> names;
    for (const auto& step : actions)
    {
        step.action(processor);
        if (*step.name == 0)
        {
            EXPECT_EQ(processor.undoHistory.undoName().toStdString(), names.empty() ? "" : names.back()) << "no step after the one before";
            // Automation stays where it went, whatever is undone before the next step moves it.
            const auto now = stateOf(processor);
            for (size_t i = 0; i < params::numParameters; ++i)
                if (now.live[i] != states.back().live[i])
                    for (auto& earlier : states)
                        earlier.live[i] = now.live[i];
            continue;
        }
        EXPECT_EQ(processor.undoHistory.undoName(), step.name);
        states.push_back(stateOf(processor));
        names.push_back(step.name);
    }
    ASSERT_FALSE(processor.undoHistory.canRedo());

    for (size_t i = names.size(); i-- > 0;)
    {
        SCOPED_TRACE("undo " + names[i]);
        EXPECT_EQ(processor.undoHistory.undoName().toStdString(), names[i]);
        ASSERT_TRUE(processor.undoHistory.undo());
        EXPECT_TRUE(stateOf(processor) == states[i]);
        EXPECT_EQ(processor.undoHistory.redoName().toStdString(), names[i]);
    }
    EXPECT_FALSE(processor.undoHistory.canUndo());
    EXPECT_FALSE(processor.undoHistory.undo());
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE("redo " + names[i]);
        ASSERT_TRUE(processor.undoHistory.redo());
        EXPECT_TRUE(stateOf(processor) == states[i + 1]);
    }
    EXPECT_FALSE(processor.undoHistory.redo());

    // A new step after an undo drops what could have been redone.
    processor.undoHistory.undo();
    gesture(processor, id::knee, { 12.0f });
    EXPECT_EQ(processor.undoHistory.undoName(), "Knee");
    EXPECT_FALSE(processor.undoHistory.canRedo());
}

TEST(UndoHistory, UndoGoesThroughTheHostAndLeavesOtherParametersWhereTheyAre)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    gesture(processor, id::threshold, { -30.0f });
    processor.setCurrentProgram(1);
    setParameter(processor, id::duck, 1.0f); // automation after the step

    HostView host;
    processor.addListener(&host);
    const auto before = stateOf(processor);
    ASSERT_TRUE(processor.undoHistory.undo());
    const auto after = stateOf(processor);
    processor.removeListener(&host);

    for (size_t i = 0; i < params::numParameters; ++i)
    {
        const int moved = before.live[i] != after.live[i] ? 1 : 0;
        EXPECT_EQ(host.begins[i], moved) << params::hostOrder[i];
        EXPECT_EQ(host.ends[i], moved) << params::hostOrder[i];
        EXPECT_EQ(host.values[i], moved) << params::hostOrder[i];
    }
    EXPECT_FLOAT_EQ(parameterValue(processor, id::threshold), -30.0f);
    EXPECT_EQ(parameterValue(processor, id::duck), 1.0f) << "automation is not undone with a step that did not make it";
}

TEST(UndoHistory, KeepsItsNewestStepsAndAtLeastSixtyFour)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    constexpr int steps = static_cast<int>(UndoHistory::maxSteps) + 20;
    static_assert(UndoHistory::maxSteps >= 64);
    for (int step = 1; step <= steps; ++step)
        gesture(processor, id::threshold, { -0.1f * static_cast<float>(step) });
    int undone = 0;
    while (processor.undoHistory.undo())
        ++undone;
    EXPECT_EQ(undone, static_cast<int>(UndoHistory::maxSteps));
    EXPECT_FLOAT_EQ(parameterValue(processor, id::threshold), -0.1f * static_cast<float>(steps - undone));
}

TEST(UndoHistory, AStateTheHostRestoresClearsIt)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const auto restore = [&] { processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); };
    struct RestoreCase
    {
        const char* name;
        std::function<void()> restore;
    };
    const RestoreCase cases[] = {
        { "on the message thread", restore },
        { "from a host thread of its own", [&] { std::thread(restore).join(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        gesture(processor, id::threshold, { -30.0f });
        processor.undoHistory.undo();
        gesture(processor, id::ratio, { 6.0f });
        processor.undoHistory.undo();
        ASSERT_TRUE(processor.undoHistory.canRedo());
        gesture(processor, id::knee, { 1.0f });
        c.restore();
        EXPECT_FALSE(processor.undoHistory.canUndo());
        EXPECT_FALSE(processor.undoHistory.canRedo());
        EXPECT_EQ(processor.undoHistory.undoName(), "");
    }

    // A restore in the middle of a drag: the drag's start belongs to what was replaced.
    auto* threshold = processor.valueTreeState.getParameter(id::threshold);
    threshold->beginChangeGesture();
    threshold->setValueNotifyingHost(threshold->convertTo0to1(-50.0f));
    std::thread(restore).join();
    threshold->setValueNotifyingHost(threshold->convertTo0to1(-45.0f));
    threshold->endChangeGesture();
    EXPECT_FALSE(processor.undoHistory.canUndo());
    // A state the load refuses changes nothing, the history neither.
    gesture(processor, id::threshold, { -10.0f });
    processor.setStateInformation("junk", 4);
    EXPECT_EQ(processor.undoHistory.undoName(), "Threshold");
}

} // namespace
} // namespace vesk::testing
