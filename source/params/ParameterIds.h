#pragma once
// The string ids of the 28 host parameters (the only keys by which the processor, the stored
// state and the editor address a parameter), their host order and their default values.
// Framework-free, so any unit can include it.

#include <array>
#include <cstddef>

namespace vesk::params
{

namespace id
{
inline constexpr const char* mode = "mode";
inline constexpr const char* threshold = "threshold";
inline constexpr const char* ratio = "ratio";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* knee = "knee";
inline constexpr const char* makeup = "makeup";
inline constexpr const char* mix = "mix";
inline constexpr const char* colour = "colour";
inline constexpr const char* schpf = "schpf";
inline constexpr const char* hold = "hold";
inline constexpr const char* range = "range";
inline constexpr const char* lookahead = "lookahead";
inline constexpr const char* autoMakeup = "auto";
inline constexpr const char* autoRelease = "autorelease";
inline constexpr const char* rms = "rms";
inline constexpr const char* extKey = "extkey";
inline constexpr const char* oversampling = "oversampling";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* duck = "duck";
inline constexpr const char* duckRate = "duckrate";
inline constexpr const char* duckDepth = "duckdepth";
inline constexpr const char* duckLength = "ducklength";
inline constexpr const char* duckShape = "duckshape";
inline constexpr const char* link = "link";
inline constexpr const char* stereo = "stereo";
inline constexpr const char* monitor = "monitor";
inline constexpr const char* sclpf = "sclpf";
} // namespace id

inline constexpr std::size_t numParameters = 28;

/** The ids in host order: index i here is the host's parameter index i. */
inline constexpr std::array<const char*, numParameters> hostOrder {
    id::mode, id::threshold, id::ratio, id::attack, id::release, id::knee,
    id::makeup, id::mix, id::colour, id::schpf, id::hold, id::range,
    id::lookahead, id::autoMakeup, id::autoRelease, id::rms, id::extKey, id::oversampling,
    id::bypass, id::duck, id::duckRate, id::duckDepth, id::duckLength, id::duckShape,
    id::link, id::stereo, id::monitor, id::sclpf
};

/** Default values in real units (dB, ms, Hz, percent; switches 0 = off; steps as indices). */
namespace defaultValue
{
inline constexpr float mode = 1.0f;          // BUS
inline constexpr float threshold = -18.0f;
inline constexpr float ratio = 4.0f;
inline constexpr float attack = 10.0f;
inline constexpr float release = 120.0f;
inline constexpr float knee = 6.0f;
inline constexpr float makeup = 0.0f;
inline constexpr float mix = 100.0f;
inline constexpr float colour = 50.0f;
inline constexpr float schpf = 20.0f;        // Off
inline constexpr float hold = 0.0f;          // Off
inline constexpr float range = 60.0f;        // Off
inline constexpr float lookahead = 0.0f;     // Off
inline constexpr float switchOff = 0.0f;     // all six switches
inline constexpr float oversampling = 1.0f;  // High Quality
inline constexpr float duckRate = 1.0f;      // 1/4
inline constexpr float duckDepth = 100.0f;
inline constexpr float duckLength = 50.0f;
inline constexpr float duckShape = 0.0f;     // SMOOTH
inline constexpr float link = 100.0f;        // fully linked
inline constexpr float stereo = 0.0f;        // L/R
inline constexpr float monitor = 0.0f;       // Normal
inline constexpr float sclpf = 20000.0f;     // Off
} // namespace defaultValue

/** The version hint every parameter carries in its ParameterID. */
inline constexpr int versionHint = 1;

} // namespace vesk::params
