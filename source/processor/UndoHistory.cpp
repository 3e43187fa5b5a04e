/*
 * Records edits as before and after snapshots in a ring, from two sources: finished parameter
 * gestures and perform(), both ending in push(). Undo and redo go through restore(), which merges
 * a step into the current settings, and apply(), which sets them while the applying flag keeps the
 * resulting gestures from being recorded. A restore noted on another thread only raises a counter;
 * the message thread compares it before using the steps and clears them if it moved.
 */
#include "processor/UndoHistory.h"

namespace vesk
{

UndoHistory::UndoHistory(juce::AudioProcessor& processorIn, SettingSlots& slotsIn, std::function<void()> afterChangeIn)
    : processor(processorIn), slots(slotsIn), afterChange(std::move(afterChangeIn)), steps(maxSteps)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
}

UndoHistory::~UndoHistory()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
}

bool UndoHistory::canUndo()
{
    catchUpWithRestores();
    return done > 0;
}

bool UndoHistory::canRedo()
{
    catchUpWithRestores();
    return done < kept;
}

juce::String UndoHistory::undoName()
{
    // canUndo() runs first, so done is at least 1 when the index is taken.
    return canUndo() ? stepAt(done - 1).name : juce::String();
}

juce::String UndoHistory::redoName()
{
    return canRedo() ? stepAt(done).name : juce::String();
}

bool UndoHistory::undo()
{
    if (! canUndo())
        return false;
    // done moves before the restore here and after it in redo(), so both use the same step: from
    // done = 3, undo applies step 2's before, and redo then applies its after.
    --done;
    restore(stepAt(done), stepAt(done).before);
    return true;
}

bool UndoHistory::redo()
{
    if (! canRedo())
        return false;
    restore(stepAt(done), stepAt(done).after);
    ++done;
    return true;
}

void UndoHistory::perform(const juce::String& name, const EditSnapshot& target)
{
    catchUpWithRestores();
    const auto before = snapshot();
    apply(target);
    const auto after = snapshot();

    // Compared with a fresh snapshot, not with target, so the step holds the values the parameters
    // really took.
    const auto changed = changedParameters(processor, before.live, after.live);
    const bool pairChanged = before.activeSlot != after.activeSlot || ! sameSetting(processor, before.other, after.other);
    if (changed.none() && ! pairChanged)
        return;
    push({ name, before, after, changed });
}

EditSnapshot UndoHistory::snapshot() const
{
    return { slots.activeSlot(), captureSetting(processor), slots.otherSetting() };
}

void UndoHistory::clear()
{
    kept = 0;
    done = 0;
    // A gesture still open now has its end ignored, since its before snapshot predates the
    // clearing.
    openGestures.reset();
}

void UndoHistory::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    // Gestures come from the editor and from this class on the message thread; the ones the
    // history makes itself belong to the step being made.
    if (! juce::MessageManager::existsAndIsCurrentThread() || applying)
        return;
    if (parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= params::numParameters)
        return;
    catchUpWithRestores();
    const auto index = static_cast<size_t>(parameterIndex);
    if (gestureIsStarting)
    {
        // Gestures that overlap (a handle moving two parameters) make one step.
        if (openGestures.none())
        {
            beforeGesture = snapshot();
            gestured.reset();
        }
        openGestures.set(index);
        gestured.set(index);
        return;
    }
    if (! openGestures.test(index))
        return;
    openGestures.reset(index);
    if (openGestures.any())
        return;

    Step step { {}, beforeGesture, snapshot(), {} };
    // The mask leaves out parameters that automation moved during the gesture.
    step.changed = gestured & changedParameters(processor, step.before.live, step.after.live);
    // A click that moved nothing is no step.
    if (step.changed.none())
        return;
    juce::StringArray names;
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < params::numParameters; ++i)
        if (step.changed.test(i))
            names.add(parameters[static_cast<int>(i)]->getName(maxNameLength));
    step.name = names.joinIntoString(" & ");
    push(std::move(step));
}

void UndoHistory::catchUpWithRestores()
{
    const auto count = restores.load();
    if (count == restoresSeen)
        return;
    restoresSeen = count;
    clear();
}

void UndoHistory::push(Step step)
{
    kept = done; // what could have been redone goes
    if (kept == maxSteps)
    {
        // With oldest = 5 and 128 kept, oldest becomes 6 and kept 127, so stepAt(127) is slot 5,
        // the one just freed.
        oldest = (oldest + 1) % maxSteps;
        --kept;
    }
    stepAt(kept) = std::move(step);
    done = ++kept;
}

void UndoHistory::restore(const Step& step, const EditSnapshot& to)
{
    auto target = snapshot();
    for (size_t i = 0; i < params::numParameters; ++i)
        if (step.changed.test(i))
            target.live.values[i] = to.live.values[i];
    target.activeSlot = to.activeSlot;
    target.other = to.other;
    apply(target);
}

void UndoHistory::apply(const EditSnapshot& target)
{
    applying = true;
    applySetting(processor, target.live, true);
    slots.setOther(target.other);
    slots.active.exchange(static_cast<int32_t>(target.activeSlot));
    applying = false;
    // Called last, so the callback finds the parameters, the other setting and the active slot
    // already in place.
    if (afterChange)
        afterChange();
}

} // namespace vesk
