// The host-facing parameter table: ids and order, names, classes, ranges and their mappings,
// defaults, flags and the texts a freshly loaded plug-in shows.

#include "ParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::test
{
namespace
{

// Picks the checks a row gets: toggle and stepped name the expected parameter class, and the other
// three are float parameters. Among those, skewed adds the centre check, and logTime adds the
// geometric mapping test and a tolerance on the default.
enum class Kind { linear, skewed, logTime, toggle, stepped };

// One parameter as a host should see it. The row's position in the table is the expected host
// index, so a row moved or inserted shifts the index expected of those after it.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    // Snapping grid in the parameter's own units; 0 means no grid, as in the logarithmic time
    // ranges.
    float interval;
    float skew;          // expected skew factor (1 for linear, log and integer ranges)
    // Read for skewed rows only; the others hold 0 as a filler. Centre and skew belong together:
    // skew = log(0.5) / log((centre - start) / (end - start)). For hold that is log(0.5) / log(50
    // / 500) = 0.30103, so a change to either end or the centre needs a new skew.
    float centre;        // value at normalised 0.5 for skewed ranges
    // In the parameter's own units, not normalised.
    float defaultValue;
    bool automatable;
    // Need not be a number: a value at the edge of its range can read "Off", such as 20 for schpf
    // or 60 for range.
    const char* defaultText;
};

// Host order. Integer and switch ranges are the framework's: interval 1, skew 1.
const ParameterRow parameterTable[] {
    { "mode",         "Mode",               Kind::stepped, 0.0f, 7.0f,      1.0f,  1.0f,    0.0f,   1.0f,   true,  "BUS" },
    { "threshold",    "Threshold",          Kind::linear,  -60.0f, 0.0f,    0.1f,  1.0f,    0.0f,   -18.0f, true,  "-18.0 dB" },
    { "ratio",        "Ratio",              Kind::skewed,  1.0f, 100.0f,    0.01f, 0.26164f, 8.0f,  4.0f,   true,  "4.0:1" },
    { "attack",       "Attack",             Kind::logTime, 0.02f, 250.0f,   0.0f,  1.0f,    0.0f,   10.0f,  true,  "10.0 ms" },
    { "release",      "Release",            Kind::logTime, 5.0f, 2500.0f,   0.0f,  1.0f,    0.0f,   120.0f, true,  "120 ms" },
    { "knee",         "Knee",               Kind::linear,  0.0f, 24.0f,     0.1f,  1.0f,    0.0f,   6.0f,   true,  "6.0 dB" },
    { "makeup",       "Makeup",             Kind::linear,  -12.0f, 24.0f,   0.1f,  1.0f,    0.0f,   0.0f,   true,  "+0.0 dB" },
    { "mix",          "Mix",                Kind::linear,  0.0f, 100.0f,    0.1f,  1.0f,    0.0f,   100.0f, true,  "100%" },
    { "colour",       "Colour",             Kind::linear,  0.0f, 100.0f,    0.1f,  1.0f,    0.0f,   50.0f,  true,  "50%" },
    { "schpf",        "Sidechain HPF",      Kind::skewed,  20.0f, 500.0f,   0.1f,  0.44188f, 120.0f, 20.0f, true,  "Off" },
    { "hold",         "Hold",               Kind::skewed,  0.0f, 500.0f,    0.1f,  0.30103f, 50.0f, 0.0f,   true,  "Off" },
    { "range",        "Range",              Kind::linear,  0.0f, 60.0f,     0.1f,  1.0f,    0.0f,   60.0f,  true,  "Off" },
    { "lookahead",    "Lookahead",          Kind::linear,  0.0f, 20.0f,     0.1f,  1.0f,    0.0f,   0.0f,   false, "Off" },
    { "auto",         "Auto Makeup",        Kind::toggle,  0.0f, 1.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "Off" },
    { "autorelease",  "Auto Release",       Kind::toggle,  0.0f, 1.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "Off" },
    { "rms",          "RMS Detector",       Kind::toggle,  0.0f, 1.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "Off" },
    { "extkey",       "External Sidechain", Kind::toggle,  0.0f, 1.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "Off" },
    { "oversampling", "Quality",            Kind::stepped, 0.0f, 3.0f,      1.0f,  1.0f,    0.0f,   1.0f,   false, "High Quality" },
    { "bypass",       "Bypass",             Kind::toggle,  0.0f, 1.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "Off" },
    { "duck",         "Duck",               Kind::toggle,  0.0f, 1.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "Off" },
    { "duckrate",     "Duck Rate",          Kind::stepped, 0.0f, 7.0f,      1.0f,  1.0f,    0.0f,   1.0f,   true,  "1/4" },
    { "duckdepth",    "Duck Depth",         Kind::linear,  0.0f, 100.0f,    0.1f,  1.0f,    0.0f,   100.0f, true,  "100%" },
    { "ducklength",   "Duck Length",        Kind::linear,  20.0f, 100.0f,   0.1f,  1.0f,    0.0f,   50.0f,  true,  "50%" },
    { "duckshape",    "Duck Shape",         Kind::stepped, 0.0f, 7.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "SMOOTH" },
    { "link",         "Stereo Link",        Kind::linear,  0.0f, 100.0f,    0.1f,  1.0f,    0.0f,   100.0f, true,  "100%" },
    { "stereo",       "Stereo Mode",        Kind::stepped, 0.0f, 1.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "L/R" },
    { "monitor",      "Monitor",            Kind::stepped, 0.0f, 2.0f,      1.0f,  1.0f,    0.0f,   0.0f,   true,  "Normal" },
    { "sclpf",        "SC LPF",             Kind::skewed,  1000.0f, 20000.0f, 1.0f, 0.44485f, 5000.0f, 20000.0f, true, "Off" },
};

// GoogleTest builds a new fixture for each TEST_F, so the values the stepped test sets on its host
// do not reach the test of the defaults.
class ParameterTable : public ::testing::Test
{
protected:
    ParameterHost host;
};

// Compares three lists by one index: the processor's parameters, params::hostOrder and this table.
// The sizes are asserted first because the loop indexes the other two with the table's length.
TEST_F (ParameterTable, HostOrderIdsAndNames)
{
    const auto& all = host.processor.getParameters();
    ASSERT_EQ (all.size(), static_cast<int> (std::size (parameterTable)));
    ASSERT_EQ (params::hostOrder.size(), std::size (parameterTable));

    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[static_cast<int> (i)]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getParameterIndex(), static_cast<int> (i));
        // Both sides are C strings, so the characters are compared; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ (params::hostOrder[i], row.id);
        EXPECT_EQ (p->getName (100), row.name);
    }
}

TEST_F (ParameterTable, ClassesFlagsAndVersionHint)
{
    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        auto& p = host.parameter (row.id);

        const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (&p) != nullptr;
        const bool isBool = dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr;
        const bool isStepped = dynamic_cast<params::SteppedInt*> (&p) != nullptr;
        EXPECT_EQ (isStepped, row.kind == Kind::stepped);
        EXPECT_EQ (isBool, row.kind == Kind::toggle);
        // Float is what remains, so each parameter must be exactly one of the three classes.
        EXPECT_EQ (isFloat, ! isStepped && ! isBool);

        EXPECT_EQ (p.isAutomatable(), row.automatable);
        EXPECT_EQ (p.isDiscrete(), isStepped || isBool);
        EXPECT_EQ (p.getVersionHint(), 1);
        EXPECT_TRUE (p.getLabel().isEmpty());
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (p.isMetaParameter());
        EXPECT_FALSE (p.isOrientationInverted());

        if (isStepped)
        {
            // Both ends count as steps: mode runs from 0 to 7 and has 8.
            EXPECT_EQ (p.getNumSteps(), static_cast<int> (row.end - row.start) + 1);
        }
    }
}

TEST_F (ParameterTable, RangesIntervalsAndSkews)
{
    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        const auto& range = host.parameter (row.id).getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        // The expected skews are quoted to five digits.
        EXPECT_NEAR (range.skew, row.skew, 1.0e-5f);
        // A symmetric skew bends the range outwards from its middle, and the skew factors in the
        // table would then describe another curve.
        EXPECT_FALSE (range.symmetricSkew);

        if (row.kind == Kind::skewed)
        {
            // The centre value sits at the middle of the control, within one interval of snapping.
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), row.centre, 1.0e-3f);
            // The range's own convertFrom0to1 returns the raw value, so the snapping is asked for
            // separately here.
            EXPECT_NEAR (range.snapToLegalValue (range.convertFrom0to1 (0.5f)), row.centre, row.interval);
        }
    }
}

// Equal steps of the control multiply the time by equal factors. For release, 5 to 2500 ms, the
// middle is 5 * sqrt(500), about 111.8 ms, where a linear range would give 1252.5 ms.
TEST_F (ParameterTable, LogTimeRangesMapGeometrically)
{
    for (const auto& row : parameterTable)
    {
        if (row.kind != Kind::logTime)
            continue;
        SCOPED_TRACE (row.id);
        auto& p = host.parameter (row.id);
        // Held in double so that the expected curve adds no single-precision error of its own to
        // the comparison.
        const double s = row.start, e = row.end;

        for (double proportion : { 0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0 })
        {
            const double expected = s * std::pow (e / s, proportion);
            const double value = p.convertFrom0to1 (static_cast<float> (proportion));
            // Single-precision result: a few float ulps of relative error.
            EXPECT_NEAR (value, expected, expected * 1.0e-6) << proportion;
            // The way back is checked from the computed value, not from the parameter's result, so
            // errors in the two directions cannot cancel out.
            EXPECT_NEAR (p.convertTo0to1 (static_cast<float> (expected)), proportion, 1.0e-6) << proportion;
        }

        // Snapping only clamps: values inside stay untouched (no interval), outside end at an edge.
        const auto& range = p.getNormalisableRange();
        // For attack this is about 30.864 ms, a value that a grid of 0.1 would move.
        EXPECT_EQ (range.snapToLegalValue (0.123456f * row.end), 0.123456f * row.end);
        EXPECT_EQ (range.snapToLegalValue (row.start * 0.5f), row.start);
        EXPECT_EQ (range.snapToLegalValue (row.end * 2.0f), row.end);
        // Comparisons with NaN are false, so a clamp made of two comparisons would let it through;
        // the range has to answer with its start.
        EXPECT_EQ (range.snapToLegalValue (std::numeric_limits<float>::quiet_NaN()), row.start);
        // A negative time has no real logarithm, so the mapping has to clamp before it takes one.
        EXPECT_EQ (p.convertTo0to1 (-1.0f), 0.0f);
    }
}

// Follows each default through the places a host or the engine could read it: the normalised
// default, the current value, the raw value in the state and the text.
TEST_F (ParameterTable, DefaultsAndTheirTexts)
{
    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        auto& p = host.parameter (row.id);
        // The live value is the default taken through its normalised value, which only the
        // logarithmic ranges cannot represent exactly.
        const double tolerance = row.kind == Kind::logTime ? logRangeResolution (row.start, row.end, row.defaultValue) : 0.0;
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue, tolerance);
        EXPECT_EQ (p.getValue(), p.getDefaultValue());
        EXPECT_NEAR (host.state.getRawParameterValue (row.id)->load(), row.defaultValue, tolerance);
        EXPECT_EQ (utf8 (p.getCurrentValueAsText()), row.defaultText);
    }
}

TEST_F (ParameterTable, SteppedTextsFollowTheNameLists)
{
    struct Case
    {
        // The position of a text in the list is the step it belongs to, so the lists must keep
        // their order and name the reserved steps too.
        const char* id;
        std::vector<const char*> texts;
    };
    // Holds the stepped rows of the parameter table, each with as many texts as its range has
    // steps. The loop below covers just what is listed, so a new stepped parameter needs an entry
    // here as well.
    const Case cases[] {
        { "mode", { "CLEAN", "BUS", "FET", "OPTO", "VARI-MU", "(reserved)", "(reserved)", "(reserved)" } },
        { "oversampling", { "Performance", "High Quality", "High Quality 4x", "High Quality 4x (reserved)" } },
        { "duckrate", { "1/8", "1/4", "1/2", "1/1", "(reserved)", "(reserved)", "(reserved)", "(reserved)" } },
        { "duckshape", { "SMOOTH", "FAST", "LATE", "HOLD", "SOFT", "(reserved)", "(reserved)", "(reserved)" } },
        { "stereo", { "L/R", "M/S" } },
        { "monitor", { "Normal", "Key", "Delta" } },
    };

    for (const auto& c : cases)
    {
        auto& p = host.parameter (c.id);
        for (size_t step = 0; step < c.texts.size(); ++step)
        {
            SCOPED_TRACE (std::string (c.id) + " step " + std::to_string (step));
            // Steps are spread evenly over 0 to 1: step 1 of mode is 1/7, while step 1 of monitor
            // is 1/2.
            const float normalised = p.convertTo0to1 (static_cast<float> (step));
            EXPECT_EQ (utf8 (p.getText (normalised, 0)), c.texts[step]);
            // Every step, reserved ones included, is an ordinary value the host can set.
            p.setValueNotifyingHost (normalised);
            // The state's raw value is in steps, not normalised, and must hold the new step as
            // soon as the call above returns, since nothing here waits for it.
            EXPECT_EQ (host.state.getRawParameterValue (c.id)->load(), static_cast<float> (step));
        }
    }
}

} // namespace
} // namespace vesk::test
