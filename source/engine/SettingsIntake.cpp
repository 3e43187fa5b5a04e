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
    return a.mode == b.mode && sameFloat(a.thresholdDb, b.thresholdDb) && sameFloat(a.ratio, b.ratio)
        && sameFloat(a.kneeDb, b.kneeDb) && sameFloat(a.attackMs, b.attackMs)
        && sameFloat(a.releaseMs, b.releaseMs) && sameFloat(a.makeupDb, b.makeupDb)
        && sameFloat(a.mix, b.mix) && sameFloat(a.colour, b.colour)
        && sameFloat(a.sidechainHpfHz, b.sidechainHpfHz) && sameFloat(a.lookaheadMs, b.lookaheadMs)
        && sameFloat(a.holdMs, b.holdMs) && sameFloat(a.rangeDb, b.rangeDb)
        && a.oversamplingFactor == b.oversamplingFactor && a.rmsDetector == b.rmsDetector
        && a.autoRelease == b.autoRelease && a.autoMakeup == b.autoMakeup
        && a.externalKey == b.externalKey && a.bypass == b.bypass && a.duck == b.duck
        && a.duckRate == b.duckRate && sameFloat(a.duckDepth, b.duckDepth)
        && sameFloat(a.duckLength, b.duckLength) && a.duckShape == b.duckShape
        && sameFloat(a.stereoLink, b.stereoLink) && a.stereoMode == b.stereoMode && a.monitor == b.monitor
        && sameFloat(a.sidechainLpfHz, b.sidechainLpfHz);
}

void sanitise(EngineSettings& s) noexcept
{
    const EngineSettings defaults;
    for (float EngineSettings::*setting : continuousSettings)
        if (! std::isfinite(s.*setting))
            s.*setting = defaults.*setting;
}

} // namespace vesk
