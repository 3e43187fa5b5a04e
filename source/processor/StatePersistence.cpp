#include "processor/StatePersistence.h"

#include "params/ParameterIds.h"
#include "params/ParameterTexts.h"
#include "processor/StateReader.h"

namespace vesk::state
{

namespace
{

// Stored values whose meaning changed between format versions restart from the neutral 0
// (CLEAN, Performance, no colour, duck off) rather than being misread.
constexpr int firstVersionWithCurrentModes = 2;
constexpr int lastVersionWithOldDuck = 2;
constexpr int firstVersionWithSlots = 4;
constexpr int firstVersionWithStereo = 5;

/** The direct child whose "id" is `parameterId`, or an invalid tree. */
juce::ValueTree findParameterChild(const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (const auto& child : tree)
        if (child.getProperty(idAttribute).toString() == parameterId)
            return child;
    return {};
}

/** Whether a child is an A/B slot: a SLOT without an id. A child with an id is a parameter's
    entry whatever its tag, as the parameter tree has always read them. */
bool isSlot(const juce::ValueTree& child)
{
    return child.hasType(slotTag) && ! child.hasProperty(idAttribute);
}

/** Appends a parameter's "PARAM" entry as the parameter tree writes them (the value in real units). */
void appendEntry(juce::ValueTree& tree, const juce::String& parameterId, double value)
{
    juce::ValueTree child(paramTag);
    child.setProperty(idAttribute, parameterId, nullptr);
    child.setProperty(valueAttribute, value, nullptr);
    tree.appendChild(child, nullptr);
}

/** Sets a parameter's stored value, creating its "PARAM" child when the tree lacks one.
    Every child with the id is set: the parameter tree applies the last of repeated entries, so
    setting only the first would let a repeated entry undo the migration. */
void setStoredValue(juce::ValueTree& tree, const char* parameterId, float value)
{
    bool found = false;
    for (auto child : tree)
    {
        if (child.getProperty(idAttribute).toString() == parameterId)
        {
            child.setProperty(valueAttribute, value, nullptr);
            found = true;
        }
    }
    if (! found)
        appendEntry(tree, parameterId, value);
}

void zeroStoredValue(juce::ValueTree& tree, const char* parameterId)
{
    setStoredValue(tree, parameterId, 0.0f);
}

void normaliseEntryValues(juce::ValueTree& tree)
{
    for (auto child : tree)
        if (child.hasProperty(valueAttribute))
            child.setProperty(valueAttribute,
                              static_cast<double>(params::parsePlainNumber(child.getProperty(valueAttribute).toString())), nullptr);
}

/** Replaces the numbers the load reads (the root's version, drawer values and active slot, the
    value of each entry, the other slot's too) by the values they read as, read with the
    parameter texts' own number readers. The framework's readers overflow on long digit strings
    (undefined behaviour), and a stored "nan" would otherwise reach the parameter unlimited.
    Texts that hold no number read as 0, as the framework reads them. */
void normaliseStoredNumbers(juce::ValueTree& tree)
{
    for (const auto* id : { &stateVersionId, &drawerOpenId, &drawerPageId, &activeSlotId })
        if (tree.hasProperty(*id))
            tree.setProperty(*id, params::parseLeadingInteger(tree.getProperty(*id).toString()), nullptr);
    normaliseEntryValues(tree);
    for (auto child : tree)
        if (isSlot(child))
            normaliseEntryValues(child);
}

/** Each entry of a parameter holds the value the parameter will hold: limited to its range and
    on its grid. The parameter limits what it is given anyway, but the tree keeps the stored text
    when the parameter's value does not move, and the next save would write it back unlimited. */
void limitEntryValues(const juce::AudioProcessor& processor, juce::ValueTree& tree)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        for (auto child : tree)
            if (child.getProperty(idAttribute).toString() == ranged->paramID && child.hasProperty(valueAttribute))
            {
                const auto stored = static_cast<float>(static_cast<double>(child.getProperty(valueAttribute)));
                child.setProperty(valueAttribute, static_cast<double>(ranged->convertFrom0to1(ranged->convertTo0to1(stored))), nullptr);
            }
    }
}


/** Takes the slots and the active slot's attribute out of the tree, which then holds what the
    parameter tree reads. */
void removeSlots(juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (isSlot(tree.getChild(i)))
            tree.removeChild(i, nullptr);
    tree.removeProperty(activeSlotId, nullptr);
}

/** The first slot, or an invalid tree. */
juce::ValueTree findSlot(const juce::ValueTree& tree)
{
    for (const auto& child : tree)
        if (isSlot(child))
            return child;
    return {};
}

/** The setting a tree's entries give the parameters: of repeated entries the last, as the
    parameter tree applies them; an entry without a value, or none, gives the default. */
Setting settingOf(const juce::AudioProcessor& processor, const juce::ValueTree& tree)
{
    Setting setting;
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < params::numParameters; ++i)
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        if (ranged == nullptr)
            continue;
        float value = ranged->getDefaultValue();
        for (const auto& child : tree)
            if (child.getProperty(idAttribute).toString() == ranged->paramID)
                value = child.hasProperty(valueAttribute) ? ranged->convertTo0to1(static_cast<float>(static_cast<double>(child[valueAttribute])))
                                                          : ranged->getDefaultValue();
        setting.values[i] = heldValue(*ranged, value);
    }
    return setting;
}

/** A tree of one PARAM entry per parameter, as the parameter tree writes them (real units). */
void appendEntries(const juce::AudioProcessor& processor, const Setting& setting, juce::ValueTree& tree)
{
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < params::numParameters; ++i)
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        if (ranged != nullptr)
            appendEntry(tree, ranged->paramID, static_cast<double>(ranged->convertFrom0to1(setting.values[i])));
    }
}

/** The root's version, drawer values and A/B pair as a save writes them. One function for the
    save and for the check of what a save would write, so the two cannot drift apart. The tree
    holds no slot: the parameter tree only ever receives a loaded state's tree, which has none. */
void finishSavedTree(const juce::AudioProcessor& processor, juce::ValueTree& tree, int drawerOpen, int drawerPage,
                     Slot activeSlot, const Setting& other)
{
    tree.setProperty(stateVersionId, currentVersion, nullptr);
    tree.setProperty(drawerOpenId, drawerOpen, nullptr);
    tree.setProperty(drawerPageId, drawerPage, nullptr);
    tree.setProperty(activeSlotId, static_cast<int>(activeSlot), nullptr);
    juce::ValueTree slot(slotTag);
    appendEntries(processor, other, slot);
    tree.appendChild(slot, nullptr);
}

/** Whether what a save would write after this state is loaded reads back: the reader's bounds
    hold for the saved text, which can be longer than the text read (the writer spells a tab or a
    quote as a reference, and adds the entries of parameters the tree lacks and the other slot).
    A state that could be loaded but not reopened after the next save would lose the settings a
    session later. */
bool savedFormReadsBack(const juce::AudioProcessor& processor, const StoredState& stored)
{
    auto saved = stored.tree.createCopy();
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (! findParameterChild(saved, ranged->paramID).isValid())
                appendEntry(saved, ranged->paramID, static_cast<double>(ranged->convertFrom0to1(ranged->getDefaultValue())));
    finishSavedTree(processor, saved, stored.drawerOpen, stored.drawerPage, stored.activeSlot, stored.other);

    juce::MemoryBlock block;
    if (! writeState(saved, block))
        return false;
    return readWrappedState(block.getData(), static_cast<int>(block.getSize())).isValid();
}

StoredState refused(Refusal refusal)
{
    StoredState stored;
    stored.refusal = refusal;
    return stored;
}

/** The checks and conversions every stored state passes, wrapped or not. */
StoredState check(const juce::AudioProcessor& processor, juce::ValueTree tree)
{
    if (! tree.hasType(stateTag))
        return refused(Refusal::notAState);
    normaliseStoredNumbers(tree);

    // A slot is read from version 4 on. One in an older state is one a build without slots
    // carried along from a later state and saved again under its own version: stale, so B
    // starts as A. Either way the slots leave the tree before the entries are migrated.
    StoredState stored;
    const bool readsSlots = static_cast<int>(tree.getProperty(stateVersionId, 1)) >= firstVersionWithSlots;
    auto slot = readsSlots ? findSlot(tree) : juce::ValueTree();
    stored.activeSlot = readsSlots && juce::jlimit(0, 1, static_cast<int>(tree.getProperty(activeSlotId, 0))) == 1 ? Slot::b : Slot::a;
    removeSlots(tree);

    migrate(tree);
    limitEntryValues(processor, tree);
    if (slot.isValid())
        limitEntryValues(processor, slot);

    stored.drawerOpen = static_cast<int>(tree.getProperty(drawerOpenId, 0)) != 0 ? 1 : 0;
    stored.drawerPage = juce::jlimit(0, 1, static_cast<int>(tree.getProperty(drawerPageId, 0)));
    stored.live = settingOf(processor, tree);
    stored.other = slot.isValid() ? settingOf(processor, slot) : stored.live;
    stored.tree = tree;
    if (! savedFormReadsBack(processor, stored))
        return refused(Refusal::wouldNotReadBack);
    return stored;
}

} // namespace

const char* describe(Refusal refusal)
{
    switch (refusal)
    {
        case Refusal::none: return "it is a state of this plug-in";
        case Refusal::noData: return "it is empty";
        case Refusal::notWrapped: return "it is not a state of this plug-in: neither its XML text nor that text in the binary wrapping";
        case Refusal::noText: return "its binary wrapping states no text (a length of zero or less)";
        case Refusal::notStoredXml:
            return "it is not XML of the form the plug-in writes (damaged, cut short, or holding what a state never holds)";
        case Refusal::binaryAttribute: return "it holds a binary (base64) attribute, which no state holds";
        case Refusal::notAState: return "its root element is not STATE: it is not a state of this plug-in";
        case Refusal::wouldNotReadBack: return "saved again it would not read back: it grows beyond what a state may hold";
    }
    return "it cannot be read";
}

bool writeState(const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    juce::AudioProcessor::copyXmlToBinary(*xml, destination);
    return true;
}

void save(juce::AudioProcessorValueTreeState& parameters, const EditorFeed& feed, const SettingSlots& slots,
          juce::MemoryBlock& destination)
{
    auto tree = parameters.copyState();
    finishSavedTree(parameters.processor, tree, feed.drawerOpen.load() != 0 ? 1 : 0, static_cast<int>(feed.drawerPage.load()),
                    slots.activeSlot(), slots.otherSetting());
    writeState(tree, destination);
}

juce::String presetText(const juce::AudioProcessor& processor, const Setting& setting)
{
    juce::ValueTree tree(stateTag);
    tree.setProperty(stateVersionId, currentVersion, nullptr);
    appendEntries(processor, setting, tree);
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    const auto xml = tree.createXml();
    return xml != nullptr ? xml->toString(format) : juce::String();
}

void migrate(juce::ValueTree& tree)
{
    // A property that is not a number reads as 0 and is migrated like version 1.
    const int version = static_cast<int>(tree.getProperty(stateVersionId, 1));

    if (version < firstVersionWithCurrentModes)
    {
        zeroStoredValue(tree, params::id::mode);
        zeroStoredValue(tree, params::id::oversampling);
        zeroStoredValue(tree, params::id::colour);
        zeroStoredValue(tree, params::id::duck);
    }
    else if (version == lastVersionWithOldDuck)
    {
        zeroStoredValue(tree, params::id::duck);
    }

    // Before the stereo controls existed the detector was fully linked on left and right, with
    // neither a key low-pass nor a monitor: their defaults, whatever entries the state carries.
    if (version < firstVersionWithStereo)
    {
        setStoredValue(tree, params::id::link, params::defaultValue::link);
        setStoredValue(tree, params::id::stereo, params::defaultValue::stereo);
        setStoredValue(tree, params::id::monitor, params::defaultValue::monitor);
        setStoredValue(tree, params::id::sclpf, params::defaultValue::sclpf);
    }
}

StoredState read(const juce::AudioProcessor& processor, const void* data, int sizeInBytes)
{
    // The bytes are read by the strict reader only: they come from outside (projects, presets,
    // pastes), and the framework's XML reader has read past the end of damaged texts.
    Refusal refusal = Refusal::none;
    auto tree = readWrappedState(data, sizeInBytes, refusal);
    if (! tree.isValid())
        return refused(refusal);
    return check(processor, tree);
}

StoredState readText(const juce::AudioProcessor& processor, const char* text, size_t length)
{
    if (text == nullptr || length == 0)
        return refused(Refusal::noData);
    Refusal refusal = Refusal::none;
    auto tree = readStateText(text, length, refusal);
    if (! tree.isValid())
        return refused(refusal);
    return check(processor, tree);
}

bool load(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, EditorFeed& feed,
          SettingSlots& slots, const void* data, int sizeInBytes)
{
    const auto stored = read(processor, data, sizeInBytes);
    if (! stored.accepted())
        return false;

    // replaceState leaves a parameter the tree does not mention at its current value; a
    // recalled state must not inherit values from whatever was loaded before.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        if (! findParameterChild(stored.tree, ranged->paramID).isValid())
            ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }

    parameters.replaceState(stored.tree);

    feed.drawerOpen.exchange(static_cast<uint8_t>(stored.drawerOpen));
    feed.drawerPage.exchange(stored.drawerPage);
    slots.setOther(stored.other);
    slots.active.exchange(static_cast<int32_t>(stored.activeSlot));
    return true;
}

} // namespace vesk::state
