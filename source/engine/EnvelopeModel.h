#pragma once
// The common face of the five compressor characters: an envelope model turns detector levels
// (dB) into gains (dB, never positive). The engine owns one of each and runs the current one.

#include "engine/ComputeForm.h"
#include "engine/FastMath.h"

#include <cstdint>

namespace vesk
{

/** Samples between two control ticks: the engine's control grid, counted across blocks. */
constexpr int32_t controlInterval = 32;

/** Gains above this (dB) are stored and returned as exactly 0, so no denormal tail remains. */
constexpr double zeroGainDb = -1.0e-9;

/** Release memories and light (dB, or linear excess in the models that hold the reduction as
    one) below this are flushed to 0 once the input is silent: a reduction that small moves a
    sample by about 1e-10 of itself, far under the float output's resolution (6e-8). */
constexpr double negligibleReduction = 1.0e-9;
constexpr double negligibleExcess = 1.0e-10;

/** What the engine hands a model: the threshold actually in force (gliding), ratio, knee and
    the time controls. Defaults are the control defaults. */
struct ModelParams
{
    double thresholdDb = -18.0;  // -60..0 dB
    double ratio = 4.0;          // 1..100
    double kneeDb = 6.0;         // 0..24 dB
    double attackMs = 10.0;      // 0.02..250 ms
    double releaseMs = 120.0;    // 5..2500 ms
    bool autoRelease = false;
};

/** Gain reduction carried across a mode change. */
struct ModelState
{
    double grDb = 0.0;      // current reduction, positive dB
    double memoryDb = 0.0;  // part of it held by the release memory, 0..grDb
};

/** Abstract envelope model. The order of the virtual operations is fixed. */
class EnvelopeModel
{
public:
    virtual ~EnvelopeModel() = default;

    /** Stores the rate (Hz), recomputes everything from the stored parameters, clears the state. */
    virtual void prepare(double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        setParameters(params);
        reset();
    }

    /** Clears gain and memories; parameters stay. */
    virtual void reset() noexcept = 0;

    /** Stores the parameters and recomputes curve and coefficients (control rate only). */
    virtual void setParameters(const ModelParams& params) noexcept = 0;

    /** Moves the curve to a new threshold with every other parameter as last set: what a
        threshold glide asks every control tick. The model ends as setParameters with only the
        threshold changed leaves it, without forming the time constants again. */
    virtual void setThreshold(double thresholdDb) noexcept = 0;

    /** Per-sample envelope: levels in dB in, gains in dB (<= 0) out, in the form set by
        setComputeForm. */
    void process(const double* levelsDb, double* gainsDb, int count) noexcept
    {
        if (form == ComputeForm::reference)
            processReference(levelsDb, gainsDb, count);
        else
            processFast(levelsDb, gainsDb, count);
    }

    /** process with the gains handed out as linear factors 10^(g / 20) in place of dB, for a
        model that forms those more cheaply than the dB. Returns false, having done nothing, when
        the model has no such form (the default: run process and convert). Otherwise
        smallestGainDb receives the smallest of the dB gains process would give, NaN ones passed
        over (-inf where a reduction was infinite). */
    virtual bool processLinear(const double* /*levelsDb*/, double* /*gainsLinear*/, int /*count*/,
                               double& /*smallestGainDb*/) noexcept
    {
        return false;
    }

    /** Control-rate work, once per 32 samples while the model is current. */
    virtual void controlTick() noexcept {}

    /** Gain in dB (<= 0) of the static curve alone at a steady level in dB. */
    virtual double staticGain(double levelDb) const noexcept = 0;

    /** The reduction and its memory part, for handing over to another model. */
    virtual ModelState saveState() const noexcept = 0;

    /** Continues from a state saved by any model. */
    virtual void loadState(const ModelState& state) noexcept = 0;

    // Silence, on the product path: levels at the detector's floor (-120 dB, below every knee).

    /** Sets memories that have decayed below negligibleReduction (negligibleExcess) to 0 once
        the reduction itself is gone. */
    virtual void flushNegligible() noexcept {}
    /** True when levels at the floor leave the state as it is and give no reduction. */
    virtual bool atRest() const noexcept { return false; }
    /** What process does on `count` levels at the floor when atRest: counters move, nothing else. */
    virtual void skipRest(int /*count*/) noexcept {}

    /** The form process runs: processFast (the default) or processReference, for the engine's
        reference paths and for tests that compare the two. Not part of the virtual interface. */
    void setComputeForm(ComputeForm newForm) noexcept { form = newForm; }

protected:
    /** process as the law is written, sample by sample (the reference). */
    virtual void processReference(const double* levelsDb, double* gainsDb, int count) noexcept = 0;
    /** process in the product path's form. */
    virtual void processFast(const double* levelsDb, double* gainsDb, int count) noexcept = 0;

    EnvelopeModel() = default;
    EnvelopeModel(const EnvelopeModel&) = default;
    EnvelopeModel& operator=(const EnvelopeModel&) = default;

    static constexpr double defaultSampleRate = 44100.0;
    /** Floor for attack and release times in seconds. */
    static constexpr double minimumTime = 1.0e-7;

    ComputeForm form = ComputeForm::fast;
    ModelParams params;  // as last set; setThreshold moves only the threshold
    double sampleRate = defaultSampleRate;
};

} // namespace vesk
