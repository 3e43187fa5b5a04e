#pragma once
// OPTO: a light-dependent model. The target light is the excess of the static reduction; three
// components follow it at different speeds and their weighted sum is the reduction. The slow
// component lengthens the middle component's release, so a long reduction releases more
// slowly than a short burst of the same depth.

#include "engine/Curves.h"
#include "engine/EnvelopeModel.h"

namespace vesk
{

class OptoModel final : public EnvelopeModel
{
public:
    OptoModel() noexcept;

    void reset() noexcept override;
    void setParameters(const ModelParams& newParams) noexcept override;
    void setThreshold(double thresholdDb) noexcept override;
    /** The gains as 1 / (1 + x) of the light sum x, the smallest in dB from the largest sum. */
    bool processLinear(const double* levelsDb, double* gainsLinear, int count, double& smallestGainDb) noexcept override;
    /** Drifts the slow weight toward its target and stretches the mid release by the slow light. */
    void controlTick() noexcept override;
    double staticGain(double levelDb) const noexcept override;
    ModelState saveState() const noexcept override;
    void loadState(const ModelState& state) noexcept override;
    void flushNegligible() noexcept override;
    bool atRest() const noexcept override;

private:
    double weightedExcess() const noexcept;
    /** The law as written, sample by sample in double precision with the standard functions
        (the reference). */
    void processReference(const double* levelsDb, double* gainsDb, int count) noexcept override;
    /** The product path's form: followLight with the gains in dB. */
    void processFast(const double* levelsDb, double* gainsDb, int count) noexcept override;
    /** processReference's law with the static curve without branches, the attack factors by a
        short series, each component's two candidates side by side, the reductions from the
        light in one pass, and runs of samples with no light and no target skipped. Writes the
        gains in dB, or as linear factors when `linear` and then returns the largest light sum
        (NaN ones passed over). */
    double followLight(const double* levelsDb, double* gains, int count, bool linear) noexcept;

    FeedbackCurve curve;
    StaticReduction targetReduction;  // the product path's static curve, formed with the curve
    double fast = 0.0;  // light components, linear excess >= 0
    double mid = 0.0;
    double slow = 0.0;
    double fastWeight = 0.8;
    double midWeight = 0.15;
    double slowWeight = 0.05;
    double slowWeightTarget = 0.05;
    double weightCoefficient = 0.0;
    double memoryStretch = 1.5;
    double attackRate = 0.0;
    double fastReleaseCoefficient = 0.0;
    double midAttackCoefficient = 0.0;
    double midReleaseCoefficient = 0.0;
    double midReleaseBase = 0.96;  // seconds
    double slowAttackCoefficient = 0.0;
    double slowReleaseCoefficient = 0.0;
};

} // namespace vesk
