/*
 * Compares and cleans engine settings through one shared table of float member pointers, so a
 * setting listed there gets both the change test and the fallback to its default.
 */
#include "engine/SettingsIntake.h"

#include <cmath>

namespace vesk
{
namespace
{
bool sameFloat(float a, float b) noexcept { return a == b; } // NaN never equals: counts as a change

// The continuous settings, each with a default to fall back to.
constexpr float EngineSettings::*continuousSettings[] = {
    &EngineSettings::thresholdDb, &EngineSettings::ratio,     &EngineSettings::kneeDb,
    &EngineSettings::attackMs,    &EngineSettings::releaseMs, &EngineSettings::makeupDb,
    &EngineSettings::mix,         &EngineSettings::colour,    &EngineSettings::sidechainHpfHz,
    &EngineSettings::lookaheadMs, &EngineSettings::holdMs,    &EngineSettings::rangeDb,
    &EngineSettings::stereoLink,  &EngineSettings::sidechainLpfHz,
};
} // namespace

bool sameSettings(const EngineSettings& a, const EngineSettings& b) noexcept
{
    // Exact comparison: 0.0 and -0.0 count as the same, while a set holding a NaN differs even
    // from itself.
    for (float EngineSettings::*setting : continuousSettings)
        if (! sameFloat(a.*setting, b.*setting))
            return false;
    // Fields outside the table are named by hand, so one left out here would change unnoticed. The
    // duck floats stay out of the table because sanitise would otherwise overwrite them with
    // defaults.
    return a.mode == b.mode && a.oversamplingFactor == b.oversamplingFactor && a.rmsDetector == b.rmsDetector
        && a.autoRelease == b.autoRelease && a.autoMakeup == b.autoMakeup
        && a.externalKey == b.externalKey && a.bypass == b.bypass && a.duck == b.duck
        && a.duckRate == b.duckRate && sameFloat(a.duckDepth, b.duckDepth)
        && sameFloat(a.duckLength, b.duckLength) && a.duckShape == b.duckShape
        && a.stereoMode == b.stereoMode && a.monitor == b.monitor;
}

void sanitise(EngineSettings& s) noexcept
{
    const EngineSettings defaults;
    // An infinite ratio becomes defaults.ratio, but a finite 1e30 passes unchanged.
    for (float EngineSettings::*setting : continuousSettings)
        if (! std::isfinite(s.*setting))
            s.*setting = defaults.*setting;
}

} // namespace vesk
