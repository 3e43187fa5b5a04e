#pragma once
// FET: feedback curve with the FET corrections, an attack law compressed toward very short
// times and a release of the linear excess with a programme-dependent memory.

#include "engine/Curves.h"
#include "engine/EnvelopeModel.h"
#include "engine/ReleaseStage.h"

namespace vesk
{

class FetModel final : public EnvelopeModel
{
public:
    FetModel() noexcept;

    void reset() noexcept override;
    void setParameters(const ModelParams& newParams) noexcept override;
    void setThreshold(double thresholdDb) noexcept override;
    double staticGain(double levelDb) const noexcept override;
    ModelState saveState() const noexcept override;
    void loadState(const ModelState& state) noexcept override;
    void flushNegligible() noexcept override;
    bool atRest() const noexcept override;

    /** The fast path's release runs in closed form from an anchor: after k release steps from
        the state (x, m) = (excessState, release.fastMemory) the excess and the memory are row
        0 and row 1 of P^k (x, m), P the release's step matrix. Public for the fast path's
        helpers in FetModel.cpp. */
    struct ReleasePowers
    {
        static constexpr int longest = 64;  // steps before a run takes a new anchor
        double xx[longest + 1], xm[longest + 1], mx[longest + 1], mm[longest + 1];
    };

private:
    /** The law as written: feedbackStep, and the release through an excess and back, sample by
        sample in dB with the standard functions (the reference). */
    void processReference(const double* levelsDb, double* gainsDb, int count) noexcept override;
    /** The product path's form: the release in the linear domain in closed form from an
        anchor, the targets and the released gains in vectorised passes. */
    void processFast(const double* levelsDb, double* gainsDb, int count) noexcept override;

    /** The memory after the release steps taken since the anchor. */
    double currentMemory() const noexcept;
    /** Makes the state after the release steps taken since the anchor the anchor. */
    void settleRelease() noexcept;

    FeedbackCurve curve;
    ReleaseStage release;  // memories hold linear excess, not dB
    double thresholdOffsetDb = 0.0;  // the curve's threshold less the control's
    double attackCoefficient = 0.0;
    FastFeedbackStep targetStep;  // the fast path's static curve (a = 0) ...
    FastFeedbackStep attackStep;  // ... and attack step
    double gain = 0.0;            // dB, <= 0
    double excessState = 0.0;     // linear excess 10^(-g/20) - 1 of the reduction at the anchor
    bool gainFromExcess = false;  // the fast path's release left the excess as the one to go on from
    int releaseSteps = 0;         // release steps taken since the anchor (0 outside the fast path)
    ReleasePowers powers {};
};

} // namespace vesk
