#pragma once
// Transport snapshots as a host hands them over: stopped at a tempo, or playing at a position.

#include "engine/ExchangeRecords.h"

#include <cmath>

namespace vesk::test
{

inline TransportSnapshot stopped(double bpm, double quarterNotesPerBar = 4.0)
{
    TransportSnapshot s;
    s.bpm = bpm;
    s.quarterNotesPerBar = quarterNotesPerBar;
    s.valid = 1;
    return s;
}

/** A playing host at ppq; with a bar, the bar start is the last multiple of the bar length. */
inline TransportSnapshot playing(double ppq, double bpm = 120.0, double quarterNotesPerBar = 4.0, bool withBar = true)
{
    TransportSnapshot s = stopped(bpm, quarterNotesPerBar);
    s.isPlaying = 1;
    s.hasPpqPosition = 1;
    s.ppqPosition = ppq;
    s.hasBarStart = withBar ? 1 : 0;
    s.barStartPpq = withBar ? std::floor(ppq / quarterNotesPerBar) * quarterNotesPerBar : 0.0;
    return s;
}

} // namespace vesk::test
