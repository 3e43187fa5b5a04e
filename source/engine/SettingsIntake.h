#pragma once
// The settings as the engine takes them in: whether a new set differs from the last one, and
// the defaults that stand in for values that are not finite.

#include "engine/ExchangeRecords.h"

namespace vesk
{

/** True when every field is the same; float fields compare with ordered equality, so NaN
    always counts as a change. */
bool sameSettings(const EngineSettings& a, const EngineSettings& b) noexcept;

/** The host never sends non-finite values, but the engine is also driven by tools and tests:
    a non-finite continuous setting falls back to the parameter default, so no NaN reaches a
    coefficient or the curve. Duck depth and length keep their own rules (a non-finite depth
    turns the duck off, a non-finite length leaves it as it was). Ranges are limited where the
    values are used. */
void sanitise(EngineSettings& s) noexcept;

} // namespace vesk
