// Saving and loading the plug-in state: the stored format, round trips, migration of older
// formats, parameters a state does not mention, drawer values, and bytes that are not a state.

#include "ProcessorTestSupport.h"

#include "params/ParameterIds.h"
#include "processor/StatePersistence.h"
#include "processor/StateReader.h"
#include "fuzz/StateSeeds.h"
#include "processor/Vst3StateBound.h"
#include "support/HostileStates.h"
#include "support/LoadSnapshot.h"
#include "support/StateReading.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

namespace vesk::testing
{
namespace
{

namespace id = params::id;

using Snapshot = LoadSnapshot;

Snapshot snapshot(VeskProcessor& processor)
{
    return loadSnapshot(processor);
}

void expectSame(const Snapshot& before, const Snapshot& after, const std::string& what)
{
    for (const auto& change : loadSnapshotChanges(before, after))
        ADD_FAILURE() << what << ": " << change;
}

/** Records every parameter change and gesture the processor reports to its host. */
struct HostNotifications : juce::AudioProcessorListener
{
    std::vector<std::pair<int, float>> changes;
    int gestures = 0; // begun and ended
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        changes.emplace_back(index, value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }

    bool sawChange(int index, float value) const
    {
        for (const auto& change : changes)
            if (change.first == index && change.second == value)
                return true;
        return false;
    }
};

int hostIndex(const char* parameterId)
{
    for (size_t i = 0; i < params::hostOrder.size(); ++i)
        if (std::string(params::hostOrder[i]) == parameterId)
            return static_cast<int>(i);
    return -1;
}

/** A stored state as an older (or foreign) writer would produce it. */
juce::MemoryBlock makeState(const char* rootTag, const char* version, const std::map<std::string, juce::String>& values,
                            const std::map<std::string, juce::String>& rootAttributes = {})
{
    juce::XmlElement root(rootTag);
    if (version != nullptr)
        root.setAttribute("stateVersion", version);
    for (const auto& attribute : rootAttributes)
        root.setAttribute(juce::String(attribute.first), attribute.second);
    for (const auto& value : values)
    {
        auto* child = root.createNewChildElement("PARAM");
        child->setAttribute("id", juce::String(value.first));
        child->setAttribute("value", value.second);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(root, block);
    return block;
}

/** Every parameter at a value other than its default (real units, legal steps). */
std::map<std::string, juce::String> nonDefaultValues()
{
    return {
        { id::mode, "3" }, { id::threshold, "-31.5" }, { id::ratio, "7.25" }, { id::attack, "3.5" },
        { id::release, "800" }, { id::knee, "12.5" }, { id::makeup, "4.5" }, { id::mix, "62.5" },
        { id::colour, "80" }, { id::schpf, "150" }, { id::hold, "25" }, { id::range, "18" },
        { id::lookahead, "4" }, { id::autoMakeup, "1" }, { id::autoRelease, "1" }, { id::rms, "1" },
        { id::extKey, "1" }, { id::oversampling, "2" }, { id::bypass, "1" }, { id::duck, "1" },
        { id::duckRate, "3" }, { id::duckDepth, "40" }, { id::duckLength, "75" }, { id::duckShape, "4" },
        { id::link, "40" }, { id::stereo, "1" }, { id::monitor, "2" }, { id::sclpf, "3000" },
    };
}

class StatePersistence : public ProcessorFixture
{
protected:
    void load(const juce::MemoryBlock& block)
    {
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    }
};

TEST_F(StatePersistence, FreshInstanceSavesVersionFiveWithEveryParameterInRealUnitsAndSlotB)
{
    juce::MemoryBlock block;
    processor->getStateInformation(block);

    // The framework's binary wrapping: magic, text length, the text, a terminating zero.
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(static_cast<size_t>(length) + 9u, block.getSize());
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("STATE"));
    EXPECT_EQ(xml->getIntAttribute("stateVersion", -1), 5);
    EXPECT_EQ(xml->getIntAttribute("drawerOpen", -1), 0);
    EXPECT_EQ(xml->getIntAttribute("drawerPage", -1), 0);
    EXPECT_EQ(xml->getIntAttribute("activeSlot", -1), 0);
    // The live (active) setting as the root's entries, as in version 3, then slot B.
    ASSERT_EQ(xml->getNumChildElements(), static_cast<int>(params::numParameters) + 1);
    const auto* slot = xml->getChildElement(static_cast<int>(params::numParameters));
    ASSERT_TRUE(slot->hasTagName("SLOT"));
    EXPECT_EQ(slot->getNumChildElements(), static_cast<int>(params::numParameters));
    const std::map<std::string, double> expected = { { id::mode, 1.0 }, { id::threshold, -18.0 }, { id::mix, 100.0 },
                                                     { id::colour, 50.0 }, { id::range, 60.0 }, { id::oversampling, 1.0 },
                                                     { id::link, 100.0 }, { id::stereo, 0.0 }, { id::monitor, 0.0 },
                                                     { id::sclpf, 20000.0 } };
    for (const juce::XmlElement* holder : { static_cast<const juce::XmlElement*>(xml.get()), slot })
        for (const auto& entry : expected)
        {
            const auto* child = holder->getChildByAttribute("id", juce::String(entry.first));
            ASSERT_NE(child, nullptr) << entry.first;
            EXPECT_TRUE(child->hasTagName("PARAM"));
            EXPECT_DOUBLE_EQ(child->getDoubleAttribute("value"), entry.second) << entry.first;
        }
}

TEST_F(StatePersistence, RoundTripThroughASecondInstanceReproducesEverything)
{
    // Random values on legal steps (a load snaps to them, so only those survive a round trip),
    // in both slots, B live.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto setRandomValues = [&] {
        for (auto* parameter : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ASSERT_NE(ranged, nullptr);
            const auto& range = ranged->getNormalisableRange();
            ranged->setValueNotifyingHost(ranged->convertTo0to1(range.snapToLegalValue(range.convertFrom0to1(unit(random)))));
        }
    };
    setRandomValues();
    processor->switchToSlot(Slot::b);
    setRandomValues();
    processor->editorFeed.drawerOpen.store(1);
    processor->editorFeed.drawerPage.store(1);
    processor->updateLatency(true); // settled, as a load reports it at once
    const auto original = snapshot(*processor);

    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    VeskProcessor second;
    second.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto restored = snapshot(second);
    expectSame(original, restored, "restored in a second instance");
    ASSERT_EQ(restored.values.size(), params::numParameters);
    for (size_t i = 0; i < params::numParameters; ++i)
        EXPECT_EQ(restored.values[i], original.values[i]) << params::hostOrder[i];
    EXPECT_EQ(restored.drawerOpen, 1);
    EXPECT_EQ(restored.drawerPage, 1);
    EXPECT_EQ(restored.activeSlot, Slot::b);
    // The load published the stored quality and lookahead at once.
    EXPECT_EQ(second.getPublishedOversamplingFactor(), oversamplingFactorFor(parameterValue(second, id::oversampling)));
    EXPECT_EQ(second.getPublishedLookaheadMs(), parameterValue(second, id::lookahead));
}

TEST_F(StatePersistence, LoadPublishesQualityAndLookaheadAndReportsTheLatency)
{
    prepare(makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()), 48000.0, 256);
    auto values = nonDefaultValues();
    values[id::oversampling] = "0";
    values[id::lookahead] = "10";
    load(makeState("STATE", "3", values));
    EXPECT_EQ(processor->getPublishedOversamplingFactor(), 1);
    EXPECT_EQ(processor->getPublishedLookaheadMs(), 10.0f);
    EXPECT_EQ(processor->getLatencySamples(), 480);
}

struct MigrationCase
{
    const char* version; // null: attribute absent
    bool zeroesModeQualityColour;
    bool zeroesDuck;
    bool readsTheSlot;   // the stored SLOT and activeSlot count; else B is A, and A live
    bool defaultsTheStereoControls = true; // link, stereo mode, monitor and key low-pass
};

/** `block` with a SLOT holding `slotValues` and activeSlot set to `activeSlot`. */
juce::MemoryBlock withSlot(const juce::MemoryBlock& block, const std::map<std::string, juce::String>& slotValues,
                           const char* activeSlot)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    xml->setAttribute("activeSlot", activeSlot);
    auto* slot = xml->createNewChildElement("SLOT");
    for (const auto& value : slotValues)
    {
        auto* child = slot->createNewChildElement("PARAM");
        child->setAttribute("id", juce::String(value.first));
        child->setAttribute("value", value.second);
    }
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

TEST_F(StatePersistence, OlderFormatsAreMigrated)
{
    const MigrationCase cases[] = {
        { nullptr, true, true, false }, // no version: treated as 1
        { "1", true, true, false },
        { "0", true, true, false },
        { "abc", true, true, false },   // not a number: reads as 0
        { "2", false, true, false },
        { "3", false, false, false },   // a SLOT here is one an older build carried along: stale
        { "4", false, false, true },
        { "5", false, false, true, false },
        { "2147483648", false, false, true, false },  // beyond the int range: a current version
        { "-2147483649", true, true, false },
        { "2.9", false, true, false },         // the integer before the point
    };
    const char* zeroedByVersionOne[] = { id::mode, id::oversampling, id::colour, id::duck };
    const std::map<std::string, float> stereoDefaults = { { id::link, params::defaultValue::link },
                                                          { id::stereo, params::defaultValue::stereo },
                                                          { id::monitor, params::defaultValue::monitor },
                                                          { id::sclpf, params::defaultValue::sclpf } };
    for (const auto& c : cases)
    {
        processor = std::make_unique<VeskProcessor>();
        const auto stored = nonDefaultValues();
        load(withSlot(makeState("STATE", c.version, stored), { { id::threshold, "-50" } }, "1"));
        const std::string where = std::string("stateVersion ") + (c.version != nullptr ? c.version : "(absent)");
        EXPECT_EQ(processor->getActiveSlot(), c.readsTheSlot ? Slot::b : Slot::a) << where;
        const auto other = processor->slots.otherSetting();
        const auto live = captureSetting(*processor);
        for (size_t i = 0; i < params::numParameters; ++i)
        {
            auto* parameter = processor->getParameters()[static_cast<int>(i)];
            const bool threshold = std::string(params::hostOrder[i]) == id::threshold;
            // A slot read from the state lacks all but the threshold: those are at their defaults.
            const float expected = ! c.readsTheSlot ? live.values[i]
                                   : threshold      ? dynamic_cast<juce::RangedAudioParameter*>(parameter)->convertTo0to1(-50.0f)
                                                    : parameter->getDefaultValue();
            EXPECT_EQ(other.values[i], expected) << where << ", slot " << params::hostOrder[i];
        }
        for (const auto& entry : stored)
        {
            const char* parameterId = entry.first.c_str();
            const bool zeroed = (c.zeroesModeQualityColour
                                 && std::find_if(std::begin(zeroedByVersionOne), std::end(zeroedByVersionOne),
                                                 [&](const char* z) { return entry.first == z; })
                                        != std::end(zeroedByVersionOne))
                                || (c.zeroesDuck && entry.first == id::duck);
            const bool stereoControl = stereoDefaults.count(entry.first) != 0;
            const float expected = zeroed                                       ? 0.0f
                                 : stereoControl && c.defaultsTheStereoControls ? stereoDefaults.at(entry.first)
                                                                                : entry.second.getFloatValue();
            EXPECT_FLOAT_EQ(parameterValue(*processor, parameterId), expected) << where << ", " << parameterId;
        }
    }
}

// A version 4 state, written before the stereo controls existed, sounds as it did: it renders
// bit for bit as the same 24 settings with the stereo controls at their defaults, even when
// the state carries entries of theirs along.
TEST_F(StatePersistence, AVersionFourStateRendersAsTheSettingsItStored)
{
    auto stored = nonDefaultValues();
    stored[id::bypass] = "0";
    stored[id::extKey] = "0";
    stored[id::lookahead] = "0"; // nothing for the latency's debounce to hold back
    const auto layout = makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled());
    const std::vector<std::vector<float>> input { sine(0.7, 220.0, 48000.0, 9600), sine(0.2, 330.0, 48000.0, 9600) };

    prepare(layout, 48000.0, 256);
    load(makeState("STATE", "4", stored));
    processor->prepareToPlay(48000.0, 256);
    const auto loaded = run(input, {}, 256);

    processor = std::make_unique<VeskProcessor>();
    for (const auto& entry : stored)
        if (entry.first != id::link && entry.first != id::stereo && entry.first != id::monitor && entry.first != id::sclpf)
            setParameter(*processor, entry.first.c_str(), entry.second.getFloatValue());
    processor->updateLatency(true);
    prepare(layout, 48000.0, 256);
    const auto typed = run(input, {}, 256);

    ASSERT_EQ(loaded.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(loaded[c].data(), typed[c].data(), loaded[c].size() * sizeof(float)), 0) << "channel " << c;
    EXPECT_GT(std::fabs(loaded[0][5000] - input[0][5000]), 1.0e-3f) << "the stored settings did something";
}

TEST_F(StatePersistence, VersionOneMigrationCreatesMissingEntriesAtZero)
{
    // colour's default is 50 %; the migration creates its entry at 0 instead.
    setParameter(*processor, id::colour, 70.0f);
    auto stored = nonDefaultValues();
    stored.erase(id::colour);
    stored.erase(id::mode);
    load(makeState("STATE", "1", stored));
    EXPECT_EQ(parameterValue(*processor, id::colour), 0.0f);
    EXPECT_EQ(parameterValue(*processor, id::mode), 0.0f);
}

// Found by fuzzing the state: a repeated entry (the parameter tree applies the last one) kept
// its stored mode through the migration, which had zeroed only the first.
TEST_F(StatePersistence, MigrationZeroesRepeatedEntriesToo)
{
    struct Case
    {
        const char* version;
        const char* parameterId;
        const char* repeatedValue;
    };
    const Case cases[] = {
        { "1", id::mode, "3" }, { "1", id::oversampling, "2" }, { "1", id::colour, "80" }, { "2", id::duck, "1" },
    };
    for (const auto& c : cases)
    {
        processor = std::make_unique<VeskProcessor>();
        const auto block = makeState("STATE", c.version, nonDefaultValues());
        auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        ASSERT_NE(xml, nullptr);
        auto* repeated = xml->createNewChildElement("PARAM");
        repeated->setAttribute("id", c.parameterId);
        repeated->setAttribute("value", c.repeatedValue);
        juce::MemoryBlock withRepeat;
        juce::AudioProcessor::copyXmlToBinary(*xml, withRepeat);
        load(withRepeat);
        EXPECT_EQ(parameterValue(*processor, c.parameterId), 0.0f) << "version " << c.version << ", " << c.parameterId;
    }
}

// Found by fuzzing the state: the value tree reads the first of repeated attributes but the
// XML written from it keeps the last, so the next save wrote the stale repeat instead of the
// drawer page, and a reload changed it.
TEST_F(StatePersistence, RepeatedAttributesLoadAndSaveAsTheFirst)
{
    load(wrapXmlText("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE stateVersion=\"3\" drawerOpen=\"1\" drawerPage=\"1\" "
                     "drawerPage=\"0\" stateVersion=\"1\"><PARAM id=\"mode\" value=\"3\" value=\"0\"/>"
                     "<PARAM id=\"threshold\" value=\"-30\" id=\"ratio\"/></STATE>"));
    EXPECT_EQ(processor->editorFeed.drawerPage.load(), 1);
    EXPECT_EQ(parameterValue(*processor, id::mode), 3.0f) << "a version 3 state keeps its mode";
    EXPECT_EQ(parameterValue(*processor, id::threshold), -30.0f);
    const auto loaded = snapshot(*processor);

    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    VeskProcessor second;
    second.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    expectSame(loaded, snapshot(second), "the state saved after loading repeated attributes");
}

// Found by fuzzing the state: a stored "nan" reached the ratio as NaN, and the framework's
// number readers overflow on long digit strings (a drawerOpen of 2^32 read as 0).
TEST_F(StatePersistence, UnreadableAndHugeNumbersReadAsTheirLimits)
{
    auto values = nonDefaultValues();
    values[id::ratio] = "nan";
    values[id::threshold] = "1e99999999999";
    values[id::attack] = "-7e4294967296";
    values[id::knee] = "Infinity";
    values[id::makeup] = "99999999999999999999999999";
    load(makeState("STATE", "99999999999", values, { { "drawerOpen", "4294967296" }, { "drawerPage", "-2147483648" } }));

    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const float live = parameterValue(*processor, ranged->paramID.toRawUTF8());
        ASSERT_TRUE(std::isfinite(live)) << ranged->paramID;
        EXPECT_GE(live, ranged->getNormalisableRange().start) << ranged->paramID;
        EXPECT_LE(live, ranged->getNormalisableRange().end) << ranged->paramID;
    }
    EXPECT_EQ(parameterValue(*processor, id::ratio), 1.0f) << "no number reads as 0, limited to the range";
    EXPECT_EQ(parameterValue(*processor, id::threshold), 0.0f);
    EXPECT_EQ(parameterValue(*processor, id::attack), 0.02f);
    EXPECT_EQ(parameterValue(*processor, id::knee), 24.0f) << "infinity limited to the top";
    EXPECT_EQ(parameterValue(*processor, id::makeup), 24.0f);
    EXPECT_EQ(parameterValue(*processor, id::mode), 3.0f) << "a huge version is a current one: no migration";
    EXPECT_EQ(processor->editorFeed.drawerOpen.load(), 1);
    EXPECT_EQ(processor->editorFeed.drawerPage.load(), 0);
}

TEST_F(StatePersistence, ParametersTheStateLacksReturnToDefaultsAndTheHostIsTold)
{
    setParameter(*processor, id::hold, 100.0f);
    setParameter(*processor, id::ratio, 20.0f);
    HostNotifications host;
    processor->addListener(&host);

    auto stored = nonDefaultValues();
    stored.erase(id::hold);
    stored.erase(id::ratio);
    load(makeState("STATE", "3", stored));
    processor->removeListener(&host);

    EXPECT_EQ(parameterValue(*processor, id::hold), 0.0f);
    EXPECT_FLOAT_EQ(parameterValue(*processor, id::ratio), 4.0f);
    for (const char* lacking : { id::hold, id::ratio })
    {
        auto* parameter = processor->valueTreeState.getParameter(lacking);
        EXPECT_TRUE(host.sawChange(hostIndex(lacking), parameter->getDefaultValue())) << lacking;
    }
    // The stored ones are applied as stored.
    EXPECT_FLOAT_EQ(parameterValue(*processor, id::threshold), -31.5f);
    EXPECT_FLOAT_EQ(parameterValue(*processor, id::duckDepth), 40.0f);
}

// The LV2 wrapper writes to its notify port only the values that notify it, and a load notifies
// only what it moved: there a load notifies every value, moved or not. Never as a gesture (a
// load is not an edit), and elsewhere (the VST3 wrapper listens too) only what it moved.
TEST_F(StatePersistence, ALoadInTheLv2ModuleTellsTheHostEveryValueAndNeverAsAGesture)
{
    const auto stored = makeState("STATE", "3", nonDefaultValues());
    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool lv2 = type == juce::AudioProcessor::wrapperType_LV2;
        SCOPED_TRACE(lv2 ? "LV2" : "VST3");
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
        VeskProcessor module;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ(module.wrapperType, type);
        HostNotifications host;
        module.addListener(&host);

        ASSERT_TRUE(module.loadState(stored.getData(), static_cast<int>(stored.getSize())));
        const auto loaded = snapshot(module);
        EXPECT_EQ(host.gestures, 0) << "a load that moves every value";
        host.changes.clear();

        // The same values again: nothing moves.
        ASSERT_TRUE(module.loadState(stored.getData(), static_cast<int>(stored.getSize())));
        module.removeListener(&host);
        expectSame(loaded, snapshot(module), "the same state reloaded");
        EXPECT_EQ(host.gestures, 0) << "a load that moves nothing";
        if (! lv2)
        {
            EXPECT_TRUE(host.changes.empty()) << "the host was told of " << host.changes.size() << " changes";
            continue;
        }
        for (size_t i = 0; i < params::numParameters; ++i)
            EXPECT_TRUE(host.sawChange(static_cast<int>(i), loaded.values[i])) << params::hostOrder[i];
    }
}

TEST_F(StatePersistence, DrawerValuesAreReadAndLimited)
{
    struct DrawerCase
    {
        const char* open;
        const char* page;
        uint8_t expectedOpen;
        int32_t expectedPage;
    };
    const DrawerCase cases[] = {
        { "1", "1", 1, 1 }, { "0", "0", 0, 0 }, { "5", "7", 1, 1 }, { "-1", "-2", 1, 0 }, { nullptr, nullptr, 0, 0 },
        { "0", "2147483648", 0, 1 }, { "0", "-2147483649", 0, 0 }, { "2147483648", "99999999999999999999", 1, 1 },
        { "0", "x", 0, 0 },
    };
    for (const auto& c : cases)
    {
        processor->editorFeed.drawerOpen.store(c.expectedOpen != 0 ? 0 : 1); // the opposite, to see the load
        processor->editorFeed.drawerPage.store(c.expectedPage != 0 ? 0 : 1);
        std::map<std::string, juce::String> attributes;
        if (c.open != nullptr)
            attributes["drawerOpen"] = c.open;
        if (c.page != nullptr)
            attributes["drawerPage"] = c.page;
        load(makeState("STATE", "3", nonDefaultValues(), attributes));
        const std::string where = std::string("open ") + (c.open ? c.open : "-") + ", page " + (c.page ? c.page : "-");
        EXPECT_EQ(processor->editorFeed.drawerOpen.load(), c.expectedOpen) << where;
        EXPECT_EQ(processor->editorFeed.drawerPage.load(), c.expectedPage) << where;
    }
}

TEST_F(StatePersistence, UnknownRootAttributesAndEntriesAreCarriedAlong)
{
    auto stored = nonDefaultValues();
    stored["futureparam"] = "5";
    load(makeState("STATE", "3", stored, { { "futureFlag", "yes" } }));
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("futureFlag"), "yes");
    EXPECT_NE(xml->getChildByAttribute("id", "futureparam"), nullptr);
    EXPECT_EQ(xml->getIntAttribute("stateVersion"), state::currentVersion);
}

/** A version 3 state that loads (threshold -40, drawer open) with `inside` inserted in its
    root after the first entry: the control for the hostile states built from it. */
std::string stateWith(const std::string& inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE stateVersion=\"3\" drawerOpen=\"1\" drawerPage=\"1\">"
           "<PARAM id=\"threshold\" value=\"-40.0\"/>" + inside + "<PARAM id=\"ratio\" value=\"8.0\"/></STATE>";
}

std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST_F(StatePersistence, HostileStatesChangeNothing)
{
    prepare(makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()), 48000.0, 256);
    load(makeState("STATE", "3", nonDefaultValues(), { { "drawerOpen", "0" }, { "drawerPage", "0" } }));
    processor->updateLatency(true);
    const auto before = snapshot(*processor);

    juce::MemoryBlock valid;
    processor->getStateInformation(valid);

    std::mt19937 random(99);
    juce::MemoryBlock noise(4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char>(random() & 0xff);
    // Noise that starts with the magic number, so the unwrap reaches the XML reader.
    juce::MemoryBlock magicNoise = noise;
    const uint32_t header[2] = { juce::ByteOrder::swapIfBigEndian(0x21324356u), juce::ByteOrder::swapIfBigEndian(4000u) };
    magicNoise.copyFrom(header, 0, sizeof(header));
    const auto fresh = makeState("STATE", "3", {});

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string head = declaration + " <STATE stateVersion=\"3\"><PARAM id=\"threshold\" value=\"-40.0\"/>";
    const auto withValue = [&](const std::string& value) { return stateWith("<PARAM id=\"mode\" value=\"" + value + "\"/>"); };
    const std::pair<const char*, juce::MemoryBlock> inputs[] = {
        { "random bytes", noise },
        { "magic number then noise", magicNoise },
        { "truncated state", juce::MemoryBlock(valid.getData(), valid.getSize() / 2) },
        { "header of an empty state", juce::MemoryBlock(fresh.getData(), 12) },
        { "another root element", makeState("OTHERSTATE", "3", {}) },
        { "header only", juce::MemoryBlock(valid.getData(), 8) },
        // The four faults of the framework's XML reader that states once reached: a text that
        // ends inside a character reference (read past its end), inside a UTF-8 sequence (read
        // past its end), nesting deep enough to overflow its stack, a processing instruction
        // it loops on.
        { "a character reference cut by the end of the text", wrapXmlText(head + "<PARA&#x") },
        { "a reference in a value cut by the end", wrapXmlText(head + "<PARAM id=\"mode\" value=\"&#x3") },
        { "a decimal reference cut by the end", wrapXmlText(head + "<PARAM id=\"mode\" value=\"&#5") },
        { "an entity cut by the end", wrapXmlText(head + "<PARAM id=\"mode\" value=\"&am") },
        { "a sequence cut by the end of the text", wrapXmlText("<STATE>\xc3") },
        { "elements nested 2000 deep", wrapXmlText(stateWith(repeated("<a>", 2000) + repeated("</a>", 2000))) },
        { "elements nested 200000 deep", wrapXmlText(stateWith(repeated("<a>", 200000) + repeated("</a>", 200000))) },
        { "a processing instruction inside the state", wrapXmlText(stateWith("<?x?>>")) },
        { "a processing instruction before the root", wrapXmlText(declaration + "<?x y?>" + stateWith("").substr(declaration.size())) },
        // What a state never holds.
        { "a reference to an undefined entity", wrapXmlText(withValue("&nbsp;")) },
        { "an entity in capitals", wrapXmlText(withValue("&AMP;")) },
        { "an empty character reference", wrapXmlText(withValue("&#x;")) },
        { "a reference to character 0", wrapXmlText(withValue("&#0;")) },
        { "a reference to a surrogate", wrapXmlText(withValue("&#xD800;")) },
        { "a reference beyond Unicode", wrapXmlText(withValue("&#x110000;")) },
        { "a reference of endless digits", wrapXmlText(withValue("&#" + std::string(40, '9') + ";")) },
        { "a reference with a stray letter", wrapXmlText(withValue("&#1a;")) },
        { "a bare ampersand", wrapXmlText(withValue("a & b")) },
        { "a DTD", wrapXmlText(declaration + "<!DOCTYPE STATE [<!ENTITY m \"3\">]>" + stateWith("").substr(declaration.size())) },
        { "a comment inside the state", wrapXmlText(stateWith("<!-- note -->")) },
        { "a comment before the root", wrapXmlText("<!-- note -->" + stateWith("").substr(declaration.size())) },
        { "CDATA", wrapXmlText(stateWith("<![CDATA[<PARAM id=\"mode\" value=\"3\"/>]]>")) },
        { "text content", wrapXmlText(stateWith("loose text")) },
        { "a reference as content", wrapXmlText(stateWith("&#32;")) },
        { "a 1 MB attribute", wrapXmlText(withValue(std::string(1 << 20, '7'))) },
        { "an attribute beyond its bound", wrapXmlText(withValue(std::string(state::maxAttributeBytes + 1, '7'))) },
        { "a NUL inside a name", wrapXmlText(stateWith(std::string("<PA\0RAM id=\"mode\" value=\"3\"/>", 29))) },
        { "a NUL inside the root's name", wrapXmlText(std::string("<STA\0TE stateVersion=\"3\"/>", 26)) },
        { "more elements than a state may hold",
          wrapXmlText(stateWith(repeated("<PARAM id=\"threshold\" value=\"-40\"/>", state::maxStoredElements))) },
        { "a closing tag of another name", wrapXmlText(stateWith("<PARAM id=\"mode\" value=\"3\"></PARAMS>")) },
        { "a closing tag of another name at the root", wrapXmlText(head + "</STATEX>") },
        { "a raw '<' in a value", wrapXmlText(withValue("<3")) },
        { "an unquoted value", wrapXmlText(stateWith("<PARAM id=\"mode\" value=3/>")) },
        { "an unterminated value", wrapXmlText(head + "<PARAM id=\"mode\" value=\"3/></STATE>") },
        { "a control character in a value", wrapXmlText(withValue("3\x01")) },
        { "a lead byte without its continuation", wrapXmlText(withValue("\xc3xyz")) },
        { "a stray continuation byte", wrapXmlText(withValue("\x80")) },
        { "bytes no UTF-8 encoder writes", wrapXmlText(withValue("\xff\xfe\xfd\xfc")) },
        { "an overlong encoding", wrapXmlText(withValue("\xc0\xaf")) },
        { "an encoded surrogate", wrapXmlText(withValue("\xed\xa0\x80")) },
        { "a byte order mark", wrapXmlText("\xef\xbb\xbf" + stateWith("")) },
        { "another encoding declared", wrapXmlText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + stateWith("").substr(declaration.size())) },
        { "a space after '<'", wrapXmlText("< STATE stateVersion=\"3\"/>") },
        { "a reference to the last surrogate", wrapXmlText(withValue("&#xDFFF;")) },
        { "the last surrogate encoded", wrapXmlText(withValue("\xed\xbf\xbf")) },
        { "a three-byte overlong encoding", wrapXmlText(withValue("\xe0\x83\xa9")) },
        { "a vertical tab in a value", wrapXmlText(withValue("3\x0b")) },
        { "a unit separator in a value", wrapXmlText(withValue("3\x1f")) },
        { "an empty XML declaration", wrapXmlText("<?xml ?>" + stateWith("").substr(declaration.size())) },
        { "a reference across the attribute bound",
          wrapXmlText(withValue(std::string(state::maxAttributeBytes - 2, '7') + "&amp;")) },
        { "a stated length ending inside the root element",
          [&] {
              auto block = wrapXmlText(stateWith(""));
              const uint32_t cut = juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(declaration.size() + 10));
              block.copyFrom(&cut, 4, 4);
              return block;
          }() },
    };

    // The control: the same state without the hostile piece loads.
    load(wrapXmlText(stateWith("")));
    EXPECT_EQ(parameterValue(*processor, id::threshold), -40.0f);
    EXPECT_EQ(processor->editorFeed.drawerOpen.load(), 1);
    load(makeState("STATE", "3", nonDefaultValues(), { { "drawerOpen", "0" }, { "drawerPage", "0" } }));
    processor->updateLatency(true);
    expectSame(before, snapshot(*processor), "the state reloaded");

    HostNotifications host;
    processor->addListener(&host);
    for (const auto& input : inputs)
    {
        load(input.second);
        expectSame(before, snapshot(*processor), input.first);
    }
    processor->setStateInformation(nullptr, 0);
    expectSame(before, snapshot(*processor), "empty block");
    processor->setStateInformation(valid.getData(), 0);
    expectSame(before, snapshot(*processor), "zero size");
    processor->removeListener(&host);
    EXPECT_TRUE(host.changes.empty()) << "the host was told of " << host.changes.size() << " changes";
}

// States from outside that harmed or misled the plug-in: each is refused, changing nothing, or
// taken with its values as the parameters hold them, saved within the reader's bounds and
// reopened to the same values.
TEST_F(StatePersistence, HostileStatesAreRefusedOrReopenAsLoaded)
{
    for (const auto& row : hostileStates())
    {
        processor = std::make_unique<VeskProcessor>();
        const auto before = snapshot(*processor);
        const bool taken = processor->loadState(row.bytes.data(), static_cast<int>(row.bytes.size()));
        ASSERT_EQ(taken, row.accepted) << row.name;
        if (! taken)
        {
            expectSame(before, snapshot(*processor), row.name);
            continue;
        }
        EXPECT_EQ(parameterValue(*processor, row.id), static_cast<float>(row.expectedValue)) << row.name;

        juce::MemoryBlock saved;
        processor->getStateInformation(saved);
        const auto tree = state::readWrappedState(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_TRUE(tree.isValid()) << row.name << ": the saved state does not read back";
        for (const auto& child : tree)
        {
            if (child[state::idAttribute].toString() != row.id)
                continue;
            EXPECT_EQ(static_cast<double>(child[state::valueAttribute]), row.expectedValue)
                << row.name << ": saved as " << child[state::valueAttribute].toString();
        }

        VeskProcessor reopened;
        ASSERT_TRUE(reopened.loadState(saved.getData(), static_cast<int>(saved.getSize()))) << row.name;
        expectSame(snapshot(*processor), snapshot(reopened), std::string(row.name) + ", reopened");
    }
}

TEST(Vst3StateBound, EndsBeforeTheTrailerAndNeverReadsPastAStreamEndingInIt)
{
    // The stream is placed against an unreadable page: a read past its end is a crash.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* memory = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(mprotect(memory + page, page, PROT_NONE), 0);
    const auto atEnd = [&](const std::string& bytes) {
        char* start = memory + page - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        return start;
    };

    const std::string stateBytes = wrapStateText(stateWithValue("threshold", "-30"));
    const std::string trailer = std::string(8, '\0') + std::string("\xff\xff\xff\xff\xff\xff\xff\x0f", 8) + "JUCEPrivateData";
    const std::string stream = stateBytes + trailer;
    constexpr size_t limit = state::maxWrappedStateBytes;
    // The wrapper hands on a size far beyond the stream: the state ends before the trailer.
    EXPECT_EQ(state::boundedVst3StateSize(atEnd(stream), size_t { 1900000000 }, limit), stateBytes.size() + 16);
    // An honest size, the trailer already taken off, stays as it is.
    EXPECT_EQ(state::boundedVst3StateSize(atEnd(stateBytes), stateBytes.size(), limit), stateBytes.size());
    // A partial identifier, restarts of the match, the identifier at the start.
    const std::string partial = "JUCEPrivateDat";
    EXPECT_EQ(state::boundedVst3StateSize(atEnd(partial), partial.size(), limit), partial.size());
    const std::string restarts = "JUJUCEPrJUCEPrivateData";
    EXPECT_EQ(state::boundedVst3StateSize(atEnd(restarts), size_t { 1 } << 40, limit), 8u);
    EXPECT_EQ(state::boundedVst3StateSize(atEnd("JUCEPrivateData"), size_t { 1 } << 40, limit), 0u);
    EXPECT_EQ(state::boundedVst3StateSize(atEnd(stateBytes), stateBytes.size(), 10), 10u);
    EXPECT_EQ(state::boundedVst3StateSize(nullptr, 100, limit), 0u);
    munmap(memory, 2 * page);
}

std::vector<std::pair<std::string, juce::MemoryBlock>> regressionInputs()
{
    std::vector<std::pair<std::string, juce::MemoryBlock>> inputs;
    for (const auto& file : juce::File(VESK_STATE_REGRESSIONS_DIR).findChildFiles(juce::File::findFiles, false))
    {
        juce::MemoryBlock block;
        file.loadFileAsData(block);
        inputs.emplace_back(file.getFileName().toStdString(), block);
    }
    return inputs;
}

// Every seed state of the fuzz target (the processor's own saved states, in every format
// version) and every regression input reads as the framework read it, or is refused as before.
TEST_F(StatePersistence, StatesOnRecordLoadAsBefore)
{
    VeskProcessor seedMaker;
    const auto seeds = fuzz::makeStateSeeds(seedMaker);
    ASSERT_GT(seeds.size(), 30u);
    size_t accepted = 0;
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const auto& seed = seeds[i];
        // The seeds are framework-written or plainly not XML: safe for the framework's reader.
        const auto theirs = frameworkReading(seed.getData(), static_cast<int>(seed.getSize()));
        const auto ours = state::readWrappedState(seed.getData(), static_cast<int>(seed.getSize()));
        ASSERT_EQ(ours.isValid(), theirs.isValid()) << "seed " << i;
        if (ours.isValid())
        {
            EXPECT_TRUE(sameReading(ours, theirs)) << "seed " << i;
            ++accepted;
        }
    }
    EXPECT_EQ(accepted, seeds.size() - 2) << "all but the two that are not wrappings";

    // The inputs that once broke the framework's reader, or its decoder of binary attributes,
    // stay refused (the framework's reader is not run on them); the others read as it read them.
    const std::set<std::string> refused = { "deep-nesting", "instruction-then-text", "sequence-cut-by-the-end",
                                            "reference-cut-by-the-end", "empty-binary-attribute" };
    const auto inputs = regressionInputs();
    std::set<std::string> seen;
    for (const auto& input : inputs)
    {
        seen.insert(input.first);
        const auto& block = input.second;
        const auto ours = state::readWrappedState(block.getData(), static_cast<int>(block.getSize()));
        if (refused.count(input.first) != 0)
        {
            EXPECT_FALSE(ours.isValid()) << input.first;
            const auto before = snapshot(*processor);
            load(block);
            expectSame(before, snapshot(*processor), input.first);
            continue;
        }
        ASSERT_TRUE(ours.isValid()) << input.first;
        EXPECT_TRUE(sameReading(ours, frameworkReading(block.getData(), static_cast<int>(block.getSize())))) << input.first;
    }
    for (const auto& name : refused)
        EXPECT_EQ(seen.count(name), 1u) << "regression input " << name << " not found in " << VESK_STATE_REGRESSIONS_DIR;
}

} // namespace
} // namespace vesk::testing
