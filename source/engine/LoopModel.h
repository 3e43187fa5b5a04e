#pragma once
// BUS (kind 1) and VARI-MU (kind 4): feedback compressors whose gain computer sees the output
// level, solved per sample in closed form. BUS releases through the same implicit solution with
// a slower coefficient, or with fixed auto-release times; VARI-MU always releases in dB with a
// programme-dependent memory.

#include "engine/Curves.h"
#include "engine/EnvelopeModel.h"
#include "engine/ReleaseStage.h"

#include <cstdint>

namespace vesk
{

class LoopModel final : public EnvelopeModel
{
public:
    /** kind is the mode it serves: BUS or VARI-MU; any other acts as BUS. */
    explicit LoopModel(Mode kind) noexcept;

    void reset() noexcept override;
    void setParameters(const ModelParams& newParams) noexcept override;
    void setThreshold(double thresholdDb) noexcept override;
    double staticGain(double levelDb) const noexcept override;
    ModelState saveState() const noexcept override;
    void loadState(const ModelState& state) noexcept override;
    void flushNegligible() noexcept override;
    bool atRest() const noexcept override;

private:
    /** The law as written: feedbackStep and the release sample by sample (the reference). */
    void processReference(const double* levelsDb, double* gainsDb, int count) noexcept override;
    /** The product path's form: the steps arranged along the chain from one gain to the next
        (ChainFeedbackStep), the static targets as a vector loop and the linear release in one
        product and one sum. */
    void processFast(const double* levelsDb, double* gainsDb, int count) noexcept override;
    /** The product path's steps from the curve and the coefficients. */
    void formSteps() noexcept;

    Mode kind = Mode::bus;
    FeedbackCurve curve;
    ReleaseStage release;
    double thresholdOffsetDb = 0.0;   // the curve's threshold less the control's
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    // The product path's steps, formed with the coefficients.
    StaticReduction targetReduction;
    ChainFeedbackStep attackStep;
    ChainFeedbackStep releaseStep;
    double gain = 0.0;  // dB, <= 0
    bool linearRelease = false;
};

} // namespace vesk
