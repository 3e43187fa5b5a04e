/*
 * A test takes one snapshot before a load and one after, then has the two compared. An empty list
 * of changes means that every value covered here stayed the same. The snapshot holds copies, so it
 * stays valid while the processor moves on.
 */
#pragma once
// Everything a state load may change in a processor, for before/after comparisons.

#include "params/ParameterIds.h"
#include "processor/VeskProcessor.h"

#include <array>
#include <string>
#include <vector>

namespace vesk::testing
{

struct LoadSnapshot
{
    std::array<float, params::numParameters> values {}; // normalised, host order
    Setting other;
    Slot activeSlot = Slot::a;
    uint8_t drawerOpen = 0;
    int32_t drawerPage = 0;
    int latency = 0;
};

// The fields are read one after another with no lock held here, so a change made meanwhile could
// leave a mix of old and new values.
inline LoadSnapshot loadSnapshot(VeskProcessor& processor)
{
    LoadSnapshot s;
    for (size_t i = 0; i < params::numParameters; ++i)
        s.values[i] = processor.getParameters()[static_cast<int>(i)]->getValue();
    s.other = processor.slots.otherSetting();
    s.activeSlot = processor.getActiveSlot();
    s.drawerOpen = processor.editorFeed.drawerOpen.load();
    s.drawerPage = processor.editorFeed.drawerPage.load();
    s.latency = processor.getLatencySamples();
    return s;
}

/** What differs between the two, one line each: "parameter threshold changed from 0.5 to 0.7". */
inline std::vector<std::string> loadSnapshotChanges(const LoadSnapshot& before, const LoadSnapshot& after)
{
    std::vector<std::string> changes;
    // Callers compare in the value's own type; the doubles serve only the message. It prints six
    // decimals, so a tiny change can show the same number twice, as in 0.500000 to 0.500000.
    const auto changed = [&](bool same, const std::string& what, double from, double to) {
        if (! same)
            changes.push_back(what + " changed from " + std::to_string(from) + " to " + std::to_string(to));
    };
    for (size_t i = 0; i < params::numParameters; ++i)
    {
        // The comparison is exact, with no tolerance, so even a rounding difference from a reload
        // is reported.
        changed(before.values[i] == after.values[i], std::string("parameter ") + params::hostOrder[i], before.values[i], after.values[i]);
        changed(before.other.values[i] == after.other.values[i], std::string("the other slot's ") + params::hostOrder[i],
                before.other.values[i], after.other.values[i]);
    }
    changed(before.activeSlot == after.activeSlot, "the active slot", static_cast<int>(before.activeSlot), static_cast<int>(after.activeSlot));
    changed(before.drawerOpen == after.drawerOpen, "drawerOpen", before.drawerOpen, after.drawerOpen);
    changed(before.drawerPage == after.drawerPage, "drawerPage", before.drawerPage, after.drawerPage);
    changed(before.latency == after.latency, "latency", before.latency, after.latency);
    return changes;
}

} // namespace vesk::testing
