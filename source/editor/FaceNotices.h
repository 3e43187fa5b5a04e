#pragma once
// Words the display's readout strip shows for a change the face would otherwise not show: a
// release value stored while auto release is in force, a press on a switch the mode does not
// offer. The panel holds one notice and counts it down on its timer; the face draws it.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vesk
{

class VeskEditor;

struct ReadoutNotice
{
    static constexpr int32_t holdTicks = 45; // 1.5 s of the panel's 30 Hz timer; a touched readout holds as long

    juce::String caption; // drawn like the strip's names
    juce::String value;   // drawn like the strip's values
    int32_t ticksLeft = 0;

    bool showing() const noexcept { return ticksLeft > 0; }
    void show(const juce::String& newCaption, const juce::String& newValue)
    {
        caption = newCaption;
        value = newValue;
        ticksLeft = holdTicks;
    }
    void clear() noexcept { ticksLeft = 0; }
    /** One timer tick; true when the notice has just gone. */
    bool tick() noexcept { return ticksLeft > 0 && --ticksLeft == 0; }
};

namespace notices
{
inline constexpr const char* detectorCaption = "RMS DETECTION:";
inline constexpr const char* detectorValue = "CLEAN ONLY";

/** After the editor changed knob `slot`: while auto release holds the release knob (its readout
    "AUTO"), shows the stored release ("RELEASE 416 ms · AUTO"); a knee value, which the face
    shows only as HARD or SOFT, shows as "KNEE 6.0 dB". Other slots show nothing. */
void storedValueChanged(VeskEditor& editor, int slot);
} // namespace notices

} // namespace vesk
