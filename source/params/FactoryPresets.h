#pragma once
// The factory presets: settings that show what each character is for. Every preset sets all 28
// parameters, as the texts a host shows for them (and a user could type), in host order. They
// are the plug-in's programs after the first, "Default" (every parameter at its default).
// Framework-free, so the tests that reach the plug-in only as a bundle or a program can read it.

#include "params/ParameterIds.h"

#include <array>
#include <cstddef>

namespace vesk::params
{

struct FactoryPreset
{
    const char* name;
    std::array<const char*, numParameters> texts; // host order (hostOrder in ParameterIds.h)
};

/** The first program's name: the parameters' defaults. */
inline constexpr const char* defaultProgramName = "Default";

inline constexpr std::size_t numFactoryPresets = 16;

// Columns, in host order:
//   mode, threshold, ratio, attack, release, knee, makeup, mix, colour,
//   schpf, hold, range, lookahead,
//   auto, autorelease, rms, extkey, oversampling, bypass,
//   duck, duckrate, duckdepth, ducklength, duckshape,
//   link, stereo, monitor, sclpf (at their defaults: the presets are older than these controls)
// "\xc2\xb5s" is the µs the attack and release texts show below a millisecond.
inline constexpr std::array<FactoryPreset, numFactoryPresets> factoryPresets { {
    // BUS: holds a drum bus together; the filtered key keeps the kick from pumping it.
    { "Drum Bus Glue",
      { "BUS", "-20.0 dB", "4.0:1", "10.0 ms", "100 ms", "6.0 dB", "+2.0 dB", "100%", "40%",
        "80 Hz", "Off", "Off", "Off",
        "Off", "On", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // BUS: a couple of dB on a whole mix, slow attack to keep the transients.
    { "Mix Bus Glue",
      { "BUS", "-14.0 dB", "2.0:1", "30.0 ms", "100 ms", "6.0 dB", "+1.0 dB", "100%", "30%",
        "60 Hz", "Off", "Off", "Off",
        "Off", "On", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // FET: crushed hard, blended under the dry signal.
    { "Parallel Smash",
      { "FET", "-30.0 dB", "20.0:1", "100 \xc2\xb5s", "60.0 ms", "0.0 dB", "+10.0 dB", "40%", "70%",
        "Off", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // FET: fast enough to catch a vocal's consonants and bring it forward.
    { "Vocal Grab",
      { "FET", "-20.0 dB", "4.0:1", "800 \xc2\xb5s", "80.0 ms", "3.0 dB", "+4.0 dB", "100%", "50%",
        "80 Hz", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // FET: a slow attack lets the snare's crack through before the gain comes down.
    { "Snare Snap",
      { "FET", "-24.0 dB", "6.0:1", "30.0 ms", "50.0 ms", "0.0 dB", "+4.0 dB", "100%", "40%",
        "Off", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // OPTO: evens out a vocal's phrases; the filtered key ignores plosives and rumble.
    { "Vocal Leveller",
      { "OPTO", "-24.0 dB", "3.0:1", "10.0 ms", "300 ms", "6.0 dB", "+3.0 dB", "100%", "30%",
        "100 Hz", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // OPTO: holds a bass line at one level, note after note.
    { "Bass Leveller",
      { "OPTO", "-22.0 dB", "4.0:1", "20.0 ms", "400 ms", "6.0 dB", "+3.0 dB", "100%", "40%",
        "Off", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // VARI-MU: a wide knee and a low ratio on the master, never more than 4 dB of reduction.
    { "Master Glue",
      { "VARI-MU", "-12.0 dB", "1.5:1", "30.0 ms", "600 ms", "12.0 dB", "+1.0 dB", "100%", "30%",
        "90 Hz", "Off", "4.0 dB", "Off",
        "Off", "Off", "Off", "Off", "High Quality 4x", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // VARI-MU: thick and coloured, for pads and keys.
    { "Warm Squeeze",
      { "VARI-MU", "-24.0 dB", "6.0:1", "20.0 ms", "800 ms", "12.0 dB", "+5.0 dB", "100%", "80%",
        "Off", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // CLEAN: transparent peak control; the lookahead lets it meet a peak without overshoot.
    { "Peak Control",
      { "CLEAN", "-6.0 dB", "10.0:1", "500 \xc2\xb5s", "80.0 ms", "2.0 dB", "+0.0 dB", "100%", "0%",
        "Off", "Off", "Off", "2.0 ms",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // CLEAN: a limiter; lookahead and hold keep the gain from rippling under a loud passage.
    { "Brickwall",
      { "CLEAN", "-1.0 dB", "100.0:1", "20 \xc2\xb5s", "50.0 ms", "0.0 dB", "+0.0 dB", "100%", "0%",
        "Off", "5.00 ms", "Off", "5.0 ms",
        "Off", "Off", "Off", "Off", "High Quality 4x", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // CLEAN: RMS detection and a soft knee, levelling by loudness rather than by peaks.
    { "Smooth RMS",
      { "CLEAN", "-20.0 dB", "2.0:1", "20.0 ms", "200 ms", "10.0 dB", "+0.0 dB", "100%", "0%",
        "Off", "Off", "Off", "Off",
        "On", "Off", "On", "Off", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // The external key ducks the track (a bass under its kick); range caps the dip at 12 dB.
    { "Kick Duck",
      { "CLEAN", "-30.0 dB", "10.0:1", "1.00 ms", "120 ms", "3.0 dB", "+0.0 dB", "100%", "0%",
        "Off", "10.0 ms", "12.0 dB", "Off",
        "Off", "Off", "Off", "On", "High Quality", "Off",
        "Off", "1/4", "100%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // The tempo-synced duck alone (1:1 compresses nothing): a dip on every quarter note.
    { "Quarter Duck",
      { "CLEAN", "0.0 dB", "1.0:1", "10.0 ms", "120 ms", "6.0 dB", "+0.0 dB", "100%", "0%",
        "Off", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "On", "1/4", "80%", "50%", "SMOOTH",
        "100%", "L/R", "Normal", "Off" } },
    // A short, fast pump on every eighth note.
    { "Eighth Pump",
      { "CLEAN", "0.0 dB", "1.0:1", "10.0 ms", "120 ms", "6.0 dB", "+0.0 dB", "100%", "0%",
        "Off", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "On", "1/8", "60%", "40%", "FAST",
        "100%", "L/R", "Normal", "Off" } },
    // A slow swell back up over each half note, under light bus compression.
    { "Half Note Swell",
      { "BUS", "-18.0 dB", "2.0:1", "10.0 ms", "120 ms", "6.0 dB", "+0.0 dB", "100%", "30%",
        "Off", "Off", "Off", "Off",
        "Off", "Off", "Off", "Off", "High Quality", "Off",
        "On", "1/2", "70%", "80%", "SOFT",
        "100%", "L/R", "Normal", "Off" } },
} };

} // namespace vesk::params
