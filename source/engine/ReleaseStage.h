#pragma once
// Release shared by the CLEAN, BUS, FET and VARI-MU models: an exponential decay plus up to two
// memories that follow the reduction. A memory that lags behind the reduction (a short, recent
// burst) pulls the release down faster; after a long reduction it has caught up and only the
// decay acts.

namespace vesk
{

struct ReleaseStage
{
    double decay = 0.0;       // per-sample factor of the plain decay
    bool fastOn = false;
    double fastRate = 0.0;    // per-sample pull of the fast memory's lag
    double fastTrack = 0.0;   // per-sample tracking rate of the fast memory
    bool slowOn = false;
    double slowRate = 0.0;
    double slowTrack = 0.0;
    double fastMemory = 0.0;
    double slowMemory = 0.0;

    /** All times in seconds; a memory is off when its time is 0 or less. Memories of disabled
        stages are cleared, those of enabled stages are kept. */
    void configureRelease(double sampleRate, double releaseTime, double fastTime, double fastTrackTime,
                          double slowTime, double slowTrackTime) noexcept;

    /** One release step of a falling quantity (>= 0, in the model's own domain); returns the
        next value (>= 0) and moves the memories. Inline: the models call it every sample. */
    double releaseStep(double value) noexcept
    {
        double next = value * decay;
        if (fastOn)
        {
            const double lag = value - fastMemory;
            fastMemory += lag * fastTrack;
            next -= lag * fastRate;
        }
        if (slowOn)
        {
            const double lag = value - slowMemory;
            slowMemory += lag * slowTrack;
            next -= lag * slowRate;
        }
        return next < 0.0 ? 0.0 : next; // std::max(next, 0.0), NaN included
    }

    /** During attack the enabled memories follow the rising quantity. */
    void trackAttack(double value) noexcept
    {
        if (fastOn)
            fastMemory += (value - fastMemory) * fastTrack;
        if (slowOn)
            slowMemory += (value - slowMemory) * slowTrack;
    }

    /** The larger of the two memories. */
    double largestMemory() const noexcept;

    /** Sets every enabled memory to value and the disabled ones to 0. */
    void setMemories(double value) noexcept;

    /** Sets memories smaller than level in magnitude to 0. */
    void flushNegligible(double level) noexcept;

    bool memoriesEmpty() const noexcept { return fastMemory == 0.0 && slowMemory == 0.0; }
};

} // namespace vesk
