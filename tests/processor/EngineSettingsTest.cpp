// Conversion of the live parameter values into the engine's settings record.

#include "params/ParamsTestSupport.h"
#include "processor/ParameterPointers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

namespace vesk::test
{
namespace
{

// Compares the stored bits, which is stricter than ==: neighbouring floats fail however close they
// are, 0.0f and -0.0f differ, and a NaN equals a NaN of the same bit pattern.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** Field-by-field comparison; floats compared bit for bit. */
void expectSameSettings (const EngineSettings& actual, const EngineSettings& expected)
{
// Both macros paste the field name into the comparison and into the failure text. They rely on the
// parameter names actual and expected, so they are undefined again at the end of this function.
#define VESK_EXPECT_FIELD(field) EXPECT_EQ (actual.field, expected.field) << #field
#define VESK_EXPECT_BITS(field) EXPECT_TRUE (sameBits (actual.field, expected.field)) \
        << #field << ": " << actual.field << " vs " << expected.field
    // The fields are listed by hand. One that is added to EngineSettings has to be added here as
    // well, or a difference in it passes unnoticed in the tests that compare whole records.
    VESK_EXPECT_FIELD (mode);
    VESK_EXPECT_BITS (thresholdDb);
    VESK_EXPECT_BITS (ratio);
    VESK_EXPECT_BITS (kneeDb);
    VESK_EXPECT_BITS (attackMs);
    VESK_EXPECT_BITS (releaseMs);
    VESK_EXPECT_BITS (makeupDb);
    VESK_EXPECT_BITS (mix);
    VESK_EXPECT_BITS (colour);
    VESK_EXPECT_BITS (sidechainHpfHz);
    VESK_EXPECT_BITS (lookaheadMs);
    VESK_EXPECT_BITS (holdMs);
    VESK_EXPECT_BITS (rangeDb);
    VESK_EXPECT_FIELD (oversamplingFactor);
    VESK_EXPECT_FIELD (rmsDetector);
    VESK_EXPECT_FIELD (autoRelease);
    VESK_EXPECT_FIELD (autoMakeup);
    VESK_EXPECT_FIELD (externalKey);
    VESK_EXPECT_FIELD (bypass);
    VESK_EXPECT_FIELD (duck);
    VESK_EXPECT_FIELD (duckRate);
    VESK_EXPECT_BITS (duckDepth);
    VESK_EXPECT_BITS (duckLength);
    VESK_EXPECT_FIELD (duckShape);
#undef VESK_EXPECT_FIELD
#undef VESK_EXPECT_BITS
}

TEST (EngineSettingsConversion, DefaultsGiveADefaultRecord)
{
    ParameterHost host;
    const ParameterPointers pointers (host.state);
    const EngineSettings defaults;
    // Not const, because the two times are overwritten below. The arguments are the oversampling
    // factor and the lookahead in ms, and the comparison with a default record holds only while
    // that record has 2 and 0 in those fields.
    auto settings = pointers.makeEngineSettings (2, 0.0f);

    // The two logarithmic times come back from their normalised defaults a few float steps off
    // (10 ms itself is not reachable from any float normalised value); everything else is exact.
    EXPECT_NEAR (settings.attackMs, defaults.attackMs, logRangeResolution (0.02, 250.0, 10.0));
    // On a logarithmic range one step of the normalised value is a ratio, so its size in ms grows
    // with the value. Hence each time gets a tolerance worked out for its own range and default
    // instead of one shared constant.
    EXPECT_NEAR (settings.releaseMs, defaults.releaseMs, logRangeResolution (5.0, 2500.0, 120.0));
    // Once checked for nearness, the two times are replaced by the exact defaults, so that the
    // bitwise comparison can still cover the rest of the record.
    settings.attackMs = defaults.attackMs;
    settings.releaseMs = defaults.releaseMs;
    expectSameSettings (settings, defaults);

    // An unfilled set refers to the defaults too.
    expectSameSettings (ParameterPointers {}.makeEngineSettings (2, 0.0f), EngineSettings {});
}

// Compares addresses, not values. Two pointers wired to each other's parameters would go unnoticed
// in a value test whenever both parameters happened to hold the same number.
TEST (EngineSettingsConversion, PointersReferToTheirParameters)
{
    ParameterHost host;
    const ParameterPointers pointers (host.state);
    using Member = std::atomic<float>* ParameterPointers::*;
    // Pointers to members let one loop walk the fields. The second entry is the parameter's ID,
    // which is not always the field's name: autoMakeup belongs to "auto".
    const std::pair<Member, const char*> wiring[] {
        { &ParameterPointers::mode, "mode" }, { &ParameterPointers::threshold, "threshold" },
        { &ParameterPointers::ratio, "ratio" }, { &ParameterPointers::attack, "attack" },
        { &ParameterPointers::release, "release" }, { &ParameterPointers::knee, "knee" },
        { &ParameterPointers::makeup, "makeup" }, { &ParameterPointers::mix, "mix" },
        { &ParameterPointers::colour, "colour" }, { &ParameterPointers::schpf, "schpf" },
        { &ParameterPointers::lookahead, "lookahead" }, { &ParameterPointers::hold, "hold" },
        { &ParameterPointers::range, "range" }, { &ParameterPointers::autoMakeup, "auto" },
        { &ParameterPointers::autoRelease, "autorelease" }, { &ParameterPointers::rms, "rms" },
        { &ParameterPointers::extKey, "extkey" }, { &ParameterPointers::oversampling, "oversampling" },
        { &ParameterPointers::bypass, "bypass" }, { &ParameterPointers::duck, "duck" },
        { &ParameterPointers::duckRate, "duckrate" }, { &ParameterPointers::duckDepth, "duckdepth" },
        { &ParameterPointers::duckLength, "ducklength" }, { &ParameterPointers::duckShape, "duckshape" },
    };
    for (const auto& [member, id] : wiring)
        EXPECT_EQ (pointers.*member, host.state.getRawParameterValue (id)) << id;
}

TEST (EngineSettingsConversion, EveryParameterReachesItsField)
{
    ParameterHost host;
    const ParameterPointers pointers (host.state);

    // Distinct, non-default values on the interval grid of each range.
    host.set ("mode", 3.0f);
    host.set ("threshold", -33.3f);
    host.set ("ratio", 7.5f);
    host.set ("attack", 3.25f);
    host.set ("release", 444.0f);
    // Knee and colour are both set to 12.5 but stay distinguishable, since colour is a percentage
    // and arrives as 0.125.
    host.set ("knee", 12.5f);
    host.set ("makeup", 5.5f);
    host.set ("mix", 37.5f);
    host.set ("colour", 12.5f);
    host.set ("schpf", 222.0f);
    host.set ("hold", 77.0f);
    host.set ("range", 33.0f);
    host.set ("lookahead", 15.0f);   // the record carries the published value instead
    host.set ("oversampling", 3.0f); // likewise
    host.set ("duckrate", 2.0f);
    host.set ("duckdepth", 45.0f);
    host.set ("ducklength", 20.0f);
    host.set ("duckshape", 4.0f);

    // Reads the atomic the conversion itself reads. A value such as -33.3 passes through the
    // parameter's normalised form and may come back slightly changed, so the bitwise comparison
    // needs the value actually held, not the literal.
    auto live = [&host] (const char* id) { return host.state.getRawParameterValue (id)->load(); };

    EngineSettings expected;
    expected.mode = 3;
    expected.thresholdDb = live ("threshold");
    expected.ratio = live ("ratio");
    expected.kneeDb = 12.5f;
    expected.attackMs = live ("attack");
    expected.releaseMs = live ("release");
    expected.makeupDb = 5.5f;
    // 37.5 and 12.5 times 0.01f round to exactly 0.375f and 0.125f, so plain literals serve here,
    // unlike for the duck depth and length below.
    expected.mix = 0.375f;
    expected.colour = 0.125f;
    expected.sidechainHpfHz = live ("schpf");
    // Comes from the second argument of makeEngineSettings below, not from the 15 set on the
    // parameter. A conversion that read the live lookahead would give 15 and fail.
    expected.lookaheadMs = 7.5f;
    expected.holdMs = live ("hold");
    expected.rangeDb = 33.0f;
    expected.oversamplingFactor = 4;
    expected.duckRate = 2;
    expected.duckDepth = 0x1.ccccccp-2f; // 45 * 0.01f in single precision, one ulp below 0.45f
    expected.duckLength = 0x1.999998p-3f; // 20 * 0.01f, one ulp below 0.2f
    expected.duckShape = 4;
    expectSameSettings (pointers.makeEngineSettings (4, 7.5f), expected);

    // The live values are the snapped real-unit values, not the typed ones.
    EXPECT_NEAR (expected.thresholdDb, -33.3f, 1.0e-5f);
    // These bounds keep the comparison above from being circular. Both sides read the same
    // atomics, so a set() that had no effect would otherwise go unnoticed in the fields taken from
    // live().
    EXPECT_NEAR (expected.attackMs, 3.25f, 1.0e-5f);
    EXPECT_NEAR (expected.releaseMs, 444.0f, 1.0e-3f);
    EXPECT_NEAR (expected.sidechainHpfHz, 222.0f, 1.0e-4f);

    // Each switch lands in its own field.
    struct Switch
    {
        const char* id;
        bool EngineSettings::*field;
    };
    const Switch switches[] {
        { "rms", &EngineSettings::rmsDetector }, { "autorelease", &EngineSettings::autoRelease },
        { "auto", &EngineSettings::autoMakeup }, { "extkey", &EngineSettings::externalKey },
        { "bypass", &EngineSettings::bypass }, { "duck", &EngineSettings::duck },
    };
    // One switch is on per round and the other five are off, so a switch that reaches a second
    // field, or the wrong one, shows up in that round.
    for (const auto& on : switches)
    {
        // Comparing the id pointers is enough: both loops refer to the same array, so the pointers
        // are equal exactly when on and s are the same entry. Writing all six also clears the
        // switch left on by the round before.
        for (const auto& s : switches)
            host.set (s.id, s.id == on.id ? 1.0f : 0.0f);
        // The same pointers object serves every round. It refers to the atomics and holds no
        // values, so each call sees what was just set.
        const auto settings = pointers.makeEngineSettings (2, 0.0f);
        for (const auto& s : switches)
            EXPECT_EQ (settings.*(s.field), s.id == on.id) << "switched on: " << on.id << ", field of " << s.id;
    }
}

// The parameters accept steps beyond those in use. A mode of 5 to 7 falls back to 0, while duck
// rate and shape pass through the conversion unchanged.
TEST (EngineSettingsConversion, ReservedStepsThroughTheParameters)
{
    ParameterHost host;
    const ParameterPointers pointers (host.state);
    for (int mode = 5; mode <= 7; ++mode)
    {
        host.set ("mode", static_cast<float> (mode));
        EXPECT_EQ (pointers.makeEngineSettings (2, 0.0f).mode, 0) << mode;
    }
    host.set ("duckrate", 6.0f);
    host.set ("duckshape", 7.0f);
    const auto settings = pointers.makeEngineSettings (2, 0.0f);
    EXPECT_EQ (settings.duckRate, 6);
    EXPECT_EQ (settings.duckShape, 7);
}

/** Live values the framework cannot produce (exact halves, out-of-range, NaN), written straight
    into atomics the pointers refer to. */
struct RawLiveValues
{
    // The pointers refer into this array within the same object. That is sound because std::atomic
    // can be neither copied nor moved, which makes the whole struct fixed in place too.
    std::array<std::atomic<float>, params::numParameters> values {};
    ParameterPointers pointers;

    RawLiveValues()
    {
        // Which pointer gets which slot is of no importance, only that no two share one. The list
        // needs at least as many entries as values has, because the loop below indexes it by the
        // size of that array; a new parameter therefore needs an entry here.
        std::atomic<float>** fields[] {
            &pointers.mode, &pointers.threshold, &pointers.ratio, &pointers.attack, &pointers.release,
            &pointers.knee, &pointers.makeup, &pointers.mix, &pointers.colour, &pointers.schpf,
            &pointers.lookahead, &pointers.hold, &pointers.range, &pointers.autoMakeup, &pointers.autoRelease,
            &pointers.rms, &pointers.extKey, &pointers.oversampling, &pointers.bypass, &pointers.duck,
            &pointers.duckRate, &pointers.duckDepth, &pointers.duckLength, &pointers.duckShape,
            &pointers.link, &pointers.stereo, &pointers.monitor, &pointers.sclpf,
        };
        for (size_t i = 0; i < values.size(); ++i)
            *fields[i] = &values[i];
    }
};

// Rounding comes first and the range check second: 4.5 rounds to the even 4 and stays mode 4,
// while 4.6 rounds to 5 and becomes mode 0, not the nearest valid mode.
TEST (EngineSettingsConversion, IndicesRoundHalvesToEven)
{
    struct Case
    {
        float live;
        int32_t mode;      // outside 0..4 after rounding gives 0
        int32_t unclamped; // duck rate and shape keep what rounding gives
    };
    // Converting a NaN to an integer is undefined in C++, so the conversion has to settle this
    // case itself; the last row expects 0 for all three fields.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] {
        { 0.0f, 0, 0 }, { 0.5f, 0, 0 }, { 1.5f, 2, 2 }, { 2.5f, 2, 2 }, { 3.5f, 4, 4 }, { 4.0f, 4, 4 },
        { 4.4f, 4, 4 }, { 4.5f, 4, 4 }, { 4.6f, 0, 5 }, { 5.0f, 0, 5 }, { 7.0f, 0, 7 }, { -0.4f, 0, 0 },
        { -1.0f, 0, -1 }, { -2.5f, 0, -2 }, { nan, 0, 0 },
    };
    RawLiveValues raw;
    for (const auto& c : cases)
    {
        raw.pointers.mode->store (c.live);
        raw.pointers.duckRate->store (c.live);
        raw.pointers.duckShape->store (c.live);
        const auto settings = raw.pointers.makeEngineSettings (2, 0.0f);
        EXPECT_EQ (settings.mode, c.mode) << c.live;
        EXPECT_EQ (settings.duckRate, c.unclamped) << c.live;
        EXPECT_EQ (settings.duckShape, c.unclamped) << c.live;
    }
}

TEST (EngineSettingsConversion, SwitchesTurnOnStrictlyAboveOneHalf)
{
    RawLiveValues raw;
    std::atomic<float>* switches[] { raw.pointers.rms, raw.pointers.autoRelease, raw.pointers.autoMakeup,
                                     raw.pointers.extKey, raw.pointers.bypass, raw.pointers.duck };
    // nextUp (0.5f) is the smallest float above one half. Together with 0.5f it pins the threshold
    // from both sides: >= would fail at 0.5f, and any higher limit would fail one step above it.
    for (const float live : { 0.0f, 0.5f, nextUp (0.5f), 1.0f })
    {
        for (auto* s : switches)
            s->store (live);
        const auto settings = raw.pointers.makeEngineSettings (2, 0.0f);
        const bool on = live > 0.5f;
        EXPECT_EQ (settings.rmsDetector, on) << live;
        EXPECT_EQ (settings.autoRelease, on) << live;
        EXPECT_EQ (settings.autoMakeup, on) << live;
        EXPECT_EQ (settings.externalKey, on) << live;
        EXPECT_EQ (settings.bypass, on) << live;
        EXPECT_EQ (settings.duck, on) << live;
    }
}

TEST (EngineSettingsConversion, PercentagesAreSinglePrecisionProducts)
{
    // Where v * 0.01f differs from v / 100 and from the double product, one ulp apart.
    struct Case
    {
        float percent;
        float fraction;
    };
    // 0.01f lies slightly below 0.01, so 20 * 0.01f ends one step below 0.2f, where 20 / 100 would
    // give 0.2f itself. The rows for 100, 0 and 50 come out exact and guard the ends and the
    // middle.
    const Case cases[] {
        { 100.0f, 1.0f }, { 0.0f, 0.0f }, { 50.0f, 0.5f }, { 20.0f, 0x1.999998p-3f }, { 5.0f, 0x1.999998p-5f },
        { 2.5f, 0x1.999998p-6f },
    };
    RawLiveValues raw;
    for (const auto& c : cases)
    {
        // All four percentages get the same value in one pass, so a field scaled in another way
        // than the rest fails on the inexact rows.
        for (auto* p : { raw.pointers.mix, raw.pointers.colour, raw.pointers.duckDepth, raw.pointers.duckLength })
            p->store (c.percent);
        const auto settings = raw.pointers.makeEngineSettings (2, 0.0f);
        for (const float field : { settings.mix, settings.colour, settings.duckDepth, settings.duckLength })
            EXPECT_TRUE (sameBits (field, c.fraction)) << c.percent << " gives " << field;
    }
}

} // namespace
} // namespace vesk::test
