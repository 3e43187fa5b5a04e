// The fall into each duck cycle is one rule in three places: the generator plays it, the face
// draws it and the duck graph's handle follows the pointer by it. Checked for every step the rate
// and shape parameters hold, across the length range and at the usual sample rates.

#include "editor/EditorTestSupport.h"
#include "engine/DuckGenerator.h"
#include "face/DrawerPages.h"
#include "params/ParameterIds.h"

#include <vector>

namespace vesk
{
namespace
{
namespace id = params::id;
using testing::EditorFixture;

// Layout units, one pixel each at width 1072: long enough that the smallest difference between
// two falls (0.003 against 0.006) moves the handle more than a step of the length parameter.
constexpr float handleDrag = 200.0f;

int highestStep(const juce::RangedAudioParameter& p) { return juce::roundToInt(p.getNormalisableRange().end); }

/** Cycle phases on a grid, plus points inside the fall, where a wrong fall shows most. */
std::vector<float> phasesFor(float fall)
{
    std::vector<float> phases;
    for (int k = 0; k < 256; ++k)
        phases.push_back(static_cast<float>(k) / 256.0f);
    for (int j = 1; j < 8; ++j)
        phases.push_back(1.0f - fall * static_cast<float>(j) / 8.0f);
    return phases;
}

/** The handle's layout x for a length knob value, where the face draws it. */
float handleX(float lengthValue, float fall)
{
    const auto& graph = layout::drawerGraph;
    return graph.x + graph.w * ((1.0f - fall) * face::duckLengthFraction(lengthValue) + fall);
}

TEST_F(EditorFixture, DuckFallIsOneRuleForTheEngineTheFaceAndTheHandleDrag)
{
    auto& panel = open().panel;
    editor->setSize(1072, 452);
    panel.setDrawerState(true, 1);
    const auto from = mouse().at(600.0f, 380.0f);

    for (int rate = 0; rate <= highestStep(parameter(id::duckRate)); ++rate)
        for (int shape = 0; shape <= highestStep(parameter(id::duckShape)); ++shape)
            for (float lengthPercent = 20.0f; lengthPercent <= 100.0f; lengthPercent += 10.0f)
            {
                set(id::duckRate, static_cast<float>(rate));
                set(id::duckShape, static_cast<float>(shape));
                set(id::duckLength, lengthPercent);
                const auto where = "rate " + std::to_string(rate) + " shape " + std::to_string(shape) + " length "
                                 + std::to_string(lengthPercent);
                const float fall = face::duckRampWidth(panel.duckRate, panel.duckShape);
                const float lengthFraction = face::duckLengthFraction(panel.knobs[layout::slot::duckLength].value);

                // With no host tempo the generator runs at 120 BPM in 4/4, the tempo the face draws.
                for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
                {
                    DuckGenerator duck;
                    duck.prepare(sampleRate);
                    duck.applyDuckSettings(1.0, get(id::duckLength) / 100.0, juce::roundToInt(get(id::duckRate)),
                                           juce::roundToInt(get(id::duckShape)), true, true);
                    for (const float phase : phasesFor(fall))
                    {
                        const double played = duck.gainAt(static_cast<double>(phase) * duck.periodBeats);
                        const float drawn = face::duckCurveGain(panel.duckShape, phase, lengthFraction, fall);
                        ASSERT_NEAR(played, drawn, 1.0e-4) << where << " at " << sampleRate << " Hz, phase " << phase;
                    }
                }

                // The handle moves as far as the pointer (to the length parameter's step), short of
                // the end of the length range.
                if (lengthPercent > 40.0f)
                    continue;
                const float before = panel.knobs[layout::slot::duckLength].value;
                auto m = mouse();
                m.down(from);
                m.drag(from + juce::Point<float>(handleDrag, 0.0f));
                m.up(from + juce::Point<float>(handleDrag, 0.0f));
                const float after = panel.knobs[layout::slot::duckLength].value;
                const auto& range = parameter(id::duckLength).getNormalisableRange();
                const float halfStep = 0.5f * range.interval / (range.end - range.start);
                ASSERT_NEAR(handleX(after, fall) - handleX(before, fall), handleDrag,
                            handleX(halfStep, fall) - handleX(0.0f, fall) + 1.0e-3f) << where;
            }
}

} // namespace
} // namespace vesk
