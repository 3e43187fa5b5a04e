#pragma once
// CLEAN: feed-forward soft-knee curve in float arithmetic, a 2.5 ms peak hold and an exponential
// release of the gain reduction in dB.

#include "engine/EnvelopeModel.h"
#include "engine/ReleaseStage.h"

#include <cstdint>

namespace vesk
{

class CleanModel final : public EnvelopeModel
{
public:
    CleanModel() noexcept;

    /** Also sizes the peak-hold window for the rate. */
    void prepare(double newSampleRate) noexcept override;
    void reset() noexcept override;
    void setParameters(const ModelParams& newParams) noexcept override;
    void setThreshold(double thresholdDb) noexcept override;
    double staticGain(double levelDb) const noexcept override;
    ModelState saveState() const noexcept override;
    void loadState(const ModelState& state) noexcept override;
    void flushNegligible() noexcept override;
    bool atRest() const noexcept override;
    void skipRest(int count) noexcept override;

private:
    /** The float curve: gain in dB (<= 0). */
    float curveGain(float levelDb) const noexcept;
    /** The law as written: the static curve of every level, then the hold window and the
        envelope sample by sample (the reference). */
    void processReference(const double* levelsDb, double* gainsDb, int count) noexcept override;
    /** The product path's form: the curve in eight float lanes where the wide forms run, and
        the envelope without release memories with one multiply and one add on its chain. */
    void processFast(const double* levelsDb, double* gainsDb, int count) noexcept override;
    /** The hold window and the envelope over the targets (reductions as negative dB) in gainsDb,
        replacing them by the model's gains, as written: the reference's, also the fast form's
        while a release memory is on (without them the fast form runs followFastLoop). */
    void followReference(double* gainsDb, int count) noexcept;

    float threshold = -18.0f;
    float slope = -0.75f;  // 1 / ratio - 1
    float knee = 6.0f;
    ReleaseStage release;
    double attackCoefficient = 0.0;
    double envelope = 0.0;  // gain reduction, positive dB
    double windowMax = 0.0;
    double previousWindowMax = 0.0;
    int32_t windowLength = 1;
    int32_t windowCounter = 0;
};

} // namespace vesk
