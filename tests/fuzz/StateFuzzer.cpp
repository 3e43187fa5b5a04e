// libFuzzer target: VeskProcessor::setStateInformation with arbitrary bytes.
//
// Each input starts from a processor restored to the default state, is loaded as a stored state
// and must leave the processor sound: bytes that are not a state change nothing; a state that is
// accepted leaves every parameter finite, in range and on its grid, honours the format
// migrations and the defaults for parameters it does not mention, reports the latency of the
// loaded quality and lookahead, renders finite audio, and survives a save and reload unchanged,
// its A/B pair included.
//
// The custom mutator keeps most mutations inside the binary wrapping: it unwraps the XML text,
// mutates the text (with the dictionary's tokens) or its attributes, and wraps it again with a
// correct length, so that the fuzzer spends its time in the XML, the migrations and the
// parameter values rather than in the 8-byte header.

#include "fuzz/FuzzSupport.h"

#include "params/ParameterTexts.h"
#include "processor/LatencyUpdate.h"
#include "processor/StatePersistence.h"
#include "processor/StateReader.h"
#include "support/LoadSnapshot.h"
#include "support/StateReading.h"

#include <array>
#include <cctype>
#include <memory>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace
{

using namespace vesk;
using fuzz::check;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int blocksPerInput = 2;

struct Harness
{
    juce::ScopedJuceInitialiser_GUI framework; // message manager on this thread: loads publish at once
    VeskProcessor processor;
    juce::MemoryBlock defaultState;
    juce::AudioBuffer<float> buffer { 4, blockSize };
    juce::MidiBuffer midi;

    Harness()
    {
        processor.enableAllBuses();
        processor.prepareToPlay(sampleRate, blockSize);
        processor.getStateInformation(defaultState);
    }
};

Harness* harness = nullptr;

using vesk::testing::LoadSnapshot;

LoadSnapshot snapshot(VeskProcessor& processor)
{
    return vesk::testing::loadSnapshot(processor);
}

void expectSame(const LoadSnapshot& before, const LoadSnapshot& after, const char* what)
{
    const auto changes = vesk::testing::loadSnapshotChanges(before, after);
    check(changes.empty(), std::string(what) + ": " + (changes.empty() ? std::string() : changes.front()));
}

/** The tree the loader must accept: the strict reader's reading, when its root is "STATE".
    Whatever the strict reader accepts, the framework's reader (on which states were loaded
    before) must read the same, so states load as they always did; on what the strict reader
    refuses the framework's reader is never run, as it reads past the end of some texts. */
juce::ValueTree acceptedTree(const uint8_t* data, size_t size)
{
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return {};
    const auto tree = state::readWrappedState(data, static_cast<int>(size));
    if (! tree.isValid())
        return {};
    check(testing::sameReading(tree, testing::frameworkReading(data, static_cast<int>(size))),
          "the strict reader's tree differs from the framework's reading:\n" + tree.toXmlString().toStdString());
    if (! tree.hasType("STATE"))
        return {};
    return tree;
}

bool hasChildWithId(const juce::ValueTree& tree, const char* id)
{
    for (const auto& child : tree)
        if (child.getProperty(state::idAttribute).toString() == id)
            return true;
    return false;
}

/** What the stored format promises about the parameters of an accepted state. */
void checkLoadedState(const juce::ValueTree& tree)
{
    auto& processor = harness->processor;
    // Read as the loader reads them (the framework's integer reading, without its overflow).
    const auto integer = [&](const juce::Identifier& name, int absent) {
        return tree.hasProperty(name) ? params::parseLeadingInteger(tree.getProperty(name).toString()) : absent;
    };
    const int version = integer(state::stateVersionId, 1);

    std::vector<const char*> zeroed;
    if (version < 2)
        zeroed = { params::id::mode, params::id::oversampling, params::id::colour, params::id::duck };
    else if (version == 2)
        zeroed = { params::id::duck };
    for (const char* id : zeroed)
        check(fuzz::liveValue(processor, id) == 0.0f,
              std::string("version ") + std::to_string(version) + " state: " + id + " not migrated to 0 (live "
                  + std::to_string(fuzz::liveValue(processor, id)) + ")");

    for (const char* id : params::hostOrder)
    {
        bool migrated = false;
        for (const char* z : zeroed)
            migrated = migrated || std::strcmp(z, id) == 0;
        if (migrated || hasChildWithId(tree, id))
            continue;
        auto* parameter = processor.valueTreeState.getParameter(id);
        check(parameter->getValue() == parameter->getDefaultValue(),
              std::string("state without ") + id + ": not back at its default");
    }

    // Below version 4 a slot is not read: B is A and A is live. So also when none is stored. (A
    // slot is a SLOT without an id; with one it is an entry, as the parameter tree reads it.)
    bool slotStored = false;
    for (const auto& child : tree)
        slotStored = slotStored || (child.hasType(state::slotTag) && ! child.hasProperty(state::idAttribute));
    const bool slotRead = version >= 4 && slotStored;
    if (version < 4)
        check(processor.getActiveSlot() == Slot::a, "version " + std::to_string(version) + " state: B live");
    if (! slotRead)
    {
        const auto other = processor.slots.otherSetting();
        for (size_t i = 0; i < params::numParameters; ++i)
        {
            auto* parameter = processor.valueTreeState.getParameter(params::hostOrder[i]);
            check(parameter->convertFrom0to1(other.values[i]) == parameter->convertFrom0to1(parameter->getValue()),
                  std::string("a state without a slot to read: B's ") + params::hostOrder[i] + " is not A's");
        }
    }

    const int open = integer(state::drawerOpenId, 0) != 0 ? 1 : 0;
    check(processor.editorFeed.drawerOpen.load() == open, "drawerOpen not as stored");
    const int32_t page = processor.editorFeed.drawerPage.load();
    check(page == 0 || page == 1, "drawerPage outside 0..1: " + std::to_string(page));
}

void checkLatency()
{
    auto& processor = harness->processor;
    const int32_t factor = oversamplingFactorFor(fuzz::liveValue(processor, params::id::oversampling));
    const float lookaheadMs = fuzz::liveValue(processor, params::id::lookahead);
    check(processor.getPublishedOversamplingFactor() == factor, "published factor does not follow the loaded quality");
    check(processor.getPublishedLookaheadMs() == lookaheadMs, "published lookahead does not follow the loaded value");
    check(processor.getLatencySamples() == latencySamplesFor(factor, lookaheadMs, sampleRate),
          "reported latency " + std::to_string(processor.getLatencySamples()) + " is not that of the loaded settings");
}

/** A few blocks of a loud two-tone signal on main and key: every output sample finite. */
void checkAudio()
{
    auto& buffer = harness->buffer;
    uint32_t noise = 12345;
    for (int block = 0; block < blocksPerInput; ++block)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const double t = (block * blockSize + i) / sampleRate;
                const double tone = 0.9 * std::sin(2.0 * 3.141592653589793 * 440.0 * t);
                buffer.setSample(channel, i, static_cast<float>(tone + (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.2));
            }
        harness->processor.processBlock(buffer, harness->midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                check(std::isfinite(buffer.getSample(channel, i)),
                      "non-finite output at channel " + std::to_string(channel) + " sample " + std::to_string(i));
    }
}

/** What an accepted state saves must load back to the same parameters and drawer values. */
void checkRoundTrip()
{
    auto& processor = harness->processor;
    const auto loaded = snapshot(processor);
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    check(processor.loadState(saved.getData(), static_cast<int>(saved.getSize())), "the save of a loaded state is refused");
    expectSame(loaded, snapshot(processor), "save and reload of a loaded state");
}

// Attribute values a state's numbers are replaced with by the structural mutation.
const char* const interestingValues[] = {
    "0", "1", "2", "3", "4", "5", "7", "8", "-1", "-2", "0.5", "-0", "1e9", "-1e9", "1e39", "-1e39", "1e-45", "nan",
    "NaN", "inf", "-inf", "Infinity", "0x10", "", " ", "2500", "0.02", "59.95", "20.5", "3.5", "abc", "4294967296",
};

/** Replaces, drops or adds an attribute or a child of the XML; false when the text is not XML. */
bool mutateStructure(std::string& text, std::minstd_rand& random)
{
    // Read by the strict reader: the framework's reader must not see unchecked text here either.
    state::StoredElement root;
    if (! state::readStateXml(text.data(), text.size(), root))
        return false;
    auto xml = state::toValueTree(root).createXml();
    if (xml == nullptr)
        return false;
    std::vector<juce::XmlElement*> elements { xml.get() };
    for (auto* child : xml->getChildIterator())
    {
        elements.push_back(child);
        if (child->hasTagName(state::slotTag.toString()))
            for (auto* entry : child->getChildIterator())
                elements.push_back(entry);
    }
    auto* element = elements[random() % elements.size()];
    const auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    switch (random() % 6)
    {
        case 0:
        case 1:
        {
            const char* const names[] = { "value", "value", "id", "stateVersion", "drawerOpen", "drawerPage", "activeSlot" };
            element->setAttribute(pick(names), juce::String(pick(interestingValues)));
            break;
        }
        case 2:
            if (element->getNumAttributes() > 0)
                element->removeAttribute(element->getAttributeName(static_cast<int>(random() % static_cast<uint32_t>(element->getNumAttributes()))));
            break;
        case 3:
            if (xml->getNumChildElements() > 0)
                xml->removeChildElement(xml->getChildElement(static_cast<int>(random() % static_cast<uint32_t>(xml->getNumChildElements()))), true);
            break;
        case 4:
        {
            auto* child = xml->createNewChildElement(random() % 4 == 0 ? (random() % 2 == 0 ? "OTHER" : "SLOT") : "PARAM");
            child->setAttribute("id", params::hostOrder[random() % params::numParameters]);
            child->setAttribute("value", pick(interestingValues));
            break;
        }
        default:
            if (element != xml.get())
                xml->addChildElement(new juce::XmlElement(*element)); // a duplicate entry
            break;
    }
    // Line breaks between elements: the framework's single-line writer passes a null line
    // ending to strlen for an element that follows text and has children of its own.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    text = xml->toString(format).toStdString();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& processor = harness->processor;
    processor.setStateInformation(harness->defaultState.getData(), static_cast<int>(harness->defaultState.getSize()));
    processor.reset();
    const auto before = snapshot(processor);

    const int sizeInBytes = static_cast<int>(std::min<size_t>(size, static_cast<size_t>(std::numeric_limits<int>::max())));
    const bool taken = processor.loadState(size == 0 ? nullptr : data, sizeInBytes);

    fuzz::checkParameters(processor, "after load");
    const auto tree = acceptedTree(data, size);
    if (! taken)
    {
        // Refused: also states the strict reader reads whose next save could not be reopened.
        expectSame(before, snapshot(processor), "a refused state");
        return 0;
    }
    check(tree.isValid(), "a state was taken that the strict reader refuses or that is not a STATE");
    checkLoadedState(tree);
    checkLatency();
    checkAudio();
    checkRoundTrip();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    std::string text;
    // One mutation in eight goes to the raw bytes, header included.
    if (random() % 8 == 0 || ! fuzz::unwrapText(data, size, text))
        return LLVMFuzzerMutate(data, size, maxSize);

    if (random() % 3 == 0 && mutateStructure(text, random))
        return fuzz::wrapText(text.data(), text.size(), data, maxSize);

    const size_t room = maxSize > fuzz::wrapperHeaderBytes + 1 ? maxSize - fuzz::wrapperHeaderBytes - 1 : 0;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(std::max(room, bytes.size()));
    const size_t length = LLVMFuzzerMutate(bytes.data(), std::min(text.size(), room), room);
    return fuzz::wrapText(reinterpret_cast<const char*>(bytes.data()), length, data, maxSize);
}
