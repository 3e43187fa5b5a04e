#pragma once
// A complete setting of the 24 parameters, as presets, the A/B slots and undo steps hold it,
// and the one way such a setting reaches the live parameters: through the parameters
// themselves, each change inside a gesture, so that a host sees and records it.

#include "params/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <bitset>
#include <atomic>
#include <cstdint>

namespace vesk
{

/** Every parameter's normalised value, in host order. Normalised, because that is what a
    parameter takes and gives back. */
struct Setting
{
    std::array<float, params::numParameters> values {};
};

enum class Slot : int32_t
{
    a = 0,
    b = 1,
};

/** The A/B pair. The live parameters are the active slot; the other slot waits here. Atomics:
    a host may save or restore the state on a thread of its own while the message thread
    switches. */
struct SettingSlots
{
    std::atomic<int32_t> active { static_cast<int32_t>(Slot::a) };
    std::array<std::atomic<float>, params::numParameters> other {};

    Slot activeSlot() const noexcept { return active.load() == static_cast<int32_t>(Slot::b) ? Slot::b : Slot::a; }
    Setting otherSetting() const noexcept;
    void setOther(const Setting& setting) noexcept;
};

/** The slot that is not `slot`. */
constexpr Slot otherSlot(Slot slot) noexcept
{
    return slot == Slot::a ? Slot::b : Slot::a;
}

/** "A" or "B". */
const char* slotName(Slot slot) noexcept;

/** The live values of the processor's parameters (the 24 of params::createLayout). */
Setting captureSetting(const juce::AudioProcessor& processor);

/** Every parameter at its default. */
Setting defaultSetting(const juce::AudioProcessor& processor);

/** A normalised value as the parameter holds it once set to it (snapped to its grid). */
float heldValue(const juce::AudioProcessorParameter& parameter, float normalised);

/** The parameters, in host order, for which the two settings hold different values (once
    snapped to their grids). */
std::bitset<params::numParameters> changedParameters(const juce::AudioProcessor& processor, const Setting& a, const Setting& b);

/** Whether the two settings hold the same value for every parameter (once snapped to its grid). */
bool sameSetting(const juce::AudioProcessor& processor, const Setting& a, const Setting& b);

/** Whether setting the parameter to `target` would change what it holds. */
bool wouldChange(const juce::AudioProcessorParameter& parameter, float target);

/** Sets every parameter the setting changes, in host order; with gestures each inside its own
    begin and end, so a host records the change. Returns how many changed. Message thread when
    with gestures (the VST3 wrapper passes gestures to the host only from there). */
int applySetting(juce::AudioProcessor& processor, const Setting& setting, bool withGestures);

} // namespace vesk
