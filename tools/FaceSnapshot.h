#pragma once
// The face drawn into an image without a window: a processor with parameters set from host
// texts, its editor bound to them as in a host, and the panel given fixed readings. vesk-snapshot
// and the face tests' reference pictures both draw through here, so the pictures the tests keep
// are the pictures the tool writes.

#include "CommandLine.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace vesk::tools
{
inline constexpr float snapshotSilenceDb = -100.0f;

/** Key-level histories the sidechain page can show: 800 points, 100 per second. */
inline constexpr const char* keyHistoryPatterns[] { "silent", "steady", "pulses", "ramp" };

/** Fixed meter readings. The held readouts show the left channels; peaks sit 2 dB above. */
struct SnapshotMeters
{
    std::array<float, 4> levelsDb { snapshotSilenceDb, snapshotSilenceDb, snapshotSilenceDb, snapshotSilenceDb }; // in L, in R, out L, out R
    float reductionDb = 0.0f;
};

struct FaceSnapshot
{
    int width = 1072;
    int scale = 1;
    int drawer = -1; // -1 closed, else the page
    std::optional<SnapshotMeters> meters;
    juce::String keyHistory = "silent";
    float duckPhase = 0.3f;
    bool bypassed = false;
    bool keyConnected = false;
    bool setup = false;
    // The plug-in menu's side: a factory preset's name or a preset file loaded first (its name
    // beside the title while the parameters leave it as it is); the live slot, the other one at
    // the defaults (unset: B holds what A holds, as a session saved before B existed); the
    // menu, or the name prompt of "Save preset...", open.
    juce::String preset;
    juce::String slot; // "", "A" or "B"
    juce::String menu; // "", "open" or "save"
    ParameterTexts parameters;
    // The typed-entry field open on a knob's value (parameter id) with a text in it; a text that
    // does not read is shown marked, as after Enter.
    juce::String fieldId;
    juce::String fieldText;
};

/** Draws the face (the framework must be running). A parameter text that cannot be set throws a
    Failure with exit code 2. */
juce::Image drawFaceSnapshot(const FaceSnapshot& snapshot);
} // namespace vesk::tools
